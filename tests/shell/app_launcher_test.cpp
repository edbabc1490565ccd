/*
 * Tests the launcher path from a launch text to a started program. Address helpers cut page
 * addresses back to a server URL and confine program paths to the configured program folder.
 * LaunchIni turns settings into INI bytes and a private file. AppLauncher probes allowed hosts,
 * writes the INI, navigates the app browser, waits for an UpgradeParams cookie, runs the package
 * update and starts the program. FakeLauncherHost records every host call and lets a test make
 * probes fail, updates return an error text or starts fail. The fixture sets a program folder, one
 * allowed host and a 1 ms cookie timeout before each test and clears them after.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include "foundation/error.h"
#include "foundation/short_string_cipher.h"
#include "platform/code_page.h"
#include "shell/launcher/app_address.h"
#include "shell/launcher/app_launcher.h"
#include "shell/launcher/launch_ini.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/test_environment.h"

namespace portlex {
namespace {

// Only lowercase index or main .jsp pages, with an optional suffix or query, are cut back to their
// folder: "Index.JSP" stays whole, so the match is case-sensitive, and a trailing slash is kept as
// it is.
TEST(AppAddressTest, ServerUrlCuts) {
    struct Case {
        const char* page;
        const char* server;
    } cases[] = {{"x/app/index.jsp?x=1", "x/app"},
                 {"x/app/main.jsp", "x/app"},
                 {"x/app/", "x/app/"},
                 {"http://h/a/index_zh-cn.jsp", "http://h/a"},
                 {"http://h/a/Index.JSP", "http://h/a/Index.JSP"}};
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationServerUrl(QString::fromUtf8(c.page)), QString::fromUtf8(c.server))
            << c.page;
    EXPECT_EQ(CutLastUrlSegment(QStringLiteral("a/b/c")), QStringLiteral("a/b"));
    // With no slash left to cut at, the result is a null QString rather than the input.
    EXPECT_EQ(CutLastUrlSegment(QStringLiteral("abc")), QString());
}

TEST(AppAddressTest, ProgramMustLieInsideTheApplicationFolders) {
    QTemporaryDir dir;
    const QString programs = dir.filePath(QStringLiteral("programs"));
    QDir().mkpath(programs + QStringLiteral("/Tavrel"));
    QFile(programs + QStringLiteral("/Tavrel/app.exe")).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("outside"))).open(QIODevice::WriteOnly);
    // A symbolic link inside the program folder that points at a file outside it.
    QFile::link(dir.filePath(QStringLiteral("outside")), programs + QStringLiteral("/link"));
    test::WriteSettings({QStringLiteral("folders/program_files=") + programs});

    EXPECT_EQ(ResolveLaunchExePath(QStringLiteral("%programfiles%\\Tavrel\\app.exe")),
              programs + QStringLiteral("/Tavrel/app.exe"));
    // Refused in turn: climbing out with "..", following the link outside, a missing file, an
    // absolute path with no placeholder, and an uppercase placeholder, so the placeholder match is
    // case-sensitive.
    for (const char* refused :
         {"%programfiles%\\..\\outside", "%programfiles%\\link",
          "%programfiles%\\Tavrel\\missing.exe", "/bin/sh", "%PROGRAMFILES%\\Tavrel\\app.exe"})
        EXPECT_EQ(ResolveLaunchExePath(QString::fromUtf8(refused)), QString()) << refused;
    // Clears the settings so no later test sees this program folder.
    test::WriteSettings({});
}

// Content writes a [conf] header, then keys in the order Set got them, each line ending in CRLF.
// Values are in the legacy code page, and the CR and LF of "a\r\nb" each become a space, giving "a
// b".
TEST(LaunchIniTest, ContentInOrderInTheLegacyCodePage) {
    LaunchIni ini;
    ini.Set(QStringLiteral("serverurl"), QStringLiteral("http://h/app"));
    ini.Set(QStringLiteral("userid"), QStringLiteral("张三"));
    ini.Set(QStringLiteral("otherparam"), QStringLiteral("a\r\nb"));
    EXPECT_EQ(ini.Content(),
              QByteArray("[conf]\r\nserverurl=http://h/app\r\nuserid=\xD5\xC5\xC8\xFD"
                         "\r\notherparam=a  b\r\n"));
    // WriteNewFile names the file "~" plus eight uppercase hex digits and ".tmp", and the mode
    // check expects owner read and write only.
    const QString path = ini.WriteNewFile();
    EXPECT_TRUE(QFileInfo(path).fileName().contains(
        QRegularExpression(QStringLiteral("^~[0-9A-F]{8}\\.tmp$"))));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Probes of an address containing "down" throw Error, those containing "404" answer 404, and all
// others answer 200.
class FakeLauncherHost : public AppLauncherHost {
  public:
    int HttpGetStatus(const QString& address) override {
        probes << address;
        if (address.contains(QLatin1String("down"))) throw Error(QStringLiteral("refused"));
        return address.contains(QLatin1String("404")) ? 404 : 200;
    }
    void NavigateAppBrowser(const QString& address) override { navigations << address; }
    QString RunPackageUpdate(const QString& parameters) override {
        updates << parameters;
        return updateError;
    }
    bool StartProgram(const QString& program, const QStringList& arguments) override {
        started << program + u' ' + arguments.join(u' ');
        return startSucceeds;
    }
    void QuitApplication() override {
        ++quits;
        // onQuit lets a test stop its own event loop when the launcher ends the application.
        if (onQuit) onQuit();
    }
    void Log(const QString& line) override { logs << line; }

    std::function<void()> onQuit;
    QStringList probes, navigations, updates, started, logs;
    QString updateError;
    bool startSucceeds = true;
    int quits = 0;
};

class AppLauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QDir().mkpath(programs.path() + QStringLiteral("/Tavrel"));
        QFile(exe).open(QIODevice::WriteOnly);
        test::WriteSettings({QStringLiteral("folders/program_files=") + programs.path(),
                             QStringLiteral("cloud/allowed_hosts=app.test"),
                             QStringLiteral("launcher/cookie_timeout_ms=1")});
        // Every test in this fixture starts with StartedByPage set.
        state.StartedByPage = true;
    }
    void TearDown() override { test::WriteSettings({}); }

    // Builds a launch text for the program in the fixture's folder with user "u1", password "pw"
    // and entcode "e"; only the app URL and the optional extra text change.
    LaunchText Text(const QString& appUrl, const QString& other = QString()) {
        return LaunchText::Build(QStringLiteral("%programfiles%\\Tavrel\\app.exe"), appUrl,
                                 QStringLiteral("u1"), QStringLiteral("pw"), QStringLiteral("e"),
                                 other);
    }

    QTemporaryDir programs;
    const QString exe = programs.path() + QStringLiteral("/Tavrel/app.exe");
    MainWindowState state;
    FakeLauncherHost host;
    test::FakeMessageBoxUi ui;
};

// ProbeUrl splits the text at "|", probes the allowed addresses in order and returns the first
// that answers 200, so a success on "a" means "b" is never asked.
TEST_F(AppLauncherTest, ProbeAsksOnlyAllowedHostsInOrder) {
    AppLauncher launcher(state, host);
    EXPECT_EQ(launcher.ProbeUrl(QStringLiteral("http://app.test/a|http://app.test/b")),
              QStringLiteral("http://app.test/a"));
    EXPECT_EQ(host.probes, QStringList{QStringLiteral("http://app.test/a")});

    host.probes.clear();
    QStringList refused;
    EXPECT_EQ(launcher.ProbeUrl(QStringLiteral("http://evil.test/a|http://app.test:1@evil.test/b"),
                                &refused),
              QString());
    EXPECT_TRUE(host.probes.isEmpty()) << "a refused host is never contacted";
    EXPECT_EQ(refused.size(), 2);
    // A refused address is skipped and the next allowed one is probed.
    EXPECT_EQ(launcher.ProbeUrl(QStringLiteral("http://evil.test/a|http://app.test/b")),
              QStringLiteral("http://app.test/b"));
    EXPECT_EQ(host.probes, QStringList{QStringLiteral("http://app.test/b")});

    // A launch whose addresses are all refused says so and ends.
    launcher.CallAppByRefAddr(Text(QStringLiteral("http://evil.test/a|http://evil.test/b")), 1);
    // The refused hosts end the application once and one message names them.
    EXPECT_EQ(host.quits, 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(ui.shown[0].text.contains(QStringLiteral("evil.test")));
}

TEST_F(AppLauncherTest, LaunchWritesTheIniAndStartsTheProgramOnTheCookie) {
    AppLauncher launcher(state, host);
    launcher.CallAppByRefAddr(Text(QStringLiteral("http://app.test/a/index.jsp")), 12);
    ASSERT_EQ(host.navigations, QStringList{QStringLiteral("http://app.test/a/index.jsp")});
    const QString iniPath = state.LaunchIniPath;
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    // The encrypted password is read as the 32 characters after "userpass=", which is 9 characters
    // long, and must decrypt back to "pw".
    const QByteArray password = ini.mid(ini.indexOf("userpass=") + 9, 32);
    EXPECT_EQ(DecryptShortString(QString::fromLatin1(password)), QByteArray("pw"));
    EXPECT_EQ(ini,
              "[conf]\r\nserverurl=http://app.test/a\r\nlangid=1\r\ninbrowser=2\r\n"
              "quorinappid=12\r\nuserid=u1\r\nuserpass=" +
                  password + "\r\nentcode=e\r\n");

    // A cookie without UpgradeParams keeps the launcher waiting.
    launcher.OnAppPageLoaded(QStringLiteral("http://app.test/a/index.jsp"), QStringLiteral("x=1"));
    EXPECT_TRUE(host.started.isEmpty()) << "no update parameters yet";
    // With "UpgradeParams=QUJD" the update runs with "QUJD", then the program starts with the INI
    // path as its only argument and the application quits once.
    launcher.OnAppPageLoaded(QStringLiteral("http://app.test/a/index.jsp"),
                             QStringLiteral("a=1; UpgradeParams=QUJD; b=2"));
    EXPECT_EQ(host.updates, QStringList{QStringLiteral("QUJD")});
    EXPECT_EQ(host.started, QStringList{exe + u' ' + iniPath});
    EXPECT_EQ(host.quits, 1);
    // Once the program has started, further page loads are ignored.
    launcher.OnAppPageLoaded(QStringLiteral("http://app.test/a/index.jsp"),
                             QStringLiteral("UpgradeParams=QUJD"));
    EXPECT_EQ(host.started.size(), 1) << "later completions start nothing";
}

TEST_F(AppLauncherTest, FailedUpdateIsLoggedAndShownAndTheApplicationStillStarts) {
    AppLauncher launcher(state, host);
    // The update error ends in CRLF, which the log line drops but the message keeps.
    host.updateError = QStringLiteral("下载文件'a.zip'失败\r\n");
    launcher.CallAppByRefAddr(Text(QStringLiteral("http://app.test/a/index.jsp")), 3);
    launcher.OnAppPageLoaded(QStringLiteral("http://app.test/a/index.jsp"),
                             QStringLiteral("UpgradeParams=QUJD"));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, host.updateError);
    EXPECT_TRUE(host.logs.contains(QStringLiteral("应用程序包更新出错：下载文件'a.zip'失败")))
        << host.logs.join(u'\n').toStdString();
    // The update error must be logged on the line right after the fixed log line the test looks
    // up.
    EXPECT_EQ(host.logs.indexOf(QStringLiteral("结束AutoRunShell")) + 1,
              host.logs.indexOf(QStringLiteral("应用程序包更新出错：下载文件'a.zip'失败")));
    EXPECT_EQ(host.started.size(), 1) << "the old application is whole and starts";
}

// With local packages, the update is skipped, the start is still tried once, and its failure shows
// a message naming the program path.
TEST_F(AppLauncherTest, LocalPackagesSkipTheUpdateAndFailedStartsAreReported) {
    state.UseLocalPackages = true;
    AppLauncher launcher(state, host);
    host.startSucceeds = false;
    launcher.CallAppByRefAddr(Text(QStringLiteral("http://app.test/a/")), 1);
    launcher.OnAppPageLoaded(QStringLiteral("http://app.test/a/"),
                             QStringLiteral("UpgradeParams=X"));
    EXPECT_TRUE(host.updates.isEmpty());
    ASSERT_EQ(host.started.size(), 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(ui.shown[0].text.contains(exe));
}

TEST_F(AppLauncherTest, UnreachableOrForeignPagesEndTheLaunch) {
    AppLauncher launcher(state, host);
    // A 404 probe ends the launch before any INI path is stored.
    launcher.CallAppByRefAddr(Text(QStringLiteral("http://app.test/404")), 1);
    EXPECT_EQ(host.quits, 1);
    EXPECT_TRUE(state.LaunchIniPath.isEmpty()) << "no half-written INI file";
    // A host outside allowed_hosts ends the launch without navigating.
    launcher.CallAppByRefAddr(Text(QStringLiteral("http://evil.test/a")), 1);
    EXPECT_EQ(host.quits, 2);
    EXPECT_TRUE(host.navigations.isEmpty());

    AppLauncher other(state, host);
    other.CallAppByRefAddr(Text(QStringLiteral("http://app.test/a")), 1);
    // The page loaded from evil.test is not the launched host, so its cookie starts nothing.
    other.OnAppPageLoaded(QStringLiteral("http://evil.test/"), QStringLiteral("UpgradeParams=X"));
    EXPECT_TRUE(host.started.isEmpty()) << "cookies of other hosts are not taken";
}

// A 17-character password is refused with an Error whose text must not contain it.
TEST_F(AppLauncherTest, TooLongPasswordIsReportedWithoutShowingIt) {
    AppLauncher launcher(state, host);
    const LaunchText text =
        LaunchText::Build(QString(), QStringLiteral("http://app.test/a"), QStringLiteral("u"),
                          QStringLiteral("0123456789abcdefg"), QString(), QString());
    try {
        launcher.CallAppByRefAddr(text, 1);
        FAIL() << "expected an error";
    } catch (const Error& error) {
        EXPECT_FALSE(error.text().contains(QStringLiteral("0123456789abcdefg")));
    }
}

TEST_F(AppLauncherTest, WaitingForACookieThatNeverComesEnds) {
    AppLauncher launcher(state, host);
    QEventLoop loop;
    // Stopping the loop from QuitApplication keeps the test from hanging once the 1 ms cookie wait
    // runs out.
    host.onQuit = [&loop] { loop.quit(); };
    launcher.CallAppByRefAddr(Text(QStringLiteral("http://app.test/a")), 1);
    loop.exec();
    EXPECT_EQ(host.quits, 1);
}

// The value is found among "; "-separated pairs, an empty value gives a null QString, and the name
// match is case-sensitive.
TEST(UpgradeParamsTest, FromCookie) {
    EXPECT_EQ(UpgradeParamsFromCookie(QStringLiteral("a=1; UpgradeParams=QUJD; b=2")),
              QStringLiteral("QUJD"));
    EXPECT_EQ(UpgradeParamsFromCookie(QStringLiteral("UpgradeParams=")), QString());
    EXPECT_EQ(UpgradeParamsFromCookie(QStringLiteral("upgradeparams=x")), QString());
}

}  // namespace
}  // namespace portlex
