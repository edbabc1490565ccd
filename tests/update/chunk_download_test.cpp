#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "cloud/local_cloud.h"
#include "foundation/error.h"
#include "foundation/registry.h"
#include "platform/user_folders.h"
#include "tests/common/delay_relay.h"
#include "tests/common/long_answer.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "update/chunk_download.h"
#include "update/chunk_window.h"
#include "update/lang_strings.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

using cloud::CloudFault;

// A download window without a window: it records what the download shows.
class FakeFrontEnd : public TDownloadFrontEnd {
  public:
    TNewIDHttp http;
    qint64 position = 0;
    qint64 maximum = 0;
    qint64 tick = 0;
    QStringList hints, fileNames, rates;
    int busyChanges = 0;
    std::function<void()> onProcessMessages;
    std::function<void()> onProgress;

    TNewIDHttp& Http() override { return http; }
    qint64 ProgressPosition() const override { return position; }
    void SetProgressPosition(qint64 value) override {
        position = value;
        if (onProgress) onProgress();
    }
    qint64 ProgressMaximum() const override { return maximum; }
    void SetHintText(const QString& text) override { hints << text; }
    void ShowFileName(const QString& text) override { fileNames << text; }
    void SetRateText(const QString& text) override { rates << text; }
    void SetBusyCursor(bool) override { ++busyChanges; }
    void ProcessMessages() override {
        if (onProcessMessages) onProcessMessages();
    }
    qint64 TickCount() const override { return tick; }
};

QByteArray Content(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 13) % 7 == 0 ? 3 : i % 251);
    return bytes;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QList<qint64> Sorted(QList<qint64> list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Runs with the chunks of a file asked for one after the other (1) and several at once: the
// requests then go out in no fixed order.
class ChunkDownloadTest : public ::testing::TestWithParam<int> {
  protected:
    ChunkDownloadTest() : cloud_(dir_.filePath(QStringLiteral("cloud"))) {
        front_.ChunksInFlight = GetParam();
        cloud_.Start();
        // No trailing "/": the download adds it.
        serverUrl_ = cloud_.BaseUrl().chopped(1);
        UpgradeLogPath = dir_.filePath(QStringLiteral("upgrade.log"));
        UseChinese = true;
    }
    // The front end goes first, and its helpers' kept-alive connections with it; then the cloud.
    ~ChunkDownloadTest() override { UpgradeLogPath.clear(); }

    // A server file of the given size; returns its content.
    QByteArray Serve(const QString& name, qint64 size) {
        const QByteArray content = Content(size);
        QString relative = name;
        WriteFile(dir_.filePath(QStringLiteral("cloud/files/") + relative.replace(u'\\', u'/')),
                  content);
        return content;
    }
    QString Temp(const QString& name) const { return dir_.filePath(QStringLiteral("tmp/") + name); }

    // The file positions of the chunk requests so far; every one asks for 307,200 bytes.
    QList<qint64> ChunkRequests() const {
        QList<qint64> positions;
        for (const cloud::CloudRequest& r : cloud_.Requests()) {
            if (!r.path.endsWith("/jsp/fileupgrade.jsp")) continue;
            EXPECT_EQ(r.Param("packagesize"), "307200");
            EXPECT_EQ(r.Param("classid"), "file");
            EXPECT_EQ(r.Param("action"), "download");
            positions << r.Param("filepos").toLongLong();
        }
        return positions;
    }

    // Runs the INI variant and gives the error text (empty on success).
    QString DownloadIni(const QString& name, qint32 crc, qint64 size, const QString& temp) {
        try {
            DownloadFile(front_, serverUrl_, name, true, crc, size, temp);
        } catch (const Error& e) {
            return e.text().isEmpty() ? QStringLiteral("<empty error>") : e.text();
        }
        return {};
    }
    QString DownloadRegistry(const QString& name, qint64 size, const QString& key,
                             const QString& temp) {
        try {
            DownloadFile(front_, serverUrl_, name, true, size, key, temp);
        } catch (const Error& e) {
            return e.text().isEmpty() ? QStringLiteral("<empty error>") : e.text();
        }
        return {};
    }
    bool Sequential() const { return GetParam() == 1; }
    // The chunk requests are these, in this order when one is in flight at a time.
    void ExpectRequests(const QList<qint64>& expected, const char* what = "") const {
        const QList<qint64> requests = ChunkRequests();
        if (Sequential()) {
            EXPECT_EQ(requests, expected) << what;
        } else {
            EXPECT_EQ(Sorted(requests), Sorted(expected)) << what;
        }
    }
    // After a cancel: the requests that went out hold `reached`, each position at most once,
    // none outside the ones in flight; in order when one is in flight at a time.
    void ExpectRequestsUntilCancel(const QList<qint64>& inFlight, qint64 reached) const {
        const QList<qint64> requests = ChunkRequests();
        if (Sequential()) {
            EXPECT_EQ(requests, inFlight);
            return;
        }
        EXPECT_TRUE(requests.contains(reached));
        EXPECT_EQ(QSet<qint64>(requests.begin(), requests.end()).size(), requests.size());
        for (const qint64 position : requests) EXPECT_TRUE(inFlight.contains(position)) << position;
    }
    static QString Bookkept(const QString& temp) {
        return ReadRegistryString(kHKeyCurrentUser, QLatin1String(kResumeRegistryKey), temp, false);
    }

    QTemporaryDir dir_;
    cloud::LocalCloud cloud_;
    QString serverUrl_;
    FakeFrontEnd front_;
};

TEST(ChunkFrameTest, StripResponseFrame) {
    const struct Case {
        const char* what;
        QByteArray answer;
        QByteArray payload;
        const char* error;
    } cases[] = {
        {"framed, data holding the marker",
         QByteArray("ab\x03\x01\x00"
                    "D\x03"
                    "D\x03zz",
                    11),
         QByteArray("\x00"
                    "D\x03"
                    "D",
                    4),
         ""},
        {"flag byte is the marker",
         QByteArray("\x03\x03\x00"
                    "a\x03",
                    5),
         QByteArray("\x00"
                    "a",
                    2),
         ""},
        {"ends after the flag", QByteArray("xy\x03\x01", 4), QByteArray(), ""},
        {"no end marker",
         QByteArray("\x03\x01\x00"
                    "abc",
                    6),
         QByteArray(), ""},
        {"empty", QByteArray(), QByteArray(), "No data returned!\r"},
        {"no marker at all", "<html>busy</html>", "<html>busy</html>",
         "No start-flag '\x03' of return data!\r"},
    };
    for (const Case& c : cases) {
        QByteArray answer = c.answer;
        QString error;
        StripResponseFrame(answer, error);
        EXPECT_EQ(answer, c.payload) << c.what;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.what;
    }
    EXPECT_EQ(ReadFile(platform::DiagnosticsFolder() + QStringLiteral("/NoHead.data")),
              "<html>busy</html>");
}

TEST(ChunkFrameTest, SkipResponseStatus) {
    EXPECT_NO_THROW(SkipResponseStatus(QByteArray("\0data", 5)));
    try {
        SkipResponseStatus(
            QByteArray("\x01"
                       "file not found: a.dll"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("file not found: a.dll"));
    }
}

TEST(ChunkFrameTest, GetDownloadUrl) {
    const QString tail = QStringLiteral("&filepos=307200&packagesize=307200");
    EXPECT_EQ(GetDownloadUrl(QStringLiteral("http://h/up"), QStringLiteral("a.dll"), 307200),
              QStringLiteral("http://h/up/jsp/fileupgrade.jsp?classid=file&action=download"
                             "&tmpfilename=a.dll") +
                  tail);
    EXPECT_EQ(GetDownloadUrl(QStringLiteral("http://h/up/"), QStringLiteral("a.dll"), 307200),
              QStringLiteral("http://h/up/jsp/fileupgrade.jsp?classid=file&action=download"
                             "&tmpfilename=a.dll") +
                  tail);
    // A name cannot add parameters or break the request line; non-ASCII goes in the legacy
    // code page.
    EXPECT_TRUE(GetDownloadUrl(QStringLiteral("http://h/"),
                               QStringLiteral("sub\\a b&filepos=9\r\n#中.dll"), 0)
                    .contains(QStringLiteral(
                        "tmpfilename=sub%5Ca%20b%26filepos%3D9%0D%0A%23%D6%D0.dll&filepos=0&")));
}

TEST_P(ChunkDownloadTest, RequestsPerFileSize) {
    const struct Case {
        qint64 size;
        QList<qint64> positions;
    } cases[] = {
        {0, {}},
        {307200, {0}},
        {307201, {0, 307200}},
        {3 * 307200 + 5, {0, 307200, 614400, 921600}},
    };
    for (const Case& c : cases) {
        cloud_.ClearRequests();
        const QString name = QStringLiteral("f%1.bin").arg(c.size);
        const QByteArray content = Serve(name, c.size);
        const QString temp = Temp(name);
        QDir().mkpath(QFileInfo(temp).path());
        EXPECT_EQ(DownloadRegistry(name, c.size, QString(), temp), QString()) << c.size;
        ExpectRequests(c.positions);
        EXPECT_EQ(ReadFile(temp), content) << c.size;
        EXPECT_EQ(Bookkept(temp), QString()) << c.size;
    }
    EXPECT_EQ(front_.busyChanges % 2, 0);  // the cursor always comes back
}

TEST_P(ChunkDownloadTest, ShowsProgressFileNameAndRate) {
    const QByteArray content = Serve(QStringLiteral("sub\\a.dll"), 307201);
    front_.position = 1024;  // an earlier file
    front_.maximum = 1024 + 307201;
    front_.onProcessMessages = [&] { front_.tick += 1000; };
    QDir().mkpath(Temp(QString()));
    EXPECT_EQ(DownloadIni(QStringLiteral("sub\\a.dll"), 0, 307201, Temp(QStringLiteral("a.dll"))),
              QString());
    EXPECT_EQ(front_.position, 1024 + 307201);
    EXPECT_EQ(front_.fileNames.value(0), QStringLiteral("文件名：a.dll"));
    if (!Sequential()) {
        // Chunks that arrive together are shown together.
        EXPECT_EQ(front_.hints.last(), QStringLiteral("更新文件(301.0KB/301.0KB)"));
        EXPECT_EQ(front_.rates.size(), front_.hints.size());
        return;
    }
    EXPECT_EQ(front_.hints, QStringList({QStringLiteral("更新文件(301.0KB/301.0KB)"),
                                         QStringLiteral("更新文件(301.0KB/301.0KB)")}));
    // 300 KB in the first (instant) chunk, 1 byte in the second a second later.
    EXPECT_EQ(front_.rates, QStringList({QStringLiteral("传输速度: 300,000.00KB/秒"),
                                         QStringLiteral("传输速度: 0.00KB/秒")}));
}

TEST(ChunkRateTest, ShowRate) {
    FakeFrontEnd front;
    front.RateLastTick = 1000;
    front.position = 512000;
    front.tick = 2000;
    ShowRate(front);
    EXPECT_EQ(front.rates, QStringList(QStringLiteral("传输速度: 500.00KB/秒")));
    EXPECT_EQ(front.RateLastPosition, 512000);
    EXPECT_EQ(front.RateLastTick, 2000);
    ShowRate(front);  // nothing moved
    EXPECT_EQ(front.rates.size(), 1);

    UseChinese = false;
    front.position += 1024;  // no time passed: counted as one millisecond
    ShowRate(front);
    UseChinese = true;
    EXPECT_EQ(front.rates.value(1), QStringLiteral("Rate: 1,000.00KB/s"));
}

TEST_P(ChunkDownloadTest, AFailedChunkIsAskedForAgain) {
    const QByteArray content = Serve(QStringLiteral("a.dll"), 307201);
    QDir().mkpath(Temp(QString()));
    for (const CloudFault::Kind kind :
         {CloudFault::Kind::ShortChunk, CloudFault::Kind::Drop, CloudFault::Kind::WrongBytes}) {
        cloud_.ClearRequests();
        // Fails the first chunk's first answer only; a changed data byte is the caller's CRC
        // check's.
        cloud_.AddFault({kind, QStringLiteral("fileupgrade.jsp"), 0, 1, 0});
        EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 1, 307201, Temp(QStringLiteral("a.dll"))),
                  QString());
        const bool retried = kind != CloudFault::Kind::WrongBytes;
        ExpectRequests(retried ? QList<qint64>({0, 0, 307200}) : QList<qint64>({0, 307200}));
        EXPECT_EQ(ReadFile(Temp(QStringLiteral("a.dll"))) == content, retried);
    }
    // The short answer is kept for diagnosis: status and one data byte less.
    EXPECT_EQ(ReadFile(platform::DiagnosticsFolder() + QStringLiteral("/getfile.err")).size(),
              307200);
}

TEST_P(ChunkDownloadTest, SixFailuresEndTheFile) {
    const struct Case {
        const char* what;
        CloudFault fault;
        bool served;
        QString error;
    } cases[] = {
        {"short chunk",
         {CloudFault::Kind::ShortChunk, QString(), 0, -1},
         true,
         QStringLiteral("307200:307199\rdownload file error!")},
        {"not framed",
         {CloudFault::Kind::NoStartMarker, QString(), 0, -1},
         true,
         QStringLiteral("No start-flag '\x03' of return data!\r")},
        {
            "proxy login",
            {CloudFault::Kind::Status, QString(), 407, -1},
            true,
            QStringLiteral("error,proxy config is wrong!\r407 Proxy Authentication Required"),
        },
        {"server error",
         {CloudFault::Kind::Status, QString(), 500, -1},
         true,
         QStringLiteral("error,internet is down!\r500 Internal Server Error")},
        {"dropped connection",
         {CloudFault::Kind::Drop, QString(), 0, -1},
         true,
         QStringLiteral("error,internet is down!\rConnection Closed Gracefully.")},
        // The server's own error text reaches the user.
        {"status byte",
         {CloudFault::Kind::Status, QString(), 200, 0},
         false,
         QStringLiteral("file not found: a.dll")},
    };
    for (const Case& c : cases) {
        cloud_.ClearFaults();
        cloud_.ClearRequests();
        const QString name = QStringLiteral("a.dll");
        QFile::remove(dir_.filePath(QStringLiteral("cloud/files/a.dll")));
        if (c.served) Serve(name, 307200);
        if (c.fault.times != 0) cloud_.AddFault(c.fault);
        const QString temp = Temp(name);
        QDir().mkpath(QFileInfo(temp).path());
        EXPECT_EQ(DownloadIni(name, 7, 307200, temp), c.error) << c.what;
        EXPECT_EQ(ChunkRequests(), QList<qint64>(6, 0)) << c.what;
        // The bookkeeping stays for a later run.
        EXPECT_TRUE(QFile::exists(temp + QStringLiteral(".orz"))) << c.what;
    }
}

TEST_P(ChunkDownloadTest, AnEmptyChunkFailsTheLengthCheck) {
    cloud_.AddPage(QStringLiteral("fileupgrade.jsp"), [](const auto&, auto& response) {
        response.set_content(std::string("\x03\x01", 2), "application/octet-stream");
    });
    QDir().mkpath(Temp(QString()));
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 7, 10, Temp(QStringLiteral("a.dll"))),
              QStringLiteral("10:-1\rdownload file error!"));
}

// An answer to one chunk request far longer than a chunk with its frame is read only up to
// that bound, in every form an answer can take, on the front end's client and on the helpers'
// alike; nothing reaches the file. A whole chunk with lead and trail around its frame passes.
TEST_P(ChunkDownloadTest, OversizedChunkAnswersStopAtTheirBound) {
    const QString temp = Temp(QStringLiteral("a.dll"));
    QDir().mkpath(Temp(QString()));
    for (const test::LongAnswerForm form :
         {test::LongAnswerForm::DeclaredLength, test::LongAnswerForm::Chunked,
          test::LongAnswerForm::UntilClose}) {
        SCOPED_TRACE(test::LongAnswerFormName(form));
        const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
        cloud_.AddPage(QStringLiteral("fileupgrade.jsp"),
                       [form, sent](const httplib::Request&, httplib::Response& response) {
                           test::AnswerLong(response, form, qint64(600) << 20, sent);
                       });
        EXPECT_TRUE(test::StopsAtTheBound(
            [&] {
                DownloadFile(front_, serverUrl_, QStringLiteral("a.dll"), true, 7, 102400, temp);
            },
            form, *sent, kMaxChunkAnswerBytes));
        EXPECT_EQ(ReadFile(temp), QByteArray());
        EXPECT_EQ(front_.http.MaxBodySize, 0) << "the client's own bound is back";
    }

    const QByteArray content = Content(ChunkSize);
    const std::string around(kChunkLeadAndTrailBytes / 2, '\n');
    const std::string answer =
        around + std::string("\x03\x01\x00", 3) + content.toStdString() + '\x03' + around;
    cloud_.AddPage(QStringLiteral("fileupgrade.jsp"),
                   [answer](const httplib::Request&, httplib::Response& response) {
                       response.set_content(answer, "application/octet-stream");
                   });
    QFile::remove(temp);
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 7, ChunkSize, temp), QString());
    EXPECT_EQ(ReadFile(temp), content);
}

// A page may print text before and after the frame of every chunk; up to the room the bound
// leaves for it, a file of several chunks comes through whole. One byte more than that room
// fails the full chunks.
TEST_P(ChunkDownloadTest, ChunkAnswersWithALeadAndTrailPass) {
    const QByteArray content = Content(2 * ChunkSize + 9);
    const struct Case {
        qint64 lead;
        qint64 trail;
        bool passes;
    } cases[] = {
        {5000, 0, true},
        {60000, 0, true},
        {60000, kChunkLeadAndTrailBytes - 60000, true},
        {kChunkLeadAndTrailBytes + 1, 0, false},
    };
    const QString temp = Temp(QStringLiteral("a.dll"));
    QDir().mkpath(Temp(QString()));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lead " << c.lead << ", trail " << c.trail);
        cloud_.ClearRequests();
        QFile::remove(temp);
        cloud_.AddPage(QStringLiteral("fileupgrade.jsp"),
                       [c, content](const httplib::Request& request, httplib::Response& response) {
                           const qint64 position = std::stoll(request.get_param_value("filepos"));
                           const std::string lead(size_t(c.lead), 'L');
                           const std::string trail(size_t(c.trail), '\n');
                           response.set_content(lead + std::string("\x03\x01\x00", 3) +
                                                    content.mid(position, ChunkSize).toStdString() +
                                                    '\x03' + trail,
                                                "application/octet-stream");
                       });
        const QString error = DownloadIni(QStringLiteral("a.dll"), 7, content.size(), temp);
        if (c.passes) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(ReadFile(temp), content);
            ExpectRequests({0, ChunkSize, 2 * ChunkSize});
        } else {
            EXPECT_EQ(error, QStringLiteral("error,internet is down!\rThe answer is larger than "
                                            "%1 bytes.")
                                 .arg(kMaxChunkAnswerBytes));
            EXPECT_NE(ReadFile(temp), content);
        }
    }
}

TEST_P(ChunkDownloadTest, OrzFileResumesAMatchingPartialFile) {
    const QByteArray content = Serve(QStringLiteral("a.dll"), 2 * 307200 + 9);
    const qint64 size = content.size();
    const QString temp = Temp(QStringLiteral("a.dll"));
    const QString orz = temp + QStringLiteral(".orz");
    WriteFile(temp, content.left(307200));
    WriteFile(orz, "[info]\r\nfilesize=614409\r\ncrc=-42\r\n");

    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), -42, size, temp), QString());
    ExpectRequests({307200, 614400});
    EXPECT_EQ(ReadFile(temp), content);
    EXPECT_FALSE(QFile::exists(orz));

    // Another CRC: the partial file is not this one's; the ".orz" is rewritten.
    cloud_.ClearRequests();
    WriteFile(temp, QByteArray(307200, 'x'));
    WriteFile(orz, "[info]\r\nfilesize=614409\r\ncrc=-42\r\n");
    cloud_.AddFault({CloudFault::Kind::Status, QString(), 500, -1});
    EXPECT_FALSE(DownloadIni(QStringLiteral("a.dll"), 5, size, temp).isEmpty());
    // With chunks in flight the download may end on the failures of later chunks while the
    // server has not yet read the one at 0, so only the sequential road shows every request;
    // the rewritten ".orz" and the emptied file show the restart on both.
    if (Sequential()) {
        EXPECT_EQ(ChunkRequests(), QList<qint64>(6, 0));
    }
    EXPECT_EQ(ReadFile(orz), "[info]\r\nfilesize=614409\r\ncrc=5\r\n");
    EXPECT_EQ(QFileInfo(temp).size(), 0);

    // A temporary file that is already whole is not asked for at all; nor is one longer
    // than the file restarted from its end.
    cloud_.ClearFaults();
    cloud_.ClearRequests();
    WriteFile(temp, content);
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 5, size, temp), QString());
    EXPECT_EQ(ChunkRequests(), QList<qint64>());
    WriteFile(temp, content + "tail");
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 5, size, temp), QString());
    ExpectRequests({0, 307200, 614400});
    EXPECT_EQ(ReadFile(temp), content);
}

TEST_P(ChunkDownloadTest, RegistryBookkeeping) {
    const QByteArray content = Serve(QStringLiteral("a.dll"), 307205);
    const QString temp = Temp(QStringLiteral("a.dll"));
    QDir().mkpath(QFileInfo(temp).path());
    QStringList during;
    front_.onProgress = [&] { during << Bookkept(temp); };

    // Written before the first chunk, deleted after the last.
    EXPECT_EQ(DownloadRegistry(QStringLiteral("a.dll"), 307205, QStringLiteral("2024-01-02"), temp),
              QString());
    EXPECT_FALSE(during.isEmpty());
    EXPECT_EQ(during.count(QStringLiteral("2024-01-02")), during.size());
    EXPECT_EQ(Bookkept(temp), QString());

    // A matching key resumes; an empty key restarts.
    WriteFile(temp, content.left(307200));
    WriteRegistryString(kHKeyCurrentUser, QLatin1String(kResumeRegistryKey), temp,
                        QStringLiteral("2024-01-02"));
    cloud_.ClearRequests();
    EXPECT_EQ(DownloadRegistry(QStringLiteral("a.dll"), 307205, QStringLiteral("2024-01-02"), temp),
              QString());
    ExpectRequests({307200});
    EXPECT_EQ(ReadFile(temp), content);

    WriteFile(temp, content.left(307200));
    cloud_.ClearRequests();
    EXPECT_EQ(DownloadRegistry(QStringLiteral("a.dll"), 307205, QString(), temp), QString());
    ExpectRequests({0, 307200});
    EXPECT_EQ(ReadFile(temp), content);
}

TEST_P(ChunkDownloadTest, CancelBetweenChunks) {
    Serve(QStringLiteral("a.dll"), 3 * 307200);
    const QString temp = Temp(QStringLiteral("a.dll"));
    QDir().mkpath(QFileInfo(temp).path());
    // The second chunk's answer never comes: only the first is written before the cancel.
    cloud_.AddFault({CloudFault::Kind::Stall, QString(), 0, -1, 307200});
    front_.onProcessMessages = [&] {
        front_.CancelRequested = true;
        front_.http.Disconnect();
    };
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 0, 3 * 307200, temp),
              QStringLiteral("用户手工取消!"));
    ExpectRequestsUntilCancel(Sequential() ? QList<qint64>{0} : QList<qint64>{0, 307200, 614400},
                              0);
    EXPECT_EQ(QFileInfo(temp).size(), 307200);  // kept for a later run
    EXPECT_TRUE(ReadFile(UpgradeLogPath).contains("\tuser cancel \r\n"));
}

TEST_P(ChunkDownloadTest, CancelDuringAChunk) {
    Serve(QStringLiteral("a.dll"), 4 * 307200);
    const QString temp = Temp(QStringLiteral("a.dll"));
    QDir().mkpath(QFileInfo(temp).path());
    cloud_.AddFault({CloudFault::Kind::Stall, QString(), 0, 1, 614400});
    // The cancel button, pressed while the third chunk's answer is awaited.
    front_.http.SetIdleHook([&] {
        if (!front_.CancelRequested && ChunkRequests().contains(614400)) {
            front_.CancelRequested = true;
            front_.http.Disconnect();
        }
    });
    EXPECT_EQ(DownloadRegistry(QStringLiteral("a.dll"), 4 * 307200, QString(), temp),
              QStringLiteral("cancel by hand!\r"));
    cloud_.ReleaseStalls();
    // Nothing is asked for after the cancel; what is on disk has no gap.
    ExpectRequestsUntilCancel(
        Sequential() ? QList<qint64>{0, 307200, 614400} : QList<qint64>{0, 307200, 614400, 921600},
        614400);
    const QByteArray partial = ReadFile(temp);
    EXPECT_LE(partial.size(), 614400);
    EXPECT_EQ(partial, Content(4 * 307200).left(partial.size()));
    EXPECT_EQ(Bookkept(temp), QString());  // the empty key written at the start
}

TEST_P(ChunkDownloadTest, AFailedWriteIsRetriedFromWhatReachedTheDisk) {
    const QByteArray content = Serve(QStringLiteral("a.dll"), 3 * 307200);
    const QString temp = Temp(QStringLiteral("a.dll"));
    QDir().mkpath(QFileInfo(temp).path());
    // Files of this process may not grow past 1,000 bytes into the second chunk.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 307200 + 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QString error = DownloadIni(QStringLiteral("a.dll"), 3, 3 * 307200, temp);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(error,
              QStringLiteral("Cannot write file \"%1\". %2").arg(temp, qt_error_string(EFBIG)));
    // The next chunk is asked for while the last one is written; after a failed write it is
    // dropped and the download goes on from the file's end. Six failures end it.
    QList<qint64> expected = {0, 307200, 614400};
    for (int i = 0; i < 5; ++i) expected << 308200 << 615400;
    ExpectRequests(expected);
    EXPECT_EQ(QFileInfo(temp).size(), 308200);

    // The next run resumes from there.
    cloud_.ClearRequests();
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 3, 3 * 307200, temp), QString());
    ExpectRequests({308200, 615400});
    EXPECT_EQ(ReadFile(temp), content);
}

// The server part is read as the HTTP client reads the composed chunk address.
TEST(ChunkAddressTest, IsAllowedDownloadServer) {
    test::WriteSettings({QStringLiteral("cloud/allowed_hosts=cloud.example,127.0.0.1")});
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://cloud.example/app/", true},
        {"http://CLOUD.example:8080", true},
        {"http://127.0.0.1", true},
        {"https://127.0.0.1:1/x", true},
        {"http://other.example/", false},
        {"http://cloud.example:1@other.example/", false},
        {"http://cloud.example@other.example/", false},
        {"http://cloud.example\r\nHost: other/", false},
        {"http://cloud.example:abc/", false},
        {"http://cloud.example:70000/", false},
        {"http:///app", false},
        {"cloud.example/app", false},
        // No host to the client: "://" after the first "/" or "?" starts no authority.
        {"http:/other.example/x://127.0.0.1/", false},
        {"http:?://127.0.0.1/", false},
        {"http://127.0.0.1\\@other.example/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAllowedDownloadServer(QString::fromUtf8(c.url)), c.allowed) << c.url;
    }
    test::WriteSettings({});
}

// A chunk address off the allow-list is never asked for, whatever the server and name; a
// listed name stays the request's query on the server it is given.
TEST_P(ChunkDownloadTest, OnlyAllowedChunkAddressesAreAsked) {
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(cloud_.port());
    const QByteArray content = Serve(QStringLiteral("a.bin"), 307201);
    const QString temp = Temp(QStringLiteral("a.bin"));
    QDir().mkpath(QFileInfo(temp).path());
    const struct Case {
        const char* allowed;
        QString server;
    } refused[] = {
        {"allowed.test", serverUrl_},
        {"allowed.test", QStringLiteral("http://allowed.test:1@") + hostPort},
        {"allowed.test", QStringLiteral("http:/allowed.test/x://") + hostPort},
        {"127.0.0.1", QStringLiteral("http://") + hostPort + QStringLiteral("\r\nHost: other/")},
        {"127.0.0.1", QStringLiteral("http://") + hostPort + QStringLiteral("@other.test")},
    };
    const QString cloudServer = serverUrl_;
    for (const Case& c : refused) {
        test::WriteSettings({QStringLiteral("cloud/allowed_hosts=") + QLatin1String(c.allowed)});
        serverUrl_ = c.server;
        const QString error = DownloadRegistry(QStringLiteral("a.bin"), 307201, QString(), temp);
        EXPECT_TRUE(error.startsWith(QStringLiteral("服务器地址不在允许的主机列表中")))
            << c.server.toStdString() << ": " << error.toStdString();
        EXPECT_FALSE(error.contains(u'\n')) << c.server.toStdString();
        EXPECT_FALSE(QFile::exists(temp)) << c.server.toStdString();
    }
    EXPECT_TRUE(cloud_.Requests().isEmpty());

    serverUrl_ = cloudServer;
    test::WriteSettings({QStringLiteral("cloud/allowed_hosts=127.0.0.1")});
    EXPECT_EQ(DownloadRegistry(QStringLiteral("a.bin"), 307201, QString(), temp), QString());
    EXPECT_EQ(ReadFile(temp), content) << "a server without a trailing \"/\" is the same server";
    for (const char* name :
         {"@127.0.0.1:1/x", ":1@other.test/x", "//other.test/x", "x\r\ny", "../x", "x?y#z"}) {
        cloud_.ClearRequests();
        const QString hostile = QString::fromLatin1(name);
        DownloadRegistry(hostile, 5, QString(), Temp(QStringLiteral("hostile")));
        const QList<cloud::CloudRequest> requests = cloud_.Requests();
        ASSERT_FALSE(requests.isEmpty()) << name;
        for (const cloud::CloudRequest& r : requests) {
            EXPECT_EQ(r.path, "/jsp/fileupgrade.jsp") << name;
            EXPECT_EQ(r.Param("tmpfilename"), QByteArray(name));
            EXPECT_EQ(r.Param("filepos"), "0") << name;
        }
    }
    test::WriteSettings({});
}

TEST_P(ChunkDownloadTest, UnwritableTemporaryFileFailsAtOnce) {
    Serve(QStringLiteral("a.dll"), 10);
    const QString temp = Temp(QStringLiteral("no/such/folder/a.dll"));
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 0, 10, temp),
              QStringLiteral("Unable to write to ") + temp + QStringLiteral(".orz"));
    EXPECT_TRUE(DownloadRegistry(QStringLiteral("a.dll"), 10, QString(), temp)
                    .startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(temp)));
    EXPECT_EQ(ChunkRequests(), QList<qint64>());
}

// A list that gives a negative size ends the download at once, asking and writing nothing.
TEST_P(ChunkDownloadTest, NegativeFileSizeFailsAtOnce) {
    Serve(QStringLiteral("a.dll"), 10);
    const QString temp = Temp(QStringLiteral("a.dll"));
    const QString refusal = QStringLiteral("文件'a.dll'的大小无效（-5），未下载！");
    EXPECT_EQ(DownloadIni(QStringLiteral("a.dll"), 0, -5, temp), refusal);
    EXPECT_EQ(DownloadRegistry(QStringLiteral("a.dll"), -5, QStringLiteral("key"), temp), refusal);
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral(".orz")));
    EXPECT_EQ(ChunkRequests(), QList<qint64>());
}

TEST_P(ChunkDownloadTest, KeepsChunksInFlightOnKeptAliveConnections) {
    // A round trip of 10 ms, as over a wide-area link.
    const test::DelayRelay relay(cloud_.port(), 10, 0);
    ASSERT_NE(relay.port(), 0);
    const QString server = relay.BaseUrl();
    const qint64 size = 12 * 307200 + 5;
    const QByteArray content = Serve(QStringLiteral("a.dll"), size);
    const QByteArray other = Serve(QStringLiteral("b.dll"), size);
    QDir().mkpath(Temp(QString()));
    // The first chunk's answer waits until as many chunks as may be in flight are asked for.
    cloud_.AddFault({CloudFault::Kind::Stall, QString(), 0, 1, 0});
    QList<qint64> askedMeanwhile;
    front_.http.SetIdleHook([&] {
        const QList<qint64> asked = ChunkRequests();
        if (askedMeanwhile.isEmpty() && asked.size() == GetParam()) {
            askedMeanwhile = asked;
            cloud_.ReleaseStalls();
        }
    });
    DownloadFile(front_, server, QStringLiteral("a.dll"), true, 0, size, Temp(QStringLiteral("a")));
    QList<qint64> window;
    for (int i = 0; i < GetParam(); ++i) window << i * 307200;
    EXPECT_EQ(Sorted(askedMeanwhile), window);
    EXPECT_EQ(ReadFile(Temp(QStringLiteral("a"))), content);

    // The next file goes over the same connections (more than a handful of requests each).
    DownloadFile(front_, server, QStringLiteral("b.dll"), true, 0, size, Temp(QStringLiteral("b")));
    EXPECT_EQ(ReadFile(Temp(QStringLiteral("b"))), other);
    EXPECT_EQ(ChunkRequests().size(), 26);
    EXPECT_LE(relay.Connections(), GetParam());
}

TEST_P(ChunkDownloadTest, KilledHalfWayResumesWithoutALostOrRepeatedByte) {
    const qint64 size = 10 * 307200 + 77;
    const QByteArray content = Serve(QStringLiteral("big.bin"), size);
    const QString temp = Temp(QStringLiteral("big.bin"));
    QDir().mkpath(QFileInfo(temp).path());
    // The sixth chunk's answer never comes; the download is killed once every chunk it may
    // hold meanwhile has reached the cloud (they go out on several connections, so the last
    // one asked for may arrive before the others; one that arrived after the kill would be
    // counted with the next run's).
    const qint64 stalled = 5 * 307200;
    cloud_.AddFault({CloudFault::Kind::Stall, QString(), 0, -1, stalled});
    struct Signal {
        std::mutex mutex;
        std::condition_variable changed;
        QSet<qint64> awaited;
    };
    const auto arrived = std::make_shared<Signal>();
    for (int i = 0; i < GetParam(); ++i) arrived->awaited << stalled + i * 307200;
    cloud_.SetRequestLog([arrived](const cloud::CloudRequest& request) {
        std::lock_guard lock(arrived->mutex);
        if (arrived->awaited.remove(request.Param("filepos").toLongLong()))
            arrived->changed.notify_all();
    });
    QProcess child;
    const auto start = [&] {
        child.start(QStringLiteral(CHUNK_DOWNLOAD_CHILD),
                    {serverUrl_, QStringLiteral("big.bin"), QStringLiteral("9"),
                     QString::number(size), temp, QString::number(GetParam())});
        return child.waitForStarted();
    };
    ASSERT_TRUE(start());
    {
        std::unique_lock lock(arrived->mutex);
        ASSERT_TRUE(arrived->changed.wait_for(lock, std::chrono::seconds(60),
                                              [&] { return arrived->awaited.isEmpty(); }));
    }
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    cloud_.SetRequestLog({});
    cloud_.ClearFaults();
    cloud_.ReleaseStalls();

    // On disk: the file from its start, up to at most the stalled chunk.
    const QByteArray partial = ReadFile(temp);
    EXPECT_GE(partial.size(), stalled - 307200);
    EXPECT_LE(partial.size(), stalled);
    EXPECT_EQ(partial, content.left(partial.size()));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral(".orz")));

    // The next run asks for the rest from the file's end, every byte once.
    cloud_.ClearRequests();
    ASSERT_TRUE(start());
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(temp), content);
    QList<qint64> rest;
    for (qint64 position = partial.size(); position < size; position += 307200) rest << position;
    ExpectRequests(rest);
}

// The cap of the chunks in flight is the parameter.
class ChunkWindowGrowthTest : public ChunkDownloadTest {};

// Over a long round trip the chunks in flight grow past the first window, up to the cap: the
// requests reach further ahead of the file's end than at the start, never as far as the cap.
TEST_P(ChunkWindowGrowthTest, GrowsWithTheRoundTripUpToTheCap) {
    const test::DelayRelay relay(cloud_.port(), 40, 0);
    ASSERT_NE(relay.port(), 0);
    const qint64 size = 48 * 307200;
    const QByteArray content = Serve(QStringLiteral("big.bin"), size);
    QDir().mkpath(Temp(QString()));
    std::atomic<qint64> written{0};
    front_.onProgress = [&] { written = front_.position; };
    std::atomic<qint64> furthest{0};  // chunks from the file's end to the request's end
    cloud_.SetRequestLog([&](const cloud::CloudRequest& request) {
        const qint64 ahead = (request.Param("filepos").toLongLong() - written) / 307200 + 1;
        qint64 seen = furthest;
        while (ahead > seen && !furthest.compare_exchange_weak(seen, ahead)) {
        }
    });
    DownloadFile(front_, relay.BaseUrl(), QStringLiteral("big.bin"), true, 0, size,
                 Temp(QStringLiteral("big.bin")));
    cloud_.SetRequestLog({});
    EXPECT_EQ(ReadFile(Temp(QStringLiteral("big.bin"))), content);
    EXPECT_GT(furthest, kStartChunksInFlight);
    EXPECT_LE(furthest, GetParam());
    EXPECT_LE(relay.Connections(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cap, ChunkWindowGrowthTest, ::testing::Values(12, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Cap" + std::to_string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(InFlight, ChunkDownloadTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "InFlight" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace portlex
