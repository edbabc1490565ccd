/*
 * Drives UploadFile and DownloadFile of the fixture's object against the local cloud, then checks
 * what the server holds, the request parameters it logged, the registry records and the
 * notifications sent to the hub. Tests shrink TransPackageBytes and MaxTransRetries to get many
 * packages and short retry runs from small files, and inject faults through the cloud's fault list
 * or a request log callback that runs for each request. Upload and download records are written
 * and read through the registry to set up and check resuming, and the last two tests check the
 * records' text forms alone. OversizedAnswerServer takes the cloud's place in one test to measure
 * how much of an oversized answer the client reads.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "business/transfer/download_record.h"
#include "business/transfer/file_service_address.h"
#include "business/transfer/upload_record.h"
#include "cloud/cloud_framing.h"
#include "cloud/local_cloud.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/registry.h"
#include "foundation/sys_vars.h"
#include "tests/business/transfer_fixture.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"

// Upload and download of files in packages against the local cloud's file service.
namespace portlex {
namespace {

using cloud::CloudFault;

// A loopback server that answers every request with a 200 whose body is `bodyBytes` long
// (declared, or ended by closing) and counts the bytes the client took before it closed.
class OversizedAnswerServer {
  public:
    // Binds loopback port 0 so the kernel picks a free port, then reads it back with getsockname;
    // a failure only marks the test failed, and the serving thread still starts.
    OversizedAnswerServer(qint64 bodyBytes, bool declareLength)
        : bodyBytes_(bodyBytes), declareLength_(declareLength) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // shutdown wakes the accept4 blocked in Serve so it returns a negative fd and the thread ends;
    // the listener is closed only after join, so it is not closed under the thread.
    ~OversizedAnswerServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    qint64 Sent() const { return sent_; }

  private:
    // Serves one connection at a time until accept4 fails, reading until the blank line that ends
    // the request head or until the peer closes; what was asked is ignored.
    void Serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, n);
            }
            QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (declareLength_)
                head += "Content-Length: " + QByteArray::number(bodyBytes_) + "\r\n";
            // The two bytes after the blank line are the first two bytes of the body, which is why
            // the loop below sends bodyBytes_ - 2 more.
            head += "\r\n\x03\x01";
            const QByteArray block(1 << 16, '\0');
            bool open = ::send(fd, head.constData(), head.size(), MSG_NOSIGNAL) == head.size();
            // Sends the rest in 64 KiB blocks until all is out or a send fails, as it does once
            // the client has closed; MSG_NOSIGNAL turns a broken pipe into an error return rather
            // than a signal. sent_ counts only the body bytes after the first two.
            for (qint64 left = bodyBytes_ - 2; open && left > 0;) {
                const ssize_t n = ::send(fd, block.constData(),
                                         std::min<qint64>(left, block.size()), MSG_NOSIGNAL);
                open = n > 0;
                if (open) {
                    left -= n;
                    sent_ += n;
                }
            }
            ::close(fd);
        }
    }

    qint64 bodyBytes_;
    bool declareLength_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because Serve adds to it on its own thread while the test reads it through Sent.
    std::atomic<qint64> sent_ = 0;
    std::thread thread_;
};

class FileTransferTest : public ::testing::Test, protected test::TransferFixture {
  protected:
    // Uploads a local file of these bytes; returns the server's temporary name.
    QString Upload(const QString& name, const QByteArray& bytes, bool forget = false) {
        const QString path = LocalPath(name);
        test::WriteAll(path, bytes);
        QString file = path;
        qint32 location = 4;  // the local cloud gives back the location asked for
        // file goes in as the local path and comes back as the server's temporary name. With
        // forget true the record is gone afterwards; with false a finished record stays, as the
        // tests below check.
        object->UploadFile(1, 2, location, file, forget, 2, 0);
        EXPECT_EQ(location, 4);
        return file;
    }
    QString UploadRecordText(const QString& name) {
        return ReadRegistryString(kHKeyCurrentUser, vars->UpRegisterKey, LocalPath(name), false);
    }
    QString DownloadRecordText(const QString& name) {
        return ReadRegistryString(kHKeyCurrentUser, vars->DownRegisterKey, LocalPath(name), false);
    }
    void Download(const QString& serverName, const QString& local, qint64 size, qint32 crc,
                  bool resume = true) {
        // The empty first argument leaves the address to ServerUrl, which is how the
        // oversized-answer test sends these downloads to its own server.
        object->DownloadFile(QString(), serverName, LocalPath(local), QStringLiteral("v1"), size,
                             crc, resume, 2, false);
    }
    // Puts a file on the server under a temporary name.
    QByteArray Serve(const QString& serverName, qint64 size) {
        const QByteArray bytes = Pattern(size, 7);
        test::WriteAll(ServerPath(serverName), bytes);
        return bytes;
    }
    // Runs the action and returns the text of an Error it raises, or an empty string when it
    // completes; other exception types pass through.
    QString Raised(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& failure) {
            return failure.text();
        }
        return {};
    }
};

TEST_F(FileTransferTest, TwentyMegabytesGoUpAndComeBackByteExact) {
    const QByteArray bytes = Pattern(20 << 20);
    const QString temp = Upload(QStringLiteral("big.bin"), bytes);
    EXPECT_EQ(test::ReadAll(ServerPath(temp)), bytes);
    // Each package once, in order, the last one with the CRC-32.
    const QList<QByteArray> positions = Params("upload", "filepos");
    // With the package size in force here, 102400 bytes, 20 MiB (20971520 bytes) is 204 full
    // packages and one of 81920 bytes, so 205 positions.
    ASSERT_EQ(positions.size(), (20 << 20) / 102400 + 1);
    for (int i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i].toLongLong(), i * 102400LL);
    const QList<QByteArray> crcs = Params("upload", "crc32");
    EXPECT_EQ(crcs.last().toInt(), CalcFileCrc32(LocalPath(QStringLiteral("big.bin"))));
    EXPECT_TRUE(crcs.first().isEmpty());
    // A leading '0' marks a finished upload record (see UploadRecordTest below), and it stays
    // because forget is false.
    EXPECT_TRUE(UploadRecordText(QStringLiteral("big.bin")).startsWith(u'0'));
    EXPECT_EQ(FileServerUrl, ServerUrl);

    Download(temp, QStringLiteral("back.bin"), bytes.size(), cloud::SignedCrc32(bytes));
    EXPECT_EQ(test::ReadAll(LocalPath(QStringLiteral("back.bin"))), bytes);
    // A finished download leaves no record behind.
    EXPECT_TRUE(DownloadRecordText(QStringLiteral("back.bin")).isEmpty());
    const std::vector<qint64> codes = hub.Codes(kTransferNotifyMessage);
    EXPECT_EQ(codes.back(), kNotifyTransferOver);
}

TEST_F(FileTransferTest, PackageBoundariesAndTheCrcKey) {
    // A 1000-byte package keeps the cases small: 2001 bytes go as 1000, 1000 and 1, and an empty
    // file still sends one package of size 0.
    TransPackageBytes = 1000;
    struct Case {
        const char* name;
        qint64 size;
        QList<QByteArray> sizes;
    } cases[] = {
        {"empty", 0, {"0"}},
        {"two packages", 2000, {"1000", "1000"}},
        {"one byte more", 2001, {"1000", "1000", "1"}},
    };
    for (const Case& c : cases) {
        // Clears the log so Params only sees this case's requests.
        cloud.ClearRequests();
        const QByteArray bytes = Pattern(c.size, 3);
        const QString temp = Upload(QString::fromLatin1(c.name), bytes);
        EXPECT_EQ(test::ReadAll(ServerPath(temp)), bytes) << c.name;
        EXPECT_EQ(Params("upload", "packagesize"), c.sizes) << c.name;
        // Only the last package carries the CRC-32, and an empty file's CRC (0) is left out.
        QList<QByteArray> crcs = Params("upload", "crc32");
        // The last package's value is checked on its own; all earlier ones must be empty.
        const QByteArray last = crcs.takeLast();
        EXPECT_EQ(last, c.size == 0 ? QByteArray() : QByteArray::number(cloud::SignedCrc32(bytes)))
            << c.name;
        for (const QByteArray& crc : crcs) EXPECT_TRUE(crc.isEmpty()) << c.name;
    }
}

TEST_F(FileTransferTest, UploadResumesWhereTheServerStandsWhileTheFileIsUnchanged) {
    TransPackageBytes = 1000;
    const QString path = LocalPath(QStringLiteral("doc.bin"));
    const QByteArray bytes = Pattern(5000, 5);
    test::WriteAll(path, bytes);
    const qint32 crc = CalcFileCrc32(path);
    const QString time = GetFileTimeText(path);
    // The server holds 2048 bytes under the recorded name "held"; 2048 is no package boundary, so
    // a resume has to start exactly where the server stands.
    test::WriteAll(ServerPath(QStringLiteral("held")), bytes.left(2048));

    // Only a record whose file time, size and CRC-32 all match the local file lets the upload go
    // on into "held"; changing any one of them starts again at 0 under a new name.
    struct Case {
        const char* name;
        UploadRecord record;
        bool resumes;
    } cases[] = {
        {"same file", {false, time, 5000, crc, QStringLiteral("held")}, true},
        {"other time", {false, QStringLiteral("2001-01-01 00:00:00"), 5000, crc, "held"}, false},
        {"other size", {false, time, 4999, crc, QStringLiteral("held")}, false},
        {"other crc", {false, time, 5000, crc ^ 1, QStringLiteral("held")}, false},
    };
    for (const Case& c : cases) {
        cloud.ClearRequests();
        // Restored each round, since the resuming case completes "held" to all 5000 bytes.
        test::WriteAll(ServerPath(QStringLiteral("held")), bytes.left(2048));
        WriteUploadRecord(path, c.record);
        QString file = path;
        qint32 location = 0;
        object->UploadFile(1, 2, location, file, true, 2, 0);
        EXPECT_EQ(file == QLatin1String("held"), c.resumes) << c.name;
        EXPECT_EQ(Params("upload", "filepos").first(), c.resumes ? "2048" : "0") << c.name;
        EXPECT_EQ(test::ReadAll(ServerPath(file)), bytes) << c.name;
        // forget is true here, so every case ends with no record.
        EXPECT_TRUE(UploadRecordText(QStringLiteral("doc.bin")).isEmpty()) << c.name;
    }
}

TEST_F(FileTransferTest, ACompletedUploadOfAnUnchangedFileSendsNothing) {
    const QByteArray bytes = Pattern(3000);
    const QString temp = Upload(QStringLiteral("a.bin"), bytes);
    cloud.ClearRequests();
    QString file = LocalPath(QStringLiteral("a.bin"));
    qint32 location = 0;
    // The finished record from the first upload still matches the file, so this call asks for the
    // upload status once and hands back the same temporary name without sending a package.
    object->UploadFile(1, 2, location, file, false, 2, 0);
    EXPECT_EQ(file, temp);
    EXPECT_TRUE(Params("upload", "filepos").isEmpty());
    EXPECT_EQ(Params("getupstatus", "action").size(), 1);
}

TEST_F(FileTransferTest, ACompletedUploadIsSentAgainWhenTheServerNoLongerHoldsIt) {
    TransPackageBytes = 1000;
    const QByteArray bytes = Pattern(3000, 13);
    struct Case {
        const char* name;
        qint64 held;  // bytes the server still has under the same name
        QList<QByteArray> positions;
    } cases[] = {
        {"nothing held", 0, {"0", "1000", "2000"}},
        {"part held", 1000, {"1000", "2000"}},
        {"all held", 3000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("held%1.bin").arg(c.held);
        const QString temp = Upload(name, bytes);
        // Cuts the server's copy to c.held bytes after a finished upload: the client learns from
        // the status query how much is there and sends only the rest, e.g. 1000 held gives
        // positions 1000 and 2000.
        test::WriteAll(ServerPath(temp), bytes.left(c.held));
        cloud.ClearRequests();
        QString file = LocalPath(name);
        qint32 location = 0;
        object->UploadFile(1, 2, location, file, false, 2, 0);
        EXPECT_EQ(file, temp);
        EXPECT_EQ(Params("upload", "filepos"), c.positions);
        EXPECT_EQ(test::ReadAll(ServerPath(temp)), bytes);
        EXPECT_TRUE(UploadRecordText(name).startsWith(u'0'));
    }
}

TEST_F(FileTransferTest, UploadFailures) {
    // A missing local file raises before anything is sent, and no notification reaches the hub.
    EXPECT_EQ(Raised([&] {
                  QString file = LocalPath(QStringLiteral("missing.bin"));
                  qint32 location = 0;
                  object->UploadFile(1, 2, location, file, false, 2, 0);
              }),
              QStringLiteral("file upload error:file ") + LocalPath(QStringLiteral("missing.bin")) +
                  QStringLiteral(" does not exists!"));
    EXPECT_TRUE(hub.sent.empty());

    // A package whose answer is lost is sent again, from the same position.
    TransPackageBytes = 1000;
    // Two retries are enough, since each case injects a single fault.
    MaxTransRetries = 2;
    for (const CloudFault::Kind kind :
         {CloudFault::Kind::Drop, CloudFault::Kind::ShortChunk, CloudFault::Kind::WrongBytes}) {
        cloud.ClearRequests();
        hub.sent.clear();
        const QByteArray bytes = Pattern(2500, int(kind));
        bool armed = false;
        // The callback adds one fault the first time it sees the package at 1000, so exactly that
        // package fails once and goes again; armed keeps later requests from adding more.
        cloud.SetRequestLog([&](const cloud::CloudRequest& request) {
            if (!armed && request.Param("filepos") == "1000") {
                armed = true;
                cloud.AddFault({kind, QStringLiteral("fileman.jsp"), 500, 1});
            }
        });
        const QString temp = Upload(QStringLiteral("f%1.bin").arg(int(kind)), bytes);
        cloud.SetRequestLog(nullptr);
        EXPECT_EQ(test::ReadAll(ServerPath(temp)), bytes) << int(kind);
        EXPECT_EQ(Params("upload", "filepos"), (QList<QByteArray>{"0", "1000", "1000", "2000"}))
            << int(kind);
        const std::vector<qint64> codes = hub.Codes(kTransferNotifyMessage);
        // Each recovered fault shows as exactly one retry notice.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kNotifyRetrying), 1) << int(kind);
    }

    // The last package is not retried; the record stays and the next call ends the upload.
    cloud.ClearRequests();
    const QByteArray bytes = Pattern(1500, 9);
    // Every request at position 1000, the last package of this 1500-byte file, adds a fault, so
    // that package fails.
    cloud.SetRequestLog([&](const cloud::CloudRequest& request) {
        if (request.Param("filepos") == "1000") {
            cloud.AddFault({CloudFault::Kind::Drop, QStringLiteral("fileman.jsp"), 500, 1});
        }
    });
    EXPECT_FALSE(Raised([&] { Upload(QStringLiteral("last.bin"), bytes); }).isEmpty());
    cloud.SetRequestLog(nullptr);
    EXPECT_EQ(Params("upload", "filepos"), (QList<QByteArray>{"0", "1000"}));
    // '1' marks an unfinished record, from which the call below completes the upload.
    EXPECT_TRUE(UploadRecordText(QStringLiteral("last.bin")).startsWith(u'1'));
    // Even a failed upload ends with the transfer-over notice.
    EXPECT_EQ(hub.Codes(kTransferNotifyMessage).back(), kNotifyTransferOver);
    QString file = LocalPath(QStringLiteral("last.bin"));
    qint32 location = 0;
    // file comes back as the server name that the record kept.
    object->UploadFile(1, 2, location, file, false, 2, 0);
    EXPECT_EQ(test::ReadAll(ServerPath(file)), bytes);
}

TEST_F(FileTransferTest, KilledUploadResumesFromItsRecord) {
    TransPackageBytes = 4096;
    // 200 full packages of 4096 bytes plus 17 bytes make 201 packages, the count checked below.
    const QByteArray bytes = Pattern(200 * 4096 + 17, 11);
    const QString path = LocalPath(QStringLiteral("killed.bin"));
    test::WriteAll(path, bytes);

    QProcess child;
    std::atomic<qint64> pid = 0;
    std::atomic<int> uploads = 0;
    QByteArray inFlight;  // the position of the package on its way when the child died
    // pid stays 0 until the test stores it after start, so no kill is tried before the child's id
    // is known; inFlight is set once, so only one package can be caught in flight.
    cloud.SetRequestLog([&](const cloud::CloudRequest& request) {
        // Killed while its 80th package (or the first one after its id is known) is on the way.
        if (request.Param("action") == "upload" && ++uploads >= 80 && inFlight.isEmpty() &&
            pid.load() > 0) {
            inFlight = request.Param("filepos");
            ::kill(pid_t(pid.load()), SIGKILL);
        }
    });
    // The child gets the server address, the file, the package size and the registry key, so its
    // upload record lands where this process reads it.
    child.start(QStringLiteral(UPLOAD_CHILD),
                {ServerUrl, path, QString::number(TransPackageBytes), vars->UpRegisterKey});
    ASSERT_TRUE(child.waitForStarted());
    pid = child.processId();
    // A child that ends normally within the minute fails the exit status check below.
    ASSERT_TRUE(child.waitForFinished(60000));
    cloud.SetRequestLog(nullptr);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(inFlight.isEmpty());
    // The kill leaves the child's record unfinished, and the call below resumes from it.
    EXPECT_TRUE(UploadRecordText(QStringLiteral("killed.bin")).startsWith(u'1'));

    QString file = path;
    qint32 location = 0;
    object->UploadFile(1, 2, location, file, false, 2, 0);
    EXPECT_EQ(test::ReadAll(ServerPath(file)), bytes);
    // Every package went once, except at most the one in flight when the child died.
    QMap<QByteArray, int> sent;
    for (const QByteArray& position : Params("upload", "filepos")) ++sent[position];
    // Positions 0 through 200 * 4096: 201 distinct packages.
    EXPECT_EQ(sent.size(), 201);
    int twice = 0;
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        EXPECT_LE(it.value(), 2) << it.key().constData();
        if (it.value() == 2) {
            ++twice;
            EXPECT_EQ(it.key(), inFlight);
        }
    }
    EXPECT_LE(twice, 1);
}

TEST_F(FileTransferTest, DownloadFaultsEndInARetryOrAnErrorNeverInAWrongFile) {
    TransPackageBytes = 1000;
    MaxTransRetries = 2;
    const QByteArray bytes = Serve(QStringLiteral("s.bin"), 2500);
    const qint32 crc = cloud::SignedCrc32(bytes);
    // With times -1 the fault keeps hitting until the retries run out. ShortChunk hands back one
    // byte less than the 1000 asked for, which the failure text reports. retries is the number of
    // retry notices expected.
    struct Case {
        CloudFault::Kind kind;
        int times;
        bool succeeds;
        const char* text;  // in the failure
        int retries;
    } cases[] = {
        {CloudFault::Kind::ShortChunk, 1, true, "", 1},
        {CloudFault::Kind::Drop, 1, true, "", 1},
        {CloudFault::Kind::NoStartMarker, 1, true, "", 1},
        {CloudFault::Kind::ShortChunk, -1, false, "Should down:1000 but real down:999! Try Again!",
         3},
        {CloudFault::Kind::Drop, -1, false, "", 3},
        // Right length, wrong bytes: only the CRC-32 of the whole file shows it.
        {CloudFault::Kind::WrongBytes, 1, false, "CRC-32", 0},
        {CloudFault::Kind::WrongBytes, -1, false, "CRC-32", 0},
    };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("d%1_%2.bin").arg(int(c.kind)).arg(c.times);
        cloud.ClearFaults();
        hub.sent.clear();
        // Each case downloads to its own local name, so no partial file or record from an earlier
        // case is resumed.
        cloud.AddFault({c.kind, QStringLiteral("fileman.jsp"), 500, c.times});
        const QString text = Raised([&] { Download(QStringLiteral("s.bin"), name, 2500, crc); });
        const QByteArray got = test::ReadAll(LocalPath(name));
        SCOPED_TRACE(name.toStdString());
        if (c.succeeds) {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            EXPECT_EQ(got, bytes);
        } else {
            EXPECT_TRUE(text.contains(QLatin1String(c.text))) << text.toStdString();
            // Whatever is left is the start of the right file.
            EXPECT_TRUE(bytes.startsWith(got));
        }
        std::vector<qint64> retries;
        for (const auto& n : hub.sent) {
            // A retry notice carries its attempt number in lParam, and the loop below expects 1,
            // 2, 3 in turn.
            if (n.message == kTransferNotifyMessage && n.wParam == kNotifyRetrying) {
                retries.push_back(n.lParam);
            }
        }
        EXPECT_EQ(int(retries.size()), c.retries);
        for (size_t i = 0; i < retries.size(); ++i) EXPECT_EQ(retries[i], qint64(i + 1));
        EXPECT_EQ(hub.Codes(kTransferNotifyMessage).back(), kNotifyTransferOver);
    }
    // A failed download leaves a diagnostic dump with no group or other permission bits (mask
    // 0077).
    EXPECT_TRUE(QFile::exists(DiagnosticDumpPath(QStringLiteral("getfile.err"))));
    EXPECT_EQ(QFile::permissions(DiagnosticDumpPath(QStringLiteral("getfile.err"))) & 0077, 0);
}

TEST_F(FileTransferTest, PackageAnswerLongerThanAskedForIsNotRead) {
    // A package of 1000 bytes answered with 96 MiB: the client stops near what it asked for.
    TransPackageBytes = 1000;
    // No retries, so one oversized answer ends the download with an error.
    MaxTransRetries = 0;
    // 96 MiB; the check below allows less than a quarter of it, 24 MiB.
    constexpr qint64 kAnswer = qint64(96) << 20;
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "ended by closing");
        OversizedAnswerServer server(kAnswer, declared);
        // Points the Download helper at this server, and back at the cloud afterwards, since
        // ServerUrl outlives the loop.
        ServerUrl = server.Url();
        EXPECT_FALSE(
            Raised([&] { Download(QStringLiteral("big.bin"), "big.bin", 1000, 0); }).isEmpty());
        // What the socket buffers took before the client closed, far below the answer.
        EXPECT_LT(server.Sent(), kAnswer / 4);
        ServerUrl = cloud.BaseUrl();
    }
}

TEST_F(FileTransferTest, DownloadKeepsTheServersErrorAndItsRecord) {
    // The file is not on the server: status 1 and the server's text, which the caller sees.
    MaxTransRetries = 0;
    const QString text = Raised([&] { Download(QStringLiteral("gone.bin"), "g.bin", 10, 0); });
    EXPECT_TRUE(text.contains(QLatin1String("file not found: gone.bin"))) << text.toStdString();
    // The failed download keeps its record (token v1, server name, size 10), so a later call can
    // resume.
    EXPECT_EQ(DownloadRecord::Parse(DownloadRecordText(QStringLiteral("g.bin"))),
              (DownloadRecord{QStringLiteral("v1"), QStringLiteral("gone.bin"), 10}));
}

TEST_F(FileTransferTest, DownloadResumesOnlyTheSameServerFileUnderTheSameToken) {
    TransPackageBytes = 1000;
    const QByteArray bytes = Serve(QStringLiteral("r.bin"), 3500);
    const QString local = LocalPath(QStringLiteral("r.bin"));
    const QString v1 = QStringLiteral("v1");
    const QString name = QStringLiteral("r.bin");
    const QList<QByteArray> whole{"0", "1000", "2000", "3000"};
    // The 2000 held bytes are resumed only when the record names the same token, server file and
    // size; any other record, a longer local file or a bare token starts again at 0, and a
    // complete local file sends nothing and only notifies the end.
    struct Case {
        const char* name;
        QByteArray held;
        QString record;
        QList<QByteArray> positions;
    } cases[] = {
        {"same file and token",
         bytes.left(2000),
         DownloadRecord{v1, name, 3500}.Text(),
         {"2000", "3000"}},
        {"other token", bytes.left(2000), DownloadRecord{"v0", name, 3500}.Text(), whole},
        {"other server file", bytes.left(2000), DownloadRecord{v1, "q.bin", 3500}.Text(), whole},
        {"other size", bytes.left(2000), DownloadRecord{v1, name, 4000}.Text(), whole},
        // A record of an earlier form, the token alone, names no server file.
        {"token alone", bytes.left(2000), v1, whole},
        {"larger than the file", bytes + "xx", DownloadRecord{v1, name, 3500}.Text(), whole},
        {"complete", bytes, DownloadRecord{v1, name, 3500}.Text(), {}},
    };
    for (const Case& c : cases) {
        cloud.ClearRequests();
        hub.sent.clear();
        test::WriteAll(local, c.held);
        // Written straight into the registry, so the record's text alone sets up each case.
        WriteRegistryString(kHKeyCurrentUser, vars->DownRegisterKey, local, c.record);
        Download(name, name, 3500, 0);
        EXPECT_EQ(test::ReadAll(local), bytes) << c.name;
        EXPECT_EQ(Params("download", "filepos"), c.positions) << c.name;
        EXPECT_TRUE(DownloadRecordText(name).isEmpty()) << c.name;
        if (c.positions.isEmpty()) {
            EXPECT_EQ(hub.Codes(kTransferNotifyMessage), std::vector<qint64>{kNotifyTransferOver});
        }
    }
}

TEST_F(FileTransferTest, PartOfOneServerFileIsNeverResumedWithAnother) {
    // A caller without a CRC-32 asks for A, which breaks off after 2000 bytes, then for B
    // under the same token into the same local file.
    TransPackageBytes = 1000;
    MaxTransRetries = 0;
    const QByteArray a = Serve(QStringLiteral("a.bin"), 3500);
    const QByteArray b = Pattern(3500, 11);
    test::WriteAll(ServerPath(QStringLiteral("b.bin")), b);
    // The fifth value, 2000, is where the drop hits, so A stops after its first 2000 bytes, as the
    // check below confirms.
    cloud.AddFault({CloudFault::Kind::Drop, QStringLiteral("fileman.jsp"), 500, 1, 2000});
    EXPECT_FALSE(Raised([&] { Download(QStringLiteral("a.bin"), "x.bin", 3500, 0); }).isEmpty());
    ASSERT_EQ(test::ReadAll(LocalPath("x.bin")), a.left(2000));

    cloud.ClearRequests();
    // B comes with the same token and local file and no CRC-32, so only the server name in the
    // record keeps A's 2000 bytes from being taken as B's start.
    EXPECT_TRUE(Raised([&] { Download(QStringLiteral("b.bin"), "x.bin", 3500, 0); }).isEmpty());
    EXPECT_EQ(test::ReadAll(LocalPath("x.bin")), b);
    EXPECT_EQ(Params("download", "filepos"), (QList<QByteArray>{"0", "1000", "2000", "3000"}));

    // The same file goes on where it broke off.
    cloud.AddFault({CloudFault::Kind::Drop, QStringLiteral("fileman.jsp"), 500, 1, 2000});
    EXPECT_FALSE(Raised([&] { Download(QStringLiteral("a.bin"), "y.bin", 3500, 0); }).isEmpty());
    cloud.ClearRequests();
    EXPECT_TRUE(Raised([&] { Download(QStringLiteral("a.bin"), "y.bin", 3500, 0); }).isEmpty());
    EXPECT_EQ(test::ReadAll(LocalPath("y.bin")), a);
    EXPECT_EQ(Params("download", "filepos"), (QList<QByteArray>{"2000", "3000"}));
}

TEST_F(FileTransferTest, ResumedBytesOfAnotherFileAreNeverReportedComplete) {
    TransPackageBytes = 1000;
    const QByteArray bytes = Serve(QStringLiteral("v.bin"), 3500);
    const QString local = LocalPath(QStringLiteral("v.bin"));
    // "part": the 2000 wrong bytes are resumed at 2000, the CRC-32 of the whole file then fails,
    // and the file is fetched again from 0, hence six positions. "whole length": a local file as
    // long as the size is not taken as done and is fetched from 0.
    struct Case {
        const char* name;
        QByteArray held;  // left under the same record by another version of the file
        QList<QByteArray> positions;
    } cases[] = {
        {"part", Pattern(2000, 99), {"2000", "3000", "0", "1000", "2000", "3000"}},
        {"whole length", Pattern(3500, 99), {"0", "1000", "2000", "3000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.ClearRequests();
        test::WriteAll(local, c.held);
        WriteRegistryString(kHKeyCurrentUser, vars->DownRegisterKey, local,
                            DownloadRecord{"v1", "v.bin", 3500}.Text());
        EXPECT_TRUE(Raised([&] {
                        Download(QStringLiteral("v.bin"), QStringLiteral("v.bin"), 3500,
                                 cloud::SignedCrc32(bytes));
                    }).isEmpty());
        EXPECT_EQ(test::ReadAll(local), bytes);
        EXPECT_EQ(Params("download", "filepos"), c.positions);
        EXPECT_TRUE(DownloadRecordText(QStringLiteral("v.bin")).isEmpty());
    }
}

TEST_F(FileTransferTest, FileServiceAddressMustStayOnTheAllowedHosts) {
    const QString port = QString::number(cloud.port());
    struct Case {
        QString address;
        bool allowed;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/").arg(port), true},
        {QStringLiteral("http://evil.example/"), false},
        {QStringLiteral("http://127.0.0.1:1@evil.example/"), false},
        {QStringLiteral("https://127.0.0.1:%1/").arg(port), false},
        {QStringLiteral("ftp://127.0.0.1/"), false},
        {QStringLiteral("http://127.0.0.1:%1/\r\nX: y").arg(port), false},
        {QStringLiteral("http://127.0.0.1:abc/"), false},
        {QStringLiteral("http:\\\\127.0.0.1/"), false},
    };
    for (const Case& c : cases) {
        bool allowed = true;
        try {
            RequireFileServiceAddress(c.address);
        } catch (const Error&) {
            allowed = false;
        }
        EXPECT_EQ(allowed, c.allowed) << c.address.toStdString();
    }
    // Refused before anything goes out.
    Serve(QStringLiteral("x.bin"), 10);
    // A refused address raises before any request, so the cloud's log stays empty.
    EXPECT_FALSE(Raised([&] {
                     object->DownloadFile(QStringLiteral("http://evil.example/"), "x.bin",
                                          LocalPath("x.bin"), "v1", 10, 0, false, 2, false);
                 }).isEmpty());
    EXPECT_TRUE(cloud.Requests().isEmpty());
}

TEST(UploadRecordTest, ReadsItsOwnFormAndRefusesOthers) {
    const UploadRecord record{true, QStringLiteral("2026-01-02 03:04:05"), 12, -5,
                              QStringLiteral("a;b")};
    // Fields are joined with ';' in this order: done flag, file time, size, CRC-32 and temporary
    // name. done true is written as '0', and the name comes last so it may hold ';'.
    EXPECT_EQ(record.Text(), QStringLiteral("0;2026-01-02 03:04:05;12;-5;a;b"));
    const std::optional<UploadRecord> back = UploadRecord::Parse(record.Text());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->done);
    EXPECT_EQ(back->tempName, QStringLiteral("a;b"));
    EXPECT_TRUE(back->Matches(record.fileTime, 12, -5));
    for (const char* text :
         {"", "1;2026-01-02 03:04:05;guid", "2;t;1;1;n", "1;t;x;1;n", "1;t;-1;1;n"}) {
        EXPECT_FALSE(UploadRecord::Parse(QString::fromLatin1(text))) << text;
    }
}

TEST(DownloadRecordTest, ReadsItsOwnFormAndRefusesOthers) {
    const DownloadRecord record{QStringLiteral("2026;01"), QStringLiteral("n;1"), 12};
    // Size, the token's length 7, the token "2026;01", then the server name: the length lets the
    // token hold ';', and the name, being last, may hold it too.
    EXPECT_EQ(record.Text(), QStringLiteral("12;7;2026;01;n;1"));
    EXPECT_EQ(DownloadRecord::Parse(record.Text()), record);
    // A zero size with an empty token and name still parses.
    EXPECT_EQ(DownloadRecord::Parse(QStringLiteral("0;0;;")), (DownloadRecord{"", "", 0}));
    // Among those refused: "12;7;2026;01" has no name, "12;8;2026;01;n" gives a token length that
    // does not end at a ';', and the last size overflows 64 bits.
    for (const char* text : {"", "v1", "2024-05-06 07:08:10", "12;7;2026;01", "12;8;2026;01;n",
                             "12;-1;;n", "-1;1;a;n", "x;1;a;n", "12;99999999999999999999;a;n"}) {
        EXPECT_FALSE(DownloadRecord::Parse(QString::fromLatin1(text))) << text;
    }
}

}  // namespace
}  // namespace portlex
