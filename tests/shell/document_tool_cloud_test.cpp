#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "cloud/local_cloud.h"
#include "foundation/crc32.h"
#include "foundation/error.h"
#include "foundation/unzip_folder.h"
#include "platform/spawn.h"
#include "shell/document_tool/document_tool_host.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/long_answer.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

using test::ReadAll;
using test::WriteAll;

// The real host in a temporary program folder; it keeps the id of what it starts.
class TestToolHost : public SystemDocumentToolHost {
  public:
    QString ProgramFileName() override { return QStringLiteral("portlex"); }
    QString ProgramFolder() override { return folder; }
    QStringList ProcessArguments() override { return {}; }
    bool CheckSelfUpgrade(const QString&) override { return false; }
    // The fixed handle 77 comes back to the tool as the "-H=77" switch.
    quint64 WindowHandle() override { return 77; }
    void ShowProgress(const QString&) override {}
    void HideProgress() override {}
    void Log(const QString& line) override { logs << line; }
    // Keeps the pid so Recorded can wait for the tool to end.
    pid_t StartProgram(const QString& program, const QStringList& arguments) override {
        started = SystemDocumentToolHost::StartProgram(program, arguments);
        return started;
    }

    QString folder;
    QStringList logs;
    pid_t started = 0;
};

// The road against the local cloud, which serves the stand-in tool's package. Tests that end
// tool processes by name hold a machine-wide lock, so parallel runs do not end each other's.
class DocumentToolCloudTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // LOCK_EX blocks until any other test process using the same lock file closes it in its
        // TearDown.
        lock_ =
            ::open("/tmp/portlex-document-tool-tests.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);

        package = ReadAll(QStringLiteral(PORTLEX2_PACKAGE));
        ASSERT_FALSE(package.isEmpty());
        // Placed under activex/ in the cloud's data folder so the server hands out the real
        // package at that path.
        WriteAll(data.filePath(QStringLiteral("activex/portlex2.zip")), package);
        cloud = std::make_unique<cloud::LocalCloud>(data.path());
        // Start returns the port it listens on; zero means it failed.
        ASSERT_NE(cloud->Start(), 0);
        // server drops BaseUrl's last character and is passed both as serverurl and in the "-U"
        // switch.
        server = cloud->BaseUrl().chopped(1);
        // Only the local cloud's host and port are allowed, so the road may contact nothing else.
        test::WriteSettings(
            {QStringLiteral("cloud/allowed_hosts=127.0.0.1:%1").arg(cloud->port())});
        host.folder = program.path() + u'/';
    }
    void TearDown() override {
        // A tool left running by a test is killed and waited for up to 10 s before the cloud stops
        // and the lock is released.
        if (stayingTool > 0) {
            ::kill(stayingTool, SIGKILL);
            platform::WaitForProcessEnd(stayingTool, 10000);
        }
        cloud.reset();
        test::WriteSettings({});
        if (lock_ >= 0) ::close(lock_);
    }

    // The tool folder is named after the entcode E1 that Run passes.
    QString ToolFolder() const { return program.path() + QStringLiteral("/E1/"); }
    // Expected switches: "-E" takes docid 15, "-S" joins loginguid, userid, entid and invorgid
    // with "|", "-H" is the window handle and "-U" the server.
    QStringList Switches() const {
        return {QStringLiteral("-E=15"), QStringLiteral("-S={GUID-1}|u|e|o"),
                QStringLiteral("-H=77"), QStringLiteral("-U=") + server};
    }
    bool Run() {
        // The pairs are joined by "|", encoded as UTF-8, then base64-encoded twice before being
        // appended to the action address.
        const QString pairs =
            QStringLiteral(
                "initparam=even=Export|docid=15|loginguid={GUID-1}|userid=u|entid=e|"
                "invorgid=o|entcode=E1|serverurl=") +
            server;
        return DocumentToolRoad(host).Run(
            QStringLiteral("portlex://action/?") +
            QString::fromLatin1(pairs.toUtf8().toBase64().toBase64()));
    }
    // The arguments the started tool recorded, once it has ended.
    QStringList Recorded(const QString& tool = QStringLiteral("portlex2")) {
        EXPECT_GT(host.started, 0);
        // Waits up to 10 s so the .args file is complete before it is read.
        EXPECT_TRUE(platform::WaitForProcessEnd(host.started, 10000));
        return QString::fromUtf8(ReadAll(ToolFolder() + tool + QStringLiteral(".args")))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList RequestedPaths() const {
        QStringList paths;
        for (const cloud::CloudRequest& request : cloud->Requests())
            paths << QString::fromUtf8(request.path);
        return paths;
    }
    // What an earlier start left: the tool unpacked, and a package with another CRC.
    void PlaceOldTool() {
        const QString old = ToolFolder() + QStringLiteral("portlex2.zip");
        WriteAll(old, package);
        ASSERT_TRUE(UnzipFileTo(old, ToolFolder(), UnzipOverwrite::Always));
        WriteAll(old, "old package");
    }

    QTemporaryDir data, program;
    QByteArray package;
    std::unique_ptr<cloud::LocalCloud> cloud;
    QString server;
    TestToolHost host;
    test::FakeMessageBoxUi ui;
    pid_t stayingTool = 0;

  private:
    int lock_ = -1;
};

TEST(EndProcessesNamedTest, EveryRunningCopyIsEnded) {
    QTemporaryDir folder;
    // The pid in the name keeps parallel runs from ending each other's copies.
    const QString name = QStringLiteral("holder-%1").arg(::getpid());
    const QString program = folder.filePath(name);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    const pid_t first = platform::SpawnProgram(program, {QStringLiteral("60")});
    const pid_t second = platform::SpawnProgram(program, {QStringLiteral("60")});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // The name is given in uppercase yet both copies end, so the name match ignores case; a wait
    // of 0 then only checks that they have ended.
    EXPECT_TRUE(EndProcessesNamed(name.toUpper(), 10000));
    EXPECT_TRUE(platform::WaitForProcessEnd(first, 0));
    EXPECT_TRUE(platform::WaitForProcessEnd(second, 0));
    // With no copy running, ending by name still reports success.
    EXPECT_TRUE(EndProcessesNamed(name, 10000)) << "nothing of that name runs";
}

// With no zip in the tool folder, the checksum page and then the package are requested, and
// unpacking leaves portlex2_32 executable.
TEST_F(DocumentToolCloudTest, DifferingCrcDownloadsVerifiesUnpacksAndStarts) {
    ASSERT_TRUE(Run());
    EXPECT_EQ(RequestedPaths(), (QStringList{"/getEntCode.jsp", "/activex/portlex2.zip"}));
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), package);
    EXPECT_TRUE(QFileInfo(ToolFolder() + QStringLiteral("portlex2_32")).isExecutable());
    EXPECT_EQ(Recorded(), Switches());
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(DocumentToolCloudTest, EqualCrcMakesNoDownload) {
    ASSERT_TRUE(Run());
    Recorded();
    cloud->ClearRequests();
    // Removing the .args file makes Recorded read what the second start writes.
    QFile::remove(ToolFolder() + QStringLiteral("portlex2.args"));
    ASSERT_TRUE(Run());
    EXPECT_EQ(RequestedPaths(), QStringList{"/getEntCode.jsp"});
    EXPECT_EQ(Recorded(), Switches());
}

TEST_F(DocumentToolCloudTest, RunningCopyIsEndedBeforeUnpacking) {
    PlaceOldTool();
    // "--stay" keeps this copy running until the road ends it.
    stayingTool = platform::SpawnProgram(ToolFolder() + QStringLiteral("portlex2"),
                                         {QStringLiteral("--stay")});
    ASSERT_GT(stayingTool, 0);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(platform::WaitForProcessEnd(stayingTool, 0)) << "the running copy was ended";
    stayingTool = 0;
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), package);
    EXPECT_EQ(Recorded(), Switches());
}

TEST_F(DocumentToolCloudTest, CorruptedDownloadIsRefusedAndTheOldToolStarts) {
    PlaceOldTool();
    QByteArray damaged = package;
    // Flips the lowest bit of the byte a third of the way in, so the download's CRC no longer
    // matches.
    damaged[damaged.size() / 3] = char(damaged[damaged.size() / 3] ^ 0x01);
    cloud->AddPage(QStringLiteral("activex/portlex2.zip"),
                   [damaged](const httplib::Request&, httplib::Response& response) {
                       response.set_content(damaged.toStdString(), "application/zip");
                   });
    ASSERT_TRUE(Run());
    EXPECT_TRUE(RequestedPaths().contains(QStringLiteral("/activex/portlex2.zip")));
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), "old package");
    EXPECT_TRUE(host.logs.contains(QStringLiteral("下载的portlex2.zip校验值不符，未替换原有文件")));
    EXPECT_EQ(Recorded(), Switches());
}

// A checksum page or a package far longer than it may be is read only up to its bound, in
// every form an answer can take: the road ends with an error and the tool that is there stays.
TEST_F(DocumentToolCloudTest, OversizedAnswersStopAtTheirBound) {
    // Bound 1 MiB against 256 MiB offered, so reading past the bound would be plain from the sent
    // count.
    constexpr qint64 kBound = 1 << 20;
    constexpr qint64 kOffered = qint64(256) << 20;
    test::WriteSettings({QStringLiteral("cloud/allowed_hosts=127.0.0.1:%1").arg(cloud->port()),
                         QStringLiteral("document_tool/max_package_bytes=%1").arg(kBound),
                         QStringLiteral("http/max_page_answer_bytes=%1").arg(kBound)});
    PlaceOldTool();
    const QByteArray oldPackage = ReadAll(ToolFolder() + QStringLiteral("portlex2.zip"));
    const QStringList oldFiles = QDir(ToolFolder()).entryList(QDir::Files | QDir::Hidden);
    for (const char* page : {"getEntCode.jsp", "activex/portlex2.zip"}) {
        for (const test::LongAnswerForm form :
             {test::LongAnswerForm::DeclaredLength, test::LongAnswerForm::Chunked,
              test::LongAnswerForm::UntilClose}) {
            SCOPED_TRACE(std::string(page) + ", " + test::LongAnswerFormName(form));
            // sent counts what the server wrote, shared with its handler thread.
            const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
            cloud->AddPage(QString::fromLatin1(page),
                           [form, sent](const httplib::Request&, httplib::Response& response) {
                               test::AnswerLong(response, form, kOffered, sent);
                           });
            // Each time, the tool folder and its zip must be as before and nothing may start.
            EXPECT_TRUE(test::StopsAtTheBound([&] { Run(); }, form, *sent, kBound));
            EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), oldPackage);
            EXPECT_EQ(QDir(ToolFolder()).entryList(QDir::Files | QDir::Hidden), oldFiles);
            EXPECT_EQ(host.started, 0);
        }
        // The checksum page answers again, so the package is asked for next.
        const std::string crcAnswer =
            "[{\"portlex2crc32\":\"" + std::to_string(Crc32OfBytes(package)) + "\"}]";
        cloud->AddPage(QStringLiteral("getEntCode.jsp"),
                       [crcAnswer](const httplib::Request&, httplib::Response& response) {
                           response.set_content(crcAnswer, "application/json");
                       });
    }
}

// The bounds are byte counts: nothing, below zero, no number or more than a count holds
// leaves the default bound in place; a bound past 2 GiB is taken as it is.
TEST_F(DocumentToolCloudTest, BoundSettingsCannotSwitchTheBoundsOff) {
    // Default bounds: 1 MiB for a page answer, 512 MiB for a package.
    constexpr qint64 kPageDefault = 1 << 20;
    constexpr qint64 kPackageDefault = qint64(512) << 20;
    const QString allowed = QStringLiteral("cloud/allowed_hosts=127.0.0.1:%1").arg(cloud->port());
    const std::string crcAnswer =
        "[{\"portlex2crc32\":\"" + std::to_string(Crc32OfBytes(package)) + "\"}]";

    // 2147483648 is one past the largest 32-bit signed count and must still be taken as a bound.
    test::WriteSettings({allowed, QStringLiteral("http/max_page_answer_bytes=2147483648")});
    // The answer is padded with 2 MiB of spaces, past the 1 MiB default, so it is read only if the
    // setting took effect.
    const std::string paddedAnswer = crcAnswer + std::string(2 << 20, ' ');
    cloud->AddPage(QStringLiteral("getEntCode.jsp"),
                   [paddedAnswer](const httplib::Request&, httplib::Response& response) {
                       response.set_content(paddedAnswer, "application/json");
                   });
    ASSERT_TRUE(Run()) << "an answer longer than the default bound is read";
    EXPECT_EQ(Recorded(), Switches());

    // Zero, negative, huge and non-numeric values must leave both defaults in place: a 256 MiB
    // chunked page stops at 1 MiB, and a package declaring 600 MiB stops at 512 MiB.
    for (const char* value : {"0", "-1", "-4294967296", "lots", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        test::WriteSettings(
            {allowed, QStringLiteral("document_tool/max_package_bytes=") + QLatin1String(value),
             QStringLiteral("http/max_page_answer_bytes=") + QLatin1String(value)});
        const auto pageSent = std::make_shared<std::atomic<std::int64_t>>(0);
        cloud->AddPage(QStringLiteral("getEntCode.jsp"), [pageSent](const httplib::Request&,
                                                                    httplib::Response& response) {
            test::AnswerLong(response, test::LongAnswerForm::Chunked, qint64(256) << 20, pageSent);
        });
        EXPECT_TRUE(test::StopsAtTheBound([&] { Run(); }, test::LongAnswerForm::Chunked, *pageSent,
                                          kPageDefault));

        // The checksum page answers, so the package is asked for next.
        PlaceOldTool();
        cloud->AddPage(QStringLiteral("getEntCode.jsp"),
                       [crcAnswer](const httplib::Request&, httplib::Response& response) {
                           response.set_content(crcAnswer, "application/json");
                       });
        const auto packageSent = std::make_shared<std::atomic<std::int64_t>>(0);
        cloud->AddPage(QStringLiteral("activex/portlex2.zip"),
                       [packageSent](const httplib::Request&, httplib::Response& response) {
                           test::AnswerLong(response, test::LongAnswerForm::DeclaredLength,
                                            qint64(600) << 20, packageSent);
                       });
        EXPECT_TRUE(test::StopsAtTheBound([&] { Run(); }, test::LongAnswerForm::DeclaredLength,
                                          *packageSent, kPackageDefault));
        // The oversized package never replaces the old zip.
        EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), "old package");
    }
}

}  // namespace
}  // namespace portlex
