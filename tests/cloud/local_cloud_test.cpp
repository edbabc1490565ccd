/*
 * Tests a local HTTP server that answers cloud requests from a data folder. The fixture fills a
 * temporary folder with files, pages and service answers, starts LocalCloud on that folder, and
 * talks to it through TNewIDHttp; the Get and Post helpers collect each answer body into a buffer.
 * Faults added with AddFault change the next answers of a page (status codes, broken chunk
 * framing, dropped or stalled answers), and the tests check that the answers after them are whole
 * again. Separate tests check the listen backlog, and a request log that masks secrets while the
 * kept record of requests stays bounded.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <thread>

#include "cloud/cloud_framing.h"
#include "cloud/cloud_pages.h"
#include "cloud/local_cloud.h"
#include "foundation/http_client.h"
#include "foundation/http_errors.h"
#include "tests/common/listen_backlog.h"
#include "tests/common/loopback_port.h"

namespace portlex::cloud {
namespace {

// Creates the parent folders first, so a path such as "services/docman/..." can be written into an
// empty folder; the ASSERT only returns from this helper, so the calling test goes on after a
// failed write.
void Write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class LocalCloudTest : public ::testing::Test {
  protected:
    // Every file is written before Start, so the server begins with a complete data folder; the
    // file is 3 + 700 + 2 = 705 bytes long.
    LocalCloudTest() : cloud(dir.path()) {
        // Data bytes that hold the marker byte itself.
        file = QByteArray("ab\x03") + QByteArray(700, 'x') + "\x03z";
        Write(dir.filePath(QStringLiteral("files/portlex.exe")), file);
        Write(dir.filePath(QStringLiteral("activex/portlex2.zip")), "PK-package");
        Write(dir.filePath(QStringLiteral("apps/E1.json")), R"({"exepath":"a","appid":"5"})");
        Write(dir.filePath(QStringLiteral("openapi/7.json")), R"({"appid":"7"})");
        Write(dir.filePath(QStringLiteral("www/app/index.html")), "<p>app</p>");
        Write(dir.filePath(QStringLiteral("www/app/index.html.cookie")), "UpgradeParams=abc");
        Write(dir.filePath(QStringLiteral("services/docman/rnvdoc.select.xml")),
              "<Response><Data><id>9</id></Data></Response>");
        cloud.Start();
    }
    // Closes the client connection while the server is still running, because members are
    // destroyed in reverse order and http goes before cloud.
    ~LocalCloudTest() override { http.Disconnect(); }

    // The answer body is written into an in-memory buffer and returned whole; errors reach the
    // test as exceptions thrown by http.Get.
    QByteArray Get(const QString& path) {
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        http.Get(cloud.BaseUrl() + path, &out);
        return out.data();
    }
    QByteArray Post(const QString& path, const QByteArray& body) {
        QBuffer source;
        source.setData(body);
        source.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        http.Post(cloud.BaseUrl() + path, &source, &out);
        return out.data();
    }
    // The default size of 307200 bytes is larger than the 705-byte test file, so a request at a
    // nonzero position with this size asks for everything up to the end of the file.
    QString ChunkUrl(const QString& name, qint64 position, qint64 size = 307200) {
        return QStringLiteral(
                   "jsp/fileupgrade.jsp?classid=file&action=download&tmpfilename=%1"
                   "&filepos=%2&packagesize=%3")
            .arg(name)
            .arg(position)
            .arg(size);
    }

    // dir must be declared before cloud, because the cloud's constructor takes dir.path() and
    // members are built in declaration order.
    QTemporaryDir dir;
    QByteArray file;
    LocalCloud cloud;
    TNewIDHttp http;
};

// The list must give each file's name, byte size and SignedCrc32, so a client can compare them
// with its local copies.
TEST_F(LocalCloudTest, FileListIsMadeFromTheFilesFolder) {
    const QByteArray list = Get(QStringLiteral("getfilesinfo.jsp"));
    EXPECT_TRUE(list.contains("<basefile><docname>portlex.exe</docname>"));
    EXPECT_TRUE(list.contains("<filesize>" + QByteArray::number(file.size()) + "</filesize>"));
    EXPECT_TRUE(list.contains("<crc>" + QByteArray::number(SignedCrc32(file)) + "</crc>"));
    // Any prefix before the page name reaches it.
    EXPECT_EQ(Get(QStringLiteral("cloud/getfilesinfo.jsp")), list);
}

// An answer is 0x03, then 0x01, then a status byte (0 for a file that exists), then the data, then
// 0x03. The second request starts at 300 with the default size, which goes past the end, so it
// returns the remaining 405 bytes.
TEST_F(LocalCloudTest, ChunksAreFramedWithAStatusByteAndExactlyTheRequestedBytes) {
    EXPECT_EQ(Get(ChunkUrl(QStringLiteral("portlex.exe"), 0, 300)),
              "\x03\x01" + QByteArray(1, '\0') + file.left(300) + "\x03");
    EXPECT_EQ(Get(ChunkUrl(QStringLiteral("portlex.exe"), 300)),
              "\x03\x01" + QByteArray(1, '\0') + file.mid(300) + "\x03");
    // For a file that is not there, the status byte at index 2 is 1.
    const QByteArray missing = Get(ChunkUrl(QStringLiteral("nothing.dll"), 0));
    EXPECT_EQ(missing.at(2), '\x01');
}

// Each name tries to escape the data folder, either with ".." segments (slash or backslash) or
// with an absolute path. Every one must get status 1, and the answer must not carry the secret
// file's bytes before an end marker.
TEST_F(LocalCloudTest, NamesThatLeaveTheDataFolderAreRefused) {
    Write(dir.filePath(QStringLiteral("secret.txt")), "secret");
    for (const char* name :
         {"../secret.txt", "..\\secret.txt", "/etc/passwd", "a/../../secret.txt"}) {
        const QByteArray answer = Get(ChunkUrl(QString::fromLatin1(name), 0));
        EXPECT_EQ(answer.at(2), '\x01') << name;
        EXPECT_FALSE(answer.contains("secret\x03")) << name;
    }
    // An empty name gives no path, and backslashes in a name become folder separators under the
    // data folder.
    EXPECT_FALSE(DataPath(QDir(dir.path()), QString()));
    EXPECT_EQ(DataPath(QDir(dir.path()), QStringLiteral("sub\\a.dll")),
              dir.filePath(QStringLiteral("sub/a.dll")));
}

struct FaultCase {
    const char* name;
    CloudFault::Kind kind;
    // A good answer for 10 bytes has 3 + 10 + 1 = 14 bytes. A ShortChunk or NoEndMarker fault
    // gives 13, and WrongBytes keeps the 14 bytes but changes their content.
    int expectedSize;  // of the answer; -1: no 0x03 at all
};

class LocalCloudFaultTest : public LocalCloudTest,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LocalCloudFaultTest, ChunkFaultsHitOnlyTheNextAnswers) {
    const FaultCase& c = GetParam();
    // This fault hits only fileupgrade.jsp and only for one answer, so the second identical
    // request below must get the good framing back.
    cloud.AddFault({c.kind, QStringLiteral("fileupgrade.jsp"), 0, 1});
    const QByteArray good = "\x03\x01" + QByteArray(1, '\0') + file.left(10) + "\x03";
    const QByteArray faulty = Get(ChunkUrl(QStringLiteral("portlex.exe"), 0, 10));
    EXPECT_NE(faulty, good);
    if (c.expectedSize < 0) {
        EXPECT_FALSE(faulty.contains('\x03'));
    } else {
        EXPECT_EQ(faulty.size(), c.expectedSize);
    }
    EXPECT_EQ(Get(ChunkUrl(QStringLiteral("portlex.exe"), 0, 10)), good);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocalCloudFaultTest,
                         ::testing::Values(FaultCase{"short", CloudFault::Kind::ShortChunk, 13},
                                           FaultCase{"wrong", CloudFault::Kind::WrongBytes, 14},
                                           FaultCase{"noEnd", CloudFault::Kind::NoEndMarker, 13},
                                           FaultCase{"noStart", CloudFault::Kind::NoStartMarker,
                                                     -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// For each code, the status fault applies to every page. A fresh connection and ClearFaults come
// before the next code, so only one status fault is active at a time, and the last request must
// succeed.
TEST_F(LocalCloudTest, StatusFaultsAnswerWithTheirCode) {
    for (const int status : {401, 407, 500}) {
        cloud.AddFault({CloudFault::Kind::Status, QString(), status, -1});
        try {
            Get(QStringLiteral("getEntCode.jsp"));
            ADD_FAILURE() << status;
        } catch (const HttpProtocolError& e) {
            EXPECT_EQ(e.replyCode(), status);
        }
        http.Disconnect();
        cloud.ClearFaults();
    }
    EXPECT_TRUE(Get(QStringLiteral("getEntCode.jsp")).startsWith("[{"));
}

// The dropped answer still sends its 200 headers and then closes, so the client sees a socket
// error with a response code already set. The next request gets the full 14-byte framing.
TEST_F(LocalCloudTest, ADroppedAnswerEndsAfterItsHeaders) {
    cloud.AddFault({CloudFault::Kind::Drop, QStringLiteral("fileupgrade.jsp"), 0, 1});
    EXPECT_THROW(Get(ChunkUrl(QStringLiteral("portlex.exe"), 0, 10)), platform::SocketError);
    EXPECT_EQ(http.ResponseCode(), 200);
    EXPECT_EQ(Get(ChunkUrl(QStringLiteral("portlex.exe"), 0, 10)).size(), 14);
}

// The idle hook runs while the client waits for an answer. It releases the stall once, and only
// after the server has recorded the request, which proves the answer was held until that release.
TEST_F(LocalCloudTest, AStalledAnswerWaitsUntilReleased) {
    cloud.AddFault({CloudFault::Kind::Stall, QStringLiteral("getEntCode.jsp"), 0, 1});
    bool released = false;
    http.SetIdleHook([&] {
        if (!released && !cloud.Requests().isEmpty()) {
            released = true;
            cloud.ReleaseStalls();
        }
    });
    EXPECT_TRUE(Get(QStringLiteral("/getEntCode.jsp")).contains("portlex2crc32"));
    EXPECT_TRUE(released);
}

// entcode picks apps/<entcode>.json, and an unknown code gives an empty body; the _old page
// answers empty even for a known code. The openapi page picks openapi/<appid>.json only with the
// default token; any other token gets 403.
TEST_F(LocalCloudTest, ApplicationInformationPages) {
    EXPECT_EQ(Get(QStringLiteral("getAppInfo.jsp?entcode=E1")), R"({"exepath":"a","appid":"5"})");
    EXPECT_EQ(Get(QStringLiteral("getAppInfo.jsp?entcode=none")), "");
    EXPECT_EQ(Get(QStringLiteral("getAppInfo_old.jsp?entcode=E1")), "");
    EXPECT_EQ(Get(QStringLiteral("openapi/com?action=getapp&appid=7&format=json&token=") +
                  QLatin1String(kOpenApiTokenDefault)),
              R"({"appid":"7"})");
    try {
        Get(QStringLiteral("openapi/com?action=getapp&appid=7&format=json&token=wrong"));
        FAIL();
    } catch (const HttpProtocolError& e) {
        EXPECT_EQ(e.replyCode(), 403);
    }
}

// The checksum page gives the SignedCrc32 of activex/portlex2.zip in a one-element JSON array, and
// "[]" once that file is gone.
TEST_F(LocalCloudTest, DocumentToolChecksumAndPackage) {
    EXPECT_EQ(Get(QStringLiteral("/getEntCode.jsp")),
              "[{\"portlex2crc32\":\"" + QByteArray::number(SignedCrc32("PK-package")) + "\"}]");
    EXPECT_EQ(Get(QStringLiteral("/activex/portlex2.zip")), "PK-package");
    QFile::remove(dir.filePath(QStringLiteral("activex/portlex2.zip")));
    EXPECT_EQ(Get(QStringLiteral("/getEntCode.jsp")), "[]");
}

// The .cookie file next to a www page becomes that page's Set-Cookie header. A missing page throws
// a protocol error instead of returning an empty body.
TEST_F(LocalCloudTest, LoginPagesAndApplicationPageWithItsCookie) {
    EXPECT_TRUE(Get(QStringLiteral("cloud/openlogin.jsp?showmode=3")).contains("<html>"));
    EXPECT_TRUE(Get(QStringLiteral("CloudLogon.do?flag=1")).contains("<html>"));
    EXPECT_EQ(Get(QStringLiteral("app/index.html")), "<p>app</p>");
    EXPECT_EQ(http.Response().ExtraHeaders.Value("Set-Cookie"), "UpgradeParams=abc");
    // A ".jsp" page is HTML, so a browser shows it rather than downloading it.
    Write(dir.filePath(QStringLiteral("www/app/index.jsp")), "<p>jsp</p>");
    EXPECT_EQ(Get(QStringLiteral("app/index.jsp")), "<p>jsp</p>");
    EXPECT_TRUE(http.Response().ContentType.startsWith("text/html"));
    EXPECT_THROW(Get(QStringLiteral("app/missing.html")), HttpProtocolError);
}

// A 404 fault with no page set hits the login page. The log must still hold the request line,
// which shows that logging happens before the answer. The mutex is needed because the log callback
// runs on the server's side.
TEST_F(LocalCloudTest, RequestLogSeesEachRequestBeforeItIsAnswered) {
    QList<QByteArray> lines;
    std::mutex mutex;
    cloud.SetRequestLog([&](const CloudRequest& request) {
        std::lock_guard lock(mutex);
        lines << request.method + ' ' + request.path + '?' + request.query;
    });
    CloudFault notFound;
    notFound.status = 404;
    cloud.AddFault(notFound);
    EXPECT_THROW(Get(QStringLiteral("cloud/openlogin.jsp?localversion=1.0")), HttpProtocolError);
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, QList<QByteArray>{"GET /cloud/openlogin.jsp?localversion=1.0"});
}

// docman.jsp with classid=rnvdoc and action=select is answered from
// services/docman/rnvdoc.select.xml. A zipped request, marked by kFlagZip, gets an answer framed
// as 0x03 0x02 with a zip body; the unzip allows up to 1 << 20 bytes.
TEST_F(LocalCloudTest, ServicesAnswerFramedAndCompressedLikeTheRequest) {
    const QString url = QStringLiteral("jsp/docman.jsp?loginguid=g&classid=rnvdoc&action=select");
    const QByteArray request("\xFF\xFE<\0R\0/\0>\0", 10);
    const QByteArray zipped = Post(url, kFlagZip + *ZipOneEntry(request));
    ASSERT_TRUE(zipped.startsWith("\x03\x02"));
    ASSERT_TRUE(zipped.endsWith('\x03'));
    EXPECT_EQ(*UnzipFirstEntry(zipped.mid(2, zipped.size() - 3), 1 << 20),
              "<Response><Data><id>9</id></Data></Response>");
    EXPECT_EQ(http.Response().ExtraHeaders.Value("rnvcookie"), cloud.SessionCookie());
    // The server records the raw body, and ReadServiceRequest must give back the exact bytes that
    // were zipped.
    EXPECT_EQ(ReadServiceRequest(cloud.Requests().last().body)->content, request);

    // A plain request (first byte 0x01) gets a plain XML answer. A service with no answer file
    // still returns an empty Data element.
    const QByteArray plain = Post(QStringLiteral("jsp/authman.jsp?classid=x&action=y"), "\x01<R/>");
    EXPECT_TRUE(plain.startsWith("\x03\x01<?xml"));
    EXPECT_TRUE(plain.contains("<Response><Data></Data></Response>"));
}

// The upload comes in two parts: 6 bytes at position 0, then 4 bytes at position 6. The status
// query reports position 6 in between. The last part must carry the CRC of all 10 bytes: crc32=5
// is refused, while the right CRC, sent at the same position, is accepted.
TEST_F(LocalCloudTest, FileServiceUploadsResumesAndDownloads) {
    const QString base = QStringLiteral("jsp/fileman.jsp?loginguid=g&classid=file&action=");
    const QByteArray content = "0123456789";
    Post(base + QStringLiteral("upload&tmpfilename=T1&packagesize=6&filepos=0"),
         "\x01" + content.left(6));

    const QString xml =
        QStringLiteral("<Request><Data><tmpfilename>T1</tmpfilename></Data></Request>");
    const QByteArray query =
        "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
    const QByteArray status = Post(base + QStringLiteral("getupstatus"), "\x01" + query);
    EXPECT_TRUE(status.contains("<tmpfilename>T1</tmpfilename><filepos>6</filepos>"))
        << status.toStdString();

    const QByteArray wrongCrc =
        Post(base + QStringLiteral("upload&tmpfilename=T1&packagesize=4&filepos=6&crc32=5"),
             "\x01" + content.mid(6));
    EXPECT_TRUE(wrongCrc.contains("<error>"));
    const QByteArray done =
        Post(base + QStringLiteral("upload&tmpfilename=T1&packagesize=4&filepos=6&crc32=%1")
                        .arg(SignedCrc32(content)),
             "\x01" + content.mid(6));
    EXPECT_FALSE(done.contains("<error>"));
    // The download from position 2 returns the remaining eight bytes, "23456789", in the same
    // framing as file chunks.
    EXPECT_EQ(Get(base + QStringLiteral("download&tmpfilename=T1&filepos=2&packagesize=102400")),
              "\x03\x01" + QByteArray(1, '\0') + content.mid(2) + "\x03");
}

}  // namespace
}  // namespace portlex::cloud

namespace portlex::cloud {
namespace {

// A client that opens dozens of connections at once finds each handshake taken at once, on
// any free port and on a port it names; a backlog of a handful would leave the rest to the
// client's retry a second later.
TEST(LocalCloudListenerTest, TakesEveryConnectionAClientOpensAtOnce) {
    // Each loop pass builds its own LocalCloud, first on a port of the system's choice (0) and
    // then on a named free port; both must listen with a backlog of at least 128.
    QTemporaryDir data;
    Write(data.filePath(QStringLiteral("www/a.txt")), "a");
    for (const bool anyPort : {true, false}) {
        LocalCloud cloud(data.path());
        const int port =
            cloud.Start(QStringLiteral("127.0.0.1"), anyPort ? 0 : test::UnusedLoopbackPort());
        ASSERT_GT(port, 0) << anyPort;
        EXPECT_GE(test::ListenBacklog(port), 128) << anyPort;
        TNewIDHttp http;
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        http.Get(cloud.BaseUrl() + QStringLiteral("a.txt"), &out);
        EXPECT_EQ(out.data(), "a") << anyPort;
    }
}

// The record limit of 3 applies to Requests() but not to the log callback, so the log gets all
// five lines while the record keeps the last three. Secrets must be masked even when they are
// nested in an encoded initparam value, and plain parameters such as x=1 and userid must stay
// readable.
TEST(CloudRequestLogTest, EverySecretIsMaskedAndTheRecordIsBounded) {
    QTemporaryDir data;
    LocalCloud cloud(data.path());
    ASSERT_GT(cloud.Start(), 0);
    QStringList lines;
    std::mutex mutex;
    cloud.SetRequestLog([&](const CloudRequest& request) {
        std::lock_guard lock(mutex);
        lines << RequestLogLine(request);
    });
    cloud.SetRequestRecordLimit(3);
    const QString queries[] = {
        QStringLiteral("login.jsp?userpass=pw1&password=pw2&x=1"),
        QStringLiteral("openapi/com?action=getapp&appid=4&format=json&token=T0KEN"),
        QStringLiteral("rnvdoc.jsp?LoginGuid=G-U-I-D&docid=7"),
        QStringLiteral(
            "open.jsp?initparam=userid%3Du%7Cuserpass%3Dpw3%7CLOGINGUID%3DG2%26loginguid%3DG3"),
        QStringLiteral("last.jsp?a=b"),
    };
    TNewIDHttp http;
    for (const QString& query : queries) {
        try {
            // A null output means the body is thrown away; errors for pages that do not exist are
            // caught below.
            http.Get(cloud.BaseUrl() + query, nullptr);
        } catch (const Error&) {
            // Pages the data folder does not hold: only the log matters here.
        }
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 5);
    for (const char* secret : {"pw1", "pw2", "T0KEN", "G-U-I-D", "pw3", "G2", "G3"})
        EXPECT_FALSE(lines.join(u'\n').contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(lines[0].contains(QLatin1String("x=1")));
    EXPECT_TRUE(lines[3].contains(QLatin1String("userid%3Du")));

    const QList<CloudRequest> kept = cloud.Requests();
    ASSERT_EQ(kept.size(), 3) << "the record keeps only the latest requests";
    EXPECT_EQ(kept.last().path, "/last.jsp");
}

}  // namespace
}  // namespace portlex::cloud
