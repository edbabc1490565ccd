/*
 * Integration tests that drive the real package updater against a LocalCloud on loopback and check
 * what gets installed and started. The fixture starts the cloud and writes settings whose system
 * drive is a temporary folder and whose allowed hosts hold only the cloud's port. It also resets
 * the updater's shared state and installs the stale program, and its destructor clears that state
 * again. Tests encode parameter text and run it either through AppLauncher, whose host routes the
 * update to AutoRunShell and really starts the program, or directly through
 * TQuorinShell::RunUpgrade. They read the outcome from the request log, the fake message boxes and
 * the program's output.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/local_cloud.h"
#include "shell/launcher/app_launcher.h"
#include "shell/package_update/package_updater_state.h"
#include "shell/package_update/quorin_shell.h"
#include "shell/window/main_window_state.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/other_user.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/package_update/proxy_store.h"
#include "tests/update/update_fixtures.h"
#include "update/lang_strings.h"
#include "update/upgrade_log.h"

// The package updater with its real download forms against the local cloud, with the
// packages the build makes: the demo application in versions 1.0.0.0 (installed) and
// 2.0.0.0 (on the cloud), and the package library "rnvdemo" in versions 2.9.0.0 and 3.0.0.1.
namespace portlex {
namespace {

using cloud::CloudFault;
using cloud::LocalCloud;

const QString kPackages = QStringLiteral(DEMO_PACKAGES);
const QString kOldProgram = QStringLiteral(DEMO_OLD_PROGRAM);

// The list record of a file named `name` with these bytes.
QString RecordOf(const QString& name, const QByteArray& bytes, int regType, bool zip) {
    // zlib crc32 from a zero seed, cast to qint32 so a CRC of 2^31 or more is written negative,
    // the signed form the list parser reads.
    const auto crc =
        qint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
    // Revision 1, time "t" and empty RegName and Guid; the zip flag is 2 for a package and 0
    // otherwise.
    return QStringLiteral("%1|1|%2|t|%3|||%4|%5")
        .arg(name)
        .arg(bytes.size())
        .arg(zip ? 2 : 0)
        .arg(regType)
        .arg(crc);
}

// Lists the file under its bare name as a zip, with size and CRC taken from the bytes at path.
QString Record(const QString& path, int regType) {
    return RecordOf(QFileInfo(path).fileName(), test::ReadAll(path), regType, true);
}

// What the launcher needs, with the real package update and real program starts.
class RealLauncherHost : public AppLauncherHost {
  public:
    int HttpGetStatus(const QString&) override { return 200; }
    void NavigateAppBrowser(const QString&) override {}
    // Runs the real updater through AutoRunShell and passes its result back unchanged.
    QString RunPackageUpdate(const QString& parameters) override {
        return AutoRunShell(parameters);
    }
    bool StartProgram(const QString& program, const QStringList& arguments) override {
        // Counts the message boxes shown before the start, so a test can tell an error came first.
        // ui must be set beforehand since it is dereferenced here.
        shownBeforeStart = int(ui->shown.size());
        QProcess process;
        process.start(program, arguments);
        // A program still running after 20 seconds counts as a failed start and leaves output
        // unset.
        if (!process.waitForFinished(20000)) return false;
        output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode() == 0;
    }
    void QuitApplication() override {}
    void Log(const QString& line) override { logs << line; }

    test::FakeMessageBoxUi* ui = nullptr;
    int shownBeforeStart = -1;
    QString output;
    QStringList logs;
};

class PackageUpdateCloudTest : public test::ProxyTestBase {
  protected:
    // cloudData and drive are declared before cloud, so the data folder exists when the cloud is
    // built from its path.
    PackageUpdateCloudTest() : cloud(cloudData.path()) {
        // The result must be positive; tests then reach the cloud through cloud.port().
        EXPECT_GT(cloud.Start(), 0);
        test::WriteProxyStore(test::ProxyStore::NoKey());
        // The system drive puts the install tree under the temporary drive, and allowed_hosts
        // admits only this cloud's address, which the hostile-server test relies on.
        test::WriteSettings({QStringLiteral("folders/system_drive=") + drive.path(),
                             QStringLiteral("cloud/allowed_hosts=127.0.0.1:%1").arg(cloud.port())});
        // Clears updater state an earlier test may have left; the destructor does the same on the
        // way out.
        ResetPackageUpdater();
        UseChinese = true;
        QDir().mkpath(Folder());
        QDir().mkpath(cloudData.filePath(QStringLiteral("fileman")));
        // The new application package is served in every test; tests add more files under
        // fileman/.
        Serve(kPackages + QStringLiteral("/app-new/portlex-demo-app.zip"));
        EXPECT_TRUE(QFile::copy(kOldProgram, Folder() + QStringLiteral("portlex-demo-app")));
        host.ui = &ui;
    }
    ~PackageUpdateCloudTest() override {
        // Empty settings and a reset updater keep this test's drive, hosts and log path from
        // reaching the next test.
        test::WriteSettings({});
        ResetPackageUpdater();
        UpgradeLogPath.clear();
    }

    // The last folder is the compid DEMO that Params sends.
    QString Folder() const { return drive.path() + QStringLiteral("/TavrelGroup/Tavrel/DEMO/"); }
    QString Program() const { return Folder() + QStringLiteral("portlex-demo-app"); }
    // The package as the cloud serves it.
    QString Serve(const QString& package) {
        const QString served =
            cloudData.filePath(QStringLiteral("fileman/") + QFileInfo(package).fileName());
        // Removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(served);
        EXPECT_TRUE(QFile::copy(package, served)) << package.toStdString();
        return served;
    }
    // Serves `bytes` as `name` (a path below the data folder's "fileman/").
    void ServeAs(const QString& name, const QByteArray& bytes) {
        test::WriteAll(cloudData.filePath(QStringLiteral("fileman/") + name), bytes);
    }
    // serverurl ends in /activex/, which the updater strips to the server root. more is appended
    // after the last record, so it must begin with "&". The whole text is base64 of its Latin-1
    // bytes.
    QString Params(const QStringList& records, const QString& more = QString()) const {
        const QString text = QStringLiteral(
                                 "compid=DEMO&serverurl=http://127.0.0.1:%1/activex/"
                                 "&langid=2&filesinfo=")
                                 .arg(cloud.port()) +
                             records.join(u';') + more;
        return QString::fromLatin1(text.toLatin1().toBase64());
    }
    // Starts the application as the launcher does once its page handed over `params`.
    void Launch(const QString& params) {
        // The program is started with the temporary ini file, whose content the demo program
        // prints.
        MainWindowState state;
        state.LaunchExePath = Program();
        state.LaunchIniPath = iniFile.fileName();
        AppLauncher launcher(state, host);
        // UpgradeParams sits among other cookies; the launcher picks it out, runs the update and
        // then starts the program.
        launcher.OnAppPageLoaded(
            QStringLiteral("http://127.0.0.1:%1/demo/index.jsp").arg(cloud.port()),
            QStringLiteral("a=1; UpgradeParams=") + params);
    }
    int Requests(const char* page) const {
        int count = 0;
        // Matches by path ending, so the page under any folder of the cloud counts.
        for (const cloud::CloudRequest& request : cloud.Requests())
            count += request.path.endsWith(page);
        return count;
    }

    QTemporaryDir cloudData, drive;
    LocalCloud cloud;
    test::FakeMessageBoxUi ui;
    RealLauncherHost host;
    QTemporaryFile iniFile;
};

TEST_F(PackageUpdateCloudTest, StaleProgramIsUpdatedAndTheNewOneStarts) {
    ASSERT_TRUE(iniFile.open());
    // The check for userid=demo below needs this ini content to reach the started program.
    iniFile.write("[conf]\r\nuserid=demo\r\n");
    iniFile.flush();
    Launch(Params({Record(kPackages + QStringLiteral("/app-new/portlex-demo-app.zip"), 4)}));
    // front() is evaluated only when the expectation fails, so an empty list is never read.
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text.toStdString();
    EXPECT_EQ(Requests("/getfilesinfo.jsp"), 1) << "the link test";
    EXPECT_GE(Requests("/fileupgrade.jsp"), 1);
    EXPECT_TRUE(host.output.startsWith(QStringLiteral("portlex-demo-app 2.0.0.0: started with ")))
        << host.output.toStdString();
    EXPECT_TRUE(host.output.contains(QStringLiteral("userid=demo")));
    EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("portlex-demo-app.zip")))
        << "the package is kept beside what it unpacked";

    // Up to date: nothing is fetched again.
    cloud.ClearRequests();
    // Preset to non-empty so the check below proves RunUpgrade cleared it.
    QString result = QStringLiteral("x");
    TQuorinShell().RunUpgrade(
        Params({Record(kPackages + QStringLiteral("/app-new/portlex-demo-app.zip"), 4)}), result);
    EXPECT_EQ(result, QString());
    // The installed package now matches the record's size and CRC, so no download is asked for.
    EXPECT_EQ(Requests("/fileupgrade.jsp"), 0);
}

TEST_F(PackageUpdateCloudTest, CorruptedDownloadInstallsNothingAndTheOldProgramStarts) {
    ASSERT_TRUE(iniFile.open());
    const QByteArray oldProgram = test::ReadAll(Program());
    // Replies of fileupgrade.jsp carry wrong bytes, so the download cannot match the record's CRC.
    cloud.AddFault({CloudFault::Kind::WrongBytes, QStringLiteral("fileupgrade.jsp"), 500, -1});
    Launch(Params({Record(kPackages + QStringLiteral("/app-new/portlex-demo-app.zip"), 4)}));
    ASSERT_EQ(ui.shown.size(), 1u) << "the person is told";
    // 1 means the message was already shown when the program was started.
    EXPECT_EQ(host.shownBeforeStart, 1) << "before the application starts";
    EXPECT_TRUE(ui.shown[0].text.contains(QStringLiteral("portlex-demo-app.zip")))
        << ui.shown[0].text.toStdString();
    // The old program stays byte for byte, and the failed package is not kept.
    EXPECT_EQ(test::ReadAll(Program()), oldProgram);
    EXPECT_TRUE(host.output.startsWith(QStringLiteral("portlex-demo-app 1.0.0.0: started")))
        << host.output.toStdString();
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("portlex-demo-app.zip")));
}

// The application program listed as a plain file or in a package whose archive gives it no
// execute bits, whatever form the installed one has: the new program ends executable and
// starts. A link (as versioned installs keep the program) is replaced by a plain file's copy;
// the file it points to stays as it was.
TEST_F(PackageUpdateCloudTest, ProgramEndsExecutableAndStartsWhateverItReplaced) {
    ASSERT_TRUE(iniFile.open());
    // The same new program is served bare and inside a zip whose entry has no execute bits.
    const QByteArray program =
        test::ReadAll(kPackages + QStringLiteral("/app-new/portlex-demo-app"));
    const QByteArray oldProgram = test::ReadAll(kOldProgram);
    ServeAs(QStringLiteral("portlex-demo-app"), program);
    const QString zip = cloudData.filePath(QStringLiteral("app.zip"));
    ASSERT_TRUE(test::WriteZip(zip, {{QStringLiteral("portlex-demo-app"), program}}));
    ServeAs(QStringLiteral("portlex-demo-app.zip"), test::ReadAll(zip));
    // Both records use RegType 4; only the listed name and the zip flag differ.
    const std::vector<std::pair<const char*, QString>> deliveries = {
        {"plain file", RecordOf(QStringLiteral("portlex-demo-app"), program, 4, false)},
        {"package", RecordOf(QStringLiteral("portlex-demo-app.zip"), test::ReadAll(zip), 4, true)},
    };
    const QString versioned = Folder() + QStringLiteral("portlex-demo-app-1.0");
    const QByteArray native = QFile::encodeName(Program());
    struct Form {
        const char* name;
        std::function<void()> arrange;  // from an executable old program
    };
    // Each form starts from an executable copy of the old program. It is kept, made 0644, renamed
    // to the versioned name with Program() a relative link to it, or removed.
    const std::vector<Form> forms = {
        {"executable file", [] {}},
        {"file without execute bits", [&] { ::chmod(native.constData(), 0644); }},
        {"link to a versioned program",
         [&] {
             QFile::rename(Program(), versioned);
             QFile::link(QStringLiteral("portlex-demo-app-1.0"), Program());
         }},
        {"nothing", [&] { QFile::remove(Program()); }},
    };
    for (const auto& [delivery, record] : deliveries) {
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(delivery) + ", replacing " + form.name);
            // The folder is reset first so no run sees the previous run's install or kept package.
            QFile::remove(Program());
            QFile::remove(versioned);
            QFile::remove(Folder() + QStringLiteral("portlex-demo-app.zip"));
            ASSERT_TRUE(QFile::copy(kOldProgram, Program()));
            form.arrange();
            // Cleared so the checks below see only this run's messages and output.
            ui.shown.clear();
            host.output.clear();
            Launch(Params({record}, QStringLiteral("&islocal=2")));
            EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text.toStdString();
            EXPECT_EQ(test::ReadAll(Program()), program);
            EXPECT_FALSE(QFileInfo(Program()).isSymLink());
            EXPECT_TRUE(QFileInfo(Program()).isExecutable());
            EXPECT_TRUE(host.output.startsWith(QStringLiteral("portlex-demo-app 2.0.0.0: started")))
                << host.output.toStdString();
            // Only the link form leaves this file. Its old bytes show the new program was written
            // as a new file, not through the link.
            if (QFile::exists(versioned)) {
                EXPECT_EQ(test::ReadAll(versioned), oldProgram);
            }
        }
    }
}

// Files listed with a folder part are installed there, and are current on the next run.
TEST_F(PackageUpdateCloudTest, ListedSubFolderIsWhereTheFileGoes) {
    const QByteArray plugin = "plugin, version 2";
    QDir().mkpath(Folder() + QStringLiteral("plugins"));
    test::WriteAll(Folder() + QStringLiteral("plugins/p.so"), "plugin, version 1");
    // Served at fileman/plugins/p.so, the listed name with its folder part.
    ServeAs(QStringLiteral("plugins/p.so"), plugin);
    // The program in "bin/", listed as "bin/portlex-demo-app.zip".
    const QString zip = cloudData.filePath(QStringLiteral("bin.zip"));
    // The entry carries its own bin/ part, and the new program is expected at
    // bin/portlex-demo-app. So entries land under the company folder rather than beside the listed
    // zip.
    ASSERT_TRUE(test::WriteZip(
        zip, {{QStringLiteral("bin/portlex-demo-app"),
               test::ReadAll(kPackages + QStringLiteral("/app-new/portlex-demo-app"))}}));
    QDir().mkpath(Folder() + QStringLiteral("bin"));
    ASSERT_TRUE(QFile::copy(kOldProgram, Folder() + QStringLiteral("bin/portlex-demo-app")));
    ServeAs(QStringLiteral("bin/portlex-demo-app.zip"), test::ReadAll(zip));
    const QString params =
        Params({RecordOf(QStringLiteral("bin/portlex-demo-app.zip"), test::ReadAll(zip), 4, true),
                RecordOf(QStringLiteral("plugins/p.so"), plugin, 0, false)},
               QStringLiteral("&islocal=2"));

    QString result = QStringLiteral("x");
    TQuorinShell().RunUpgrade(params, result);
    EXPECT_EQ(result, QString());
    EXPECT_EQ(test::ReadAll(Folder() + QStringLiteral("plugins/p.so")), plugin);
    // Neither file appears at the top of the folder; each went only to its listed sub-folder.
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("p.so")));
    EXPECT_EQ(test::ReadAll(Folder() + QStringLiteral("bin/portlex-demo-app.zip")),
              test::ReadAll(zip));
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("portlex-demo-app.zip")));
    QProcess started;
    // Started directly with /dev/null as its argument; its output begins with its version.
    started.start(Folder() + QStringLiteral("bin/portlex-demo-app"), {QStringLiteral("/dev/null")});
    ASSERT_TRUE(started.waitForFinished(20000));
    EXPECT_TRUE(started.readAllStandardOutput().startsWith("portlex-demo-app 2.0.0.0"));

    cloud.ClearRequests();
    TQuorinShell().RunUpgrade(params, result);
    EXPECT_EQ(result, QString());
    EXPECT_EQ(Requests("/fileupgrade.jsp"), 0) << "nothing is fetched again";
}

// Hostile server addresses and listed names, with a second server that takes any request:
// nothing reaches it, the run ends with an error and nothing of it is installed.
TEST_F(PackageUpdateCloudTest, HostileServerOrNamesReachNoOtherServer) {
    QTemporaryDir otherData;
    // A second cloud that must never receive a request.
    LocalCloud other(otherData.path());
    ASSERT_GT(other.Start(), 0);
    const QByteArray oldProgram = test::ReadAll(Program());
    const QString cloudHost = QStringLiteral("127.0.0.1:%1").arg(cloud.port());
    const QString otherHost = QStringLiteral("127.0.0.1:%1").arg(other.port());
    const QString app = Record(kPackages + QStringLiteral("/app-new/portlex-demo-app.zip"), 4);
    // Builds the parameter text by hand so any server address and record list can be sent. result
    // starts as "x" and afterwards is empty on success or holds the updater's error text.
    const auto run = [](const QString& server, const QString& records) {
        const QString text = QStringLiteral("compid=DEMO&serverurl=") + server +
                             QStringLiteral("&langid=2&islocal=2&filesinfo=") + records;
        QString result = QStringLiteral("x");
        TQuorinShell().RunUpgrade(QString::fromLatin1(text.toUtf8().toBase64()), result);
        return result;
    };
    // Three addresses: the cloud as user info before "@" with the other host after it, a CRLF that
    // would add a Host header, and a malformed scheme ahead of the other host. Each is refused
    // against allowed_hosts.
    for (const QString& server :
         {QStringLiteral("http://") + cloudHost + u'@' + otherHost + u'/',
          QStringLiteral("http://") + cloudHost + QStringLiteral("\r\nHost: ") + otherHost,
          QStringLiteral("http:/x://") + otherHost + u'/'}) {
        EXPECT_TRUE(run(server, app).startsWith(QStringLiteral("服务器地址不在允许的主机列表中")))
            << server.toStdString();
    }
    // The refused runs did not contact even the allowed cloud.
    EXPECT_TRUE(cloud.Requests().isEmpty());

    // Names that point at another host, split a request line or climb out of the folder, each
    // listed after the valid app record.
    for (const QString& name :
         {u'@' + otherHost + QStringLiteral("/x"), QStringLiteral(":1@") + otherHost + "/x",
          QStringLiteral("//") + otherHost + "/x", QStringLiteral("@other.test/x"),
          QStringLiteral("x\r\ny"), QStringLiteral("../x")}) {
        cloud.ClearRequests();
        // The server without a trailing "/".
        EXPECT_FALSE(
            run(QStringLiteral("http://") + cloudHost, app + u';' + RecordOf(name, "n", 0, false))
                .isEmpty())
            << name.toStdString();
        // A request that does reach the cloud is fileupgrade.jsp, with tmpfilename either the app
        // package or the hostile name as a parameter value, never another path.
        for (const cloud::CloudRequest& r : cloud.Requests()) {
            EXPECT_EQ(r.path, "/jsp/fileupgrade.jsp") << name.toStdString();
            const QByteArray asked = r.Param("tmpfilename");
            EXPECT_TRUE(asked == "portlex-demo-app.zip" || asked == name.toUtf8()) << asked.data();
        }
    }
    EXPECT_TRUE(other.Requests().isEmpty());
    // The app record sharing each list was not installed either, so one bad name stops the whole
    // run.
    EXPECT_EQ(test::ReadAll(Program()), oldProgram);
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("portlex-demo-app.zip")));

    // The app record alone succeeds and replaces the program, so the refusals came only from the
    // hostile parts.
    EXPECT_EQ(run(QStringLiteral("http://") + cloudHost, app), QString());
    EXPECT_NE(test::ReadAll(Program()), oldProgram);
    EXPECT_TRUE(other.Requests().isEmpty());
}

TEST_F(PackageUpdateCloudTest, OldPackageLibraryIsFetchedAndCalled) {
    const QString package = Serve(kPackages + QStringLiteral("/library-old/rnvdemo.zip"));
    // RegType 5 marks the package library.
    const QString params = Params({Record(package, 5)});
    QString result = QStringLiteral("x");
    TQuorinShell().RunUpgrade(params, result);
    EXPECT_EQ(result, QString());
    EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("rnvdemo.so")));
    // The library's export writes its parameter text to UpgradeRNV.params, so matching the base64
    // text shows it was called with the parameters unchanged.
    EXPECT_EQ(test::ReadAll(Folder() + QStringLiteral("UpgradeRNV.params")), params.toLatin1())
        << "the export was called with the parameter text";
}

TEST_F(PackageUpdateCloudTest, NewPackageLibraryLeavesTheUpdateToTheProgram) {
    const QString library = Serve(kPackages + QStringLiteral("/library-new/rnvdemo.zip"));
    const QString app = kPackages + QStringLiteral("/app-new/portlex-demo-app.zip");
    QString result = QStringLiteral("x");
    TQuorinShell().RunUpgrade(Params({Record(library, 5), Record(app, 4)}), result);
    EXPECT_EQ(result, QString());
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("UpgradeRNV.params")))
        << "a library of 3.0.0.1 is not called";
    // The program's version output is the only evidence the application was updated.
    QProcess process;
    process.start(Program(), {QStringLiteral("/dev/null")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("portlex-demo-app 2.0.0.0"))
        << "the program's own road brought the application up to date";
}

// The whole road under a umask of 002, as a user other than root whose group others share
// ("nobody"): the package library that the update fetched, unpacked and installed is loaded and
// called. A folder on the way that this group may write is still refused.
TEST_F(PackageUpdateCloudTest, LibraryInstalledUnderAGroupUmaskIsLoaded) {
    test::UserIds user;
    // Skipped unless running as root with a user nobody to switch to.
    if (::geteuid() != 0 || !test::FindUser("nobody", user))
        GTEST_SKIP() << "needs root and the user nobody";
    const QString params =
        Params({Record(Serve(kPackages + QStringLiteral("/library-old/rnvdemo.zip")), 5)});
    const QString drivePath = drive.path();
    const QString home = drivePath + QStringLiteral("/home");
    const QString cloudHost = QStringLiteral("127.0.0.1:%1").arg(cloud.port());
    // Removing the company tree makes the run as the other user create every folder on the way.
    ASSERT_TRUE(QDir(drivePath + QStringLiteral("/TavrelGroup")).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(home));
    // The drive root is handed to the user and the home closed to everyone else.
    ASSERT_TRUE(test::GiveTo(drivePath, user, 0755));
    ASSERT_TRUE(test::GiveTo(home, user, 0700));
    // The settings of the user's own session.
    const QString config = home + QStringLiteral("/config/portlex");
    ASSERT_TRUE(QDir().mkpath(config));
    // The run as the user reads these settings from its own config home, so the drive and allowed
    // host are repeated there.
    test::WriteAll(config + QStringLiteral("/portlex.conf"),
                   "[folders]\nsystem_drive=" + QFile::encodeName(drivePath) +
                       "\n[cloud]\nallowed_hosts=" + cloudHost.toLatin1() + "\n");
    for (const QString& path : {home + QStringLiteral("/config"), config})
        ASSERT_TRUE(test::GiveTo(path, user, 0700));
    ASSERT_TRUE(test::GiveTo(config + QStringLiteral("/portlex.conf"), user, 0600));
    // The user runs a copy in its home: the build folder may be closed to other users.
    const QString childProgram = home + QStringLiteral("/package_update_child");
    ASSERT_TRUE(QFile::copy(QStringLiteral(PACKAGE_UPDATE_CHILD), childProgram));
    ASSERT_TRUE(test::GiveTo(childProgram, user, 0755));
    const auto run = [&] {
        // Inside RunAsUser with umask 002, the lambda builds a minimal environment and sends
        // stdout to result.txt. It then execs the copied program with the parameter text as its
        // only argument.
        return test::RunAsUser(user, 002, [&] {
            const QByteArray own = QFile::encodeName(home);
            const QByteArray program = QFile::encodeName(childProgram);
            const QByteArray argument = params.toLatin1();
            const QList<QByteArray> environment = {"HOME=" + own,
                                                   "XDG_CONFIG_HOME=" + own + "/config",
                                                   "XDG_DATA_HOME=" + own + "/data",
                                                   "XDG_CACHE_HOME=" + own + "/cache",
                                                   "XDG_RUNTIME_DIR=" + own + "/runtime",
                                                   "QT_QPA_PLATFORM=offscreen"};
            ::mkdir((own + "/runtime").constData(), 0700);
            const int output =
                ::open((own + "/result.txt").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // 124 and 125 mark a failed redirect or execve, kept apart from the program's own 0
            // and 1.
            if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0) return 124;
            std::vector<char*> env;
            for (const QByteArray& item : environment)
                env.push_back(const_cast<char*>(item.data()));
            env.push_back(nullptr);
            char* const argv[] = {const_cast<char*>(program.data()),
                                  const_cast<char*>(argument.data()), nullptr};
            ::execve(program.constData(), argv, env.data());
            return 125;
        });
    };
    const auto result = [&] {
        return QString::fromUtf8(test::ReadAll(home + QStringLiteral("/result.txt")));
    };
    // result.txt, printed on failure, holds the program's output.
    EXPECT_EQ(run(), 0) << result().toStdString();
    // Each folder made on the way and the library belong to the user with no group or other write
    // bits, though umask 002 alone would leave group write.
    for (const QString& path : {drivePath + QStringLiteral("/TavrelGroup"), Folder(),
                                Folder() + QStringLiteral("rnvdemo.so")}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        EXPECT_EQ(info.st_uid, user.uid) << path.toStdString();
        EXPECT_EQ(info.st_mode & 022, 0u) << path.toStdString();
    }

    // Removed so the next run shows whether the library is called again.
    QFile::remove(Folder() + QStringLiteral("UpgradeRNV.params"));
    // Making the company folder group-writable must make the run refuse: exit 1, a refusal
    // message, and no call of the library.
    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0775), 0);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(result().contains(QStringLiteral("可被其他用户写入"))) << result().toStdString();
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("UpgradeRNV.params")));
}

}  // namespace
}  // namespace portlex
