/*
 * Runs the self-update end to end with real binaries. SetUp copies the current portlex and updater
 * into a temporary install folder, serves a newer portlex from a LocalCloud, points the settings
 * at it, and holds an X connection to the shared private server. Tests start programs detached on
 * that display, then poll the cloud's recorded requests, the updater log and the folder until the
 * expected effect shows. A getAppInfo request carrying the test's entcode marks a program that
 * started with the launch text. TearDown stops the cloud, kills every process whose program lies
 * in the install folder, and clears the settings.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <vector>

#include "cloud/cloud_framing.h"
#include "cloud/local_cloud.h"
#include "foundation/folder_helpers.h"
#include "platform/elf_version_note.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "updater/updater_program.h"

namespace portlex::updater {
namespace {

using test::ReadAll;
using test::WriteAll;

// The waits cover downloads, installs and restarts of real programs.
constexpr int kRoadTimeoutMs = 90000;
// Content of the job's second file, beside the new program.
const QByteArray kExtraBytes = "extra data";

// Base64-encodes the UTF-8 pairs, then Base64-encodes that result once more, after the login URL.
QString LoginText(const QString& pairs) {
    return QStringLiteral("portlex://login/?") +
           QString::fromLatin1(pairs.toUtf8().toBase64().toBase64());
}

// Builds the version from the ELF version note: fixed[2] and fixed[3] each hold two 16-bit parts,
// high first, so fixed[2]=0x00010002 gives "1.2". Empty when the file has no note.
QString VersionOf(const QString& path) {
    const std::optional<platform::VersionNote> note = platform::ReadVersionNote(path);
    if (!note) return {};
    return QStringLiteral("%1.%2.%3.%4")
        .arg(note->fixed[2] >> 16)
        .arg(note->fixed[2] & 0xFFFF)
        .arg(note->fixed[3] >> 16)
        .arg(note->fixed[3] & 0xFFFF);
}

// Polls another process's effect until it shows or the time is up.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = kRoadTimeoutMs) {
    // Checks the condition before each deadline test, sleeping 50 ms between tries.
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

// Ids of the processes whose program file lies in the folder.
QList<pid_t> ProcessesIn(const QString& folder) {
    QList<pid_t> pids;
    // /proc/<pid>/exe points at resolved paths, so the folder is made canonical; the trailing
    // slash keeps a sibling folder with a longer name from matching.
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // Only numeric entries of /proc are processes.
        const pid_t pid = entry.toInt(&ok);
        if (!ok) continue;
        // A link that cannot be read gives an empty target, which never matches.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.startsWith(prefix)) pids << pid;
    }
    return pids;
}

// The self-update road with real programs: an old portlex in a temporary install folder,
// the updater beside it, a newer portlex on the local cloud, all on a private display.
class SelfUpdateRoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = test::SharedXvfb();
        if (xvfb_ == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        // The X server resets when its last client leaves, refusing connections meanwhile:
        // one program of the road ends just as the next one connects.
        display_ = xcb_connect(xvfb_->display().toLatin1().constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(display_), 0);
        cloud_ = std::make_unique<cloud::LocalCloud>(data_.path());
        // Start returns the port it listens on; zero or less means it did not start.
        ASSERT_GT(cloud_->Start(), 0);
        // Points the programs' cloud host at the local port.
        test::WriteSettings({QStringLiteral("cloud/host=127.0.0.1:%1").arg(cloud_->port())});
        folder_ = install_.path() + u'/';
        oldBytes_ = ReadAll(QStringLiteral(PORTLEX_PROGRAM));
        newBytes_ = ReadAll(QStringLiteral(PORTLEX_NEXT_PROGRAM));
        ASSERT_FALSE(oldBytes_.isEmpty());
        // The two builds must differ, or a replacement could not be seen.
        ASSERT_NE(oldBytes_, newBytes_);
        Install(QStringLiteral(PORTLEX_PROGRAM), QStringLiteral("portlex"));
        Install(QStringLiteral(PORTLEXUPGRADE_PROGRAM), QStringLiteral("portlexupgrade"));
        // The cloud serves the new program under the name portlex.exe that the jobs use.
        WriteAll(data_.filePath(QStringLiteral("files/portlex.exe")), newBytes_);
    }
    void TearDown() override {
        if (cloud_) cloud_->Stop();
        // No program of the install folder may outlive the test and its folder.
        for (pid_t pid : ProcessesIn(install_.path())) ::kill(pid, SIGKILL);
        // An empty list resets the settings written in SetUp.
        test::WriteSettings({});
        if (display_ != nullptr) xcb_disconnect(display_);
    }

    void Install(const QString& from, const QString& name) {
        ASSERT_TRUE(QFile::copy(from, folder_ + name));
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb_->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    // Starts a program of the install folder, detached like a start from the desktop.
    void Start(const QString& name, const QStringList& arguments, const QProcessEnvironment& env) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(folder_ + name);
        process.setArguments(arguments);
        process.setWorkingDirectory(folder_);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        ASSERT_TRUE(process.startDetached());
    }
    // Matches path and query exactly, joined by '?'.
    bool CloudSaw(const QByteArray& pathAndQuery) const {
        for (const cloud::CloudRequest& request : cloud_->Requests())
            if (request.path + '?' + request.query == pathAndQuery) return true;
        return false;
    }
    // Lists every request, one a line, for failure messages.
    QString Requests() const {
        QString text;
        for (const cloud::CloudRequest& request : cloud_->Requests())
            text += QString::fromUtf8(request.path + '?' + request.query) + u'\n';
        return text;
    }
    // The updater writes mylog.log in the install folder.
    QByteArray UpdaterLog() const { return ReadAll(folder_ + QStringLiteral("mylog.log")); }
    // A job of two files, the new program and one more, whose restart asks for `entCode`.
    QString WriteTwoFileJob(const QString& entCode) {
        WriteAll(data_.filePath(QStringLiteral("files/extra.dat")), kExtraBytes);
        const QString job = GetTempFolder() + entCode + QStringLiteral(".xml");
        QByteArray xml = "<files>";
        for (const auto& [name, bytes] : {std::pair{QByteArray("portlex.exe"), newBytes_},
                                          std::pair{QByteArray("extra.dat"), kExtraBytes}}) {
            xml += "<basefile><docname>" + name + "</docname><filesize>" +
                   QByteArray::number(bytes.size()) + "</filesize><regtype>0</regtype><crc>" +
                   QByteArray::number(cloud::SignedCrc32(bytes)) + "</crc></basefile>";
        }
        xml += "<other><serverurl>" + cloud_->BaseUrl().toUtf8() + "</serverurl><callparam>" +
               Login(entCode).toUtf8() + "</callparam></other></files>";
        WriteAll(job, xml);
        // Owner-only permissions, as a job the group can write is refused.
        QFile::setPermissions(job, QFile::ReadOwner | QFile::WriteOwner);
        return job;
    }
    QString Login(const QString& entCode) const {
        return LoginText(QStringLiteral("initparam=userid=u|serverurl=") + cloud_->BaseUrl() +
                         QStringLiteral("|entcode=") + entCode);
    }

    const test::XvfbServer* xvfb_ = nullptr;
    xcb_connection_t* display_ = nullptr;
    QTemporaryDir data_, install_;
    std::unique_ptr<cloud::LocalCloud> cloud_;
    QString folder_;
    QByteArray oldBytes_, newBytes_;
};

// The old program, started with a login text, sees it is out of date and leaves the update to the
// updater, which replaces it and restarts it with the same text.
TEST_F(SelfUpdateRoadTest, OutOfDateProgramIsReplacedAndRestartedWithItsLaunchText) {
    // The copied program starts with the build's own version.
    EXPECT_EQ(VersionOf(folder_ + QStringLiteral("portlex")), QStringLiteral(PORTLEX_VERSION));
    Start(QStringLiteral("portlex"), {Login(QStringLiteral("e2e"))}, Environment());

    // On failure this prints the log, the requests and the folder listing to show where the road
    // stopped.
    ASSERT_TRUE(WaitUntil([&] { return CloudSaw("/getAppInfo.jsp?entcode=e2e"); }))
        << "the restarted program never took the launch text's road\n"
        << UpdaterLog().toStdString() << Requests().toStdString()
        << QDir(folder_).entryList().join(u' ').toStdString();
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("portlex")), newBytes_);
    EXPECT_EQ(VersionOf(folder_ + QStringLiteral("portlex")), QStringLiteral(PORTLEX_NEXT_VERSION));
    EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("portlex")).isExecutable());
    int lists = 0;
    for (const cloud::CloudRequest& request : cloud_->Requests())
        lists += request.path.endsWith("getfilesinfo.jsp");
    // Each program fetches the file list once, old before the update and new after it.
    EXPECT_EQ(lists, 2) << "the old program and the new one each compare themselves once";
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("*.xml")}).isEmpty())
        << "the updater deletes the job once read";
    // The download folder goes after the install, possibly after the restart.
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(folder_ + "dwdownloadtmp"); }));
}

TEST_F(SelfUpdateRoadTest, WrongBytesInstallNothingAndKeepTheOldProgram) {
    // The cloud sends wrong bytes for fileupgrade.jsp, so the download's size or CRC check fails.
    cloud_->AddFault({cloud::CloudFault::Kind::WrongBytes, QStringLiteral("fileupgrade.jsp")});
    Start(QStringLiteral("portlex"), {Login(QStringLiteral("bad"))}, Environment());

    // The updater shows the collected error and waits for the user.
    ASSERT_TRUE(WaitUntil([&] {
        // The updater logs the failed download and then waits with its error window open.
        return UpdaterLog().contains(QStringLiteral("下载文件'portlex.exe'失败").toUtf8());
    })) << UpdaterLog().toStdString();
    // Kills the waiting updater and the old program before checking the files.
    for (pid_t pid : ProcessesIn(install_.path())) ::kill(pid, SIGKILL);
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("portlex")), oldBytes_);
    EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("portlex")).isExecutable());
    EXPECT_FALSE(CloudSaw("/getAppInfo.jsp?entcode=bad")) << "nothing was restarted";
    // The failed download is kept in dwdownloadtmp.
    EXPECT_TRUE(QFileInfo::exists(folder_ + "dwdownloadtmp/portlex"))
        << "the download stays for the next run";
}

// Uses the pausing updater build, which writes "paused" and waits before the second job entry; the
// kill lands between the two files.
TEST_F(SelfUpdateRoadTest, KillDuringTheInstallLeavesAProgramThatStarts) {
    // The updater is killed after the program went in and before the second file follows.
    const QString job = WriteTwoFileJob(QStringLiteral("k9"));
    ASSERT_TRUE(QFile::remove(folder_ + QStringLiteral("portlexupgrade")));
    Install(QStringLiteral(PORTLEXUPGRADE_PAUSING_PROGRAM), QStringLiteral("portlexupgrade"));
    const QString marker = folder_ + QStringLiteral("paused");
    Start(QStringLiteral("portlexupgrade"), {job}, Environment());

    // The marker shows the first entry, the program, has been handled.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(marker); })) << UpdaterLog().toStdString();
    for (pid_t pid : ProcessesIn(install_.path())) ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesIn(install_.path()).isEmpty(); }, 10000));
    const QByteArray program = ReadAll(folder_ + QStringLiteral("portlex"));
    // The program file must be either build whole, never a mix.
    EXPECT_TRUE(program == newBytes_ || program == oldBytes_) << "a torn program file";
    // The second file was never installed.
    EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("extra.dat")));

    // Whatever program is left must start and reach the cloud with the launch text.
    Start(QStringLiteral("portlex"), {Login(QStringLiteral("k9"))}, Environment());
    EXPECT_TRUE(WaitUntil([&] { return CloudSaw("/getAppInfo.jsp?entcode=k9"); }))
        << "the program left in the folder does not start";
}

// A good copy of a file lies in the system folder, the temporary folder holds a partial
// download of it, and copying the good one fails (the updater may write no file over 64 KiB):
// the partial file is not installed, and the run ends in an error.
TEST_F(SelfUpdateRoadTest, FailedCopyOfAGoodCachedFileInstallsNothing) {
    QTemporaryDir system;
    test::WriteSettings({QStringLiteral("cloud/host=127.0.0.1:%1").arg(cloud_->port()),
                         QStringLiteral("folders/system_libraries=") + system.path(),
                         QStringLiteral("folders/system_libraries_32=") + system.path()});
    // 200 KiB of patterned bytes, more than the 64 KiB file-size limit set below.
    QByteArray data(200 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 31 % 251);
    WriteAll(system.filePath(QStringLiteral("extra.dat")), data);
    // The first 1000 bytes stand as the partial download in the temporary folder.
    WriteAll(folder_ + QStringLiteral("dwdownloadtmp/extra.dat"), data.left(1000));
    const QString job = GetTempFolder() + QStringLiteral("cached-copy.xml");
    // callparam "hide" carries no login text.
    WriteAll(job, "<files><basefile><docname>extra.dat</docname><filesize>" +
                      QByteArray::number(data.size()) + "</filesize><regtype>0</regtype><crc>" +
                      QByteArray::number(cloud::SignedCrc32(data)) +
                      "</crc></basefile><other><serverurl>" + cloud_->BaseUrl().toUtf8() +
                      "</serverurl><callparam>hide</callparam></other></files>");
    QFile::setPermissions(job, QFile::ReadOwner | QFile::WriteOwner);

    QProcess updater;
    updater.setProcessEnvironment(Environment());
    updater.setWorkingDirectory(folder_);
    // Runs in the child before exec: with SIGXFSZ ignored a write past the limit fails instead of
    // killing the updater, and RLIMIT_FSIZE caps each file it writes at 64 KiB, so copying the 200
    // KiB file fails.
    updater.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    updater.start(folder_ + QStringLiteral("portlexupgrade"), {job});
    ASSERT_TRUE(updater.waitForStarted());
    const QByteArray failed = QStringLiteral("下载文件'extra.dat'失败").toUtf8();
    // Stops when the error is logged or the updater ends; waitForFinished(0) lets QProcess notice
    // an exit without an event loop.
    EXPECT_TRUE(WaitUntil([&] {
        return UpdaterLog().contains(failed) || updater.state() == QProcess::NotRunning ||
               updater.waitForFinished(0);
    })) << UpdaterLog().toStdString();
    EXPECT_TRUE(UpdaterLog().contains(failed)) << UpdaterLog().toStdString();
    // Without a "download to" line the updater used the system copy rather than downloading.
    EXPECT_FALSE(UpdaterLog().contains("download to")) << "the good copy was found";
    EXPECT_EQ(updater.state(), QProcess::Running) << "the window stays with the error";
    updater.kill();
    updater.waitForFinished();
    // Neither the partial file nor the good one was installed.
    EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("extra.dat")));
    EXPECT_TRUE(QFileInfo::exists(folder_ + QStringLiteral("dwdownloadtmp")));
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("portlex")), oldBytes_);
}

// The updater users run has no switch that stops it half way.
TEST_F(SelfUpdateRoadTest, ShippedUpdaterInstallsTheWholeJobWhateverItsEnvironment) {
    // The shipped updater ignores PORTLEXUPGRADE_PAUSE_INSTALL: it writes no marker and installs
    // both files.
    const QString job = WriteTwoFileJob(QStringLiteral("whole"));
    const QString marker = folder_ + QStringLiteral("paused");
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("PORTLEXUPGRADE_PAUSE_INSTALL"), marker);
    Start(QStringLiteral("portlexupgrade"), {job}, env);

    ASSERT_TRUE(WaitUntil([&] { return CloudSaw("/getAppInfo.jsp?entcode=whole"); }))
        << UpdaterLog().toStdString();
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("extra.dat")), kExtraBytes);
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("portlex")), newBytes_);
}

// The main program as versioned installs keep it (a link to its versioned file), or without
// its execute bits: the shipped updater replaces it with a program that starts again; the
// file a link points to stays as it was.
TEST_F(SelfUpdateRoadTest, ShippedUpdaterLeavesAProgramThatStartsWhateverItReplaced) {
    const QString program = folder_ + QStringLiteral("portlex");
    const QString versioned = folder_ + QStringLiteral("portlex-1.0");
    struct Form {
        const char* name;
        const char* entCode;
        std::function<void()> arrange;  // from an executable old program
    };
    // Each form starts from a freshly copied executable old program and then reshapes it.
    const std::vector<Form> forms = {
        {"link to a versioned program", "link",
         [&] {
             QFile::rename(program, versioned);
             // A relative link, so it points inside the install folder.
             QFile::link(QStringLiteral("portlex-1.0"), program);
         }},
        {"file without execute bits", "plain",
         [&] { ::chmod(QFile::encodeName(program).constData(), 0644); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // Clears whatever the previous form left before copying the old program again.
        QFile::remove(program);
        QFile::remove(versioned);
        Install(QStringLiteral(PORTLEX_PROGRAM), QStringLiteral("portlex"));
        form.arrange();
        const QString job = WriteTwoFileJob(QString::fromLatin1(form.entCode));
        Start(QStringLiteral("portlexupgrade"), {job}, Environment());

        const QByteArray started = QByteArray("/getAppInfo.jsp?entcode=") + form.entCode;
        EXPECT_TRUE(WaitUntil([&] { return CloudSaw(started); }))
            << "the new program did not start\n"
            << UpdaterLog().toStdString();
        EXPECT_EQ(ReadAll(program), newBytes_);
        // The program is replaced by a real file, not written through the link.
        EXPECT_FALSE(QFileInfo(program).isSymLink());
        EXPECT_TRUE(QFileInfo(program).isExecutable());
        // The versioned file exists only in the link form.
        if (QFile::exists(versioned)) {
            EXPECT_EQ(ReadAll(versioned), oldBytes_);
        }
        // The next start must not find this one still running.
        for (pid_t pid : ProcessesIn(install_.path())) ::kill(pid, SIGKILL);
        // Waits until every process of the folder is gone.
        EXPECT_TRUE(WaitUntil([&] { return ProcessesIn(install_.path()).isEmpty(); }));
    }
}

}  // namespace
}  // namespace portlex::updater
