/*
 * Drives the main window's start routes through fake browsers against a local cloud on loopback,
 * checking which pages load, which cloud requests arrive and what the business application is
 * started with. SetUp serves an application description and page from the cloud's data folder,
 * installs a shell script as the application that records its first argument, and points the
 * settings at the cloud and the program folder. Each test builds a window with Start, whose start
 * routine runs ShellRoads, then inspects the fake browsers, the cloud's request log and the shown
 * message boxes. Quits that ShellRoads requests are counted through a hook, so QuitRequested can
 * also wait for one that comes after Start returns.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include "cloud/local_cloud.h"
#include "foundation/short_string_cipher.h"
#include "foundation/sys_vars.h"
#include "shell/start/shell_roads.h"
#include "shell/window/main_window.h"
#include "tests/common/fake_browser.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

using test::ReadAll;
using test::WriteAll;

QString LoginText(const QString& pairs) {
    return QStringLiteral("portlex://login/?") +
           QString::fromLatin1(pairs.toUtf8().toBase64().toBase64());
}

// The main window's roads over fake browsers, against the local cloud on a loopback port.
class ShellRoadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The cloud serves files from data_, so the apps/e.json and www/app/index.jsp written
        // below are what it answers with.
        cloud_ = std::make_unique<cloud::LocalCloud>(data_.path());
        // Start returns the port it listens on; a port of 0 or less fails the test before anything
        // else runs.
        const int port = cloud_->Start();
        ASSERT_GT(port, 0);
        host_ = QStringLiteral("127.0.0.1:%1").arg(port);
        // The business application: a program that writes down what it was given.
        const QString app = programs_.path() + QStringLiteral("/Tavrel/app");
        // The script writes its first argument verbatim into a file named after its own path plus
        // ".args", so a test can read what the shell passed it.
        WriteAll(app, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.args\"\n");
        // Owner read, write and execute, so the shell can run the script as a program.
        QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The description names the executable with a %programfiles% placeholder and backslashes,
        // which the folders/program_files setting below resolves to programs_. busisysurl is the
        // cloud's own page, and appid 12 is what the ini later carries as quorinappid.
        WriteAll(data_.path() + QStringLiteral("/apps/e.json"),
                 R"({"exepath":"%programfiles%\\Tavrel\\app","busisysurl":")" +
                     cloud_->BaseUrl().toUtf8() + R"(app/index.jsp","appid":"12"})");
        WriteAll(data_.path() + QStringLiteral("/www/app/index.jsp"), "<html></html>");
        // Settings are written fresh for each test, and TearDown writes an empty set so later
        // tests start from none.
        test::WriteSettings({QStringLiteral("cloud/host=") + host_,
                             QStringLiteral("folders/program_files=") + programs_.path()});
    }
    void TearDown() override {
        cloud_->Stop();
        test::WriteSettings({});
    }

    // Creates the window and runs its first show.
    std::unique_ptr<TEmWeb_Form> Start(const QStringList& arguments) {
        // The form takes ownership of the host; browsers_ keeps a raw pointer that is valid only
        // while the returned form lives, and the next Start replaces it.
        auto browsers = std::make_unique<test::FakeBrowserHost>();
        browsers_ = browsers.get();
        MainWindowSetup setup;
        setup.programFolder = folder_.path() + u'/';
        setup.browsers = std::move(browsers);
        // The start routine hands the form to the fixture's ShellRoads, whose quit hook feeds
        // quits_ and QuitRequested.
        setup.startRoutine = [this](TEmWeb_Form& form) { roads_.RunStartRoutine(form); };
        auto form = std::make_unique<TEmWeb_Form>(LaunchArgs(arguments), std::move(setup));
        form->Present();
        // Runs the events posted during the first show, so routes that navigate or send requests
        // at once have done so when Start returns.
        QCoreApplication::processEvents();
        return form;
    }
    // Looks the name up in the latest window's host and assumes a browser of that name exists.
    test::FakeBrowser& Browser(const char* name) { return *browsers_->Named(QLatin1String(name)); }
    // Runs posted events until the program is asked to end; false when it never is.
    bool QuitRequested() {
        // A quit that already happened, for instance during Start's event processing, counts at
        // once; waiting for another would only run into the timeout.
        if (quits_ > 0) return true;
        QEventLoop loop;
        quitLoop_ = &loop;
        // After ten seconds the loop ends with 1, which reads as no quit; the hook's quit() ends
        // it with 0.
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
        const bool quit = loop.exec() == 0;
        // Cleared so a later hook call does not touch a loop that no longer exists.
        quitLoop_ = nullptr;
        return quit;
    }
    // The content of a file that another process is about to write.
    static QByteArray WaitForFile(const QString& path) {
        // The parent folder is watched because the file may not exist yet; each change re-reads
        // the file and stops once it has content.
        QFileSystemWatcher watcher({QFileInfo(path).absolutePath()});
        QEventLoop loop;
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
            if (!ReadAll(path).isEmpty()) loop.quit();
        });
        // Gives up after ten seconds and returns whatever the file then holds, possibly nothing.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // Checked before waiting, so a write that already finished does not leave the loop waiting
        // for a change that never comes.
        if (ReadAll(path).isEmpty()) loop.exec();
        return ReadAll(path);
    }
    QStringList CloudPaths() const {
        QStringList paths;
        // Each request reads as path, "?", query, e.g. "/getAppInfo.jsp?entcode=e"; a request
        // without a query still ends in "?".
        for (const cloud::CloudRequest& request : cloud_->Requests())
            paths << QString::fromUtf8(request.path + '?' + request.query);
        return paths;
    }

    // data_ holds the cloud's served files, programs_ stands for the program files folder holding
    // Tavrel/app, and folder_ is the window's program folder.
    QTemporaryDir data_, programs_, folder_;
    std::unique_ptr<cloud::LocalCloud> cloud_;
    QString host_;
    // Counts calls of the quit hook; QuitRequested treats any count above zero as a quit.
    int quits_ = 0;
    // Non-null only while QuitRequested runs its loop.
    QEventLoop* quitLoop_ = nullptr;
    // quits_ and quitLoop_ are declared above, so they are initialized before the hooks built by
    // QuitHooks can run.
    ShellRoads roads_{QuitHooks()};

    ShellRoadHooks QuitHooks() {
        ShellRoadHooks hooks;
        hooks.quitApplication = [this] {
            ++quits_;
            if (quitLoop_ != nullptr) quitLoop_->quit();
        };
        return hooks;
    }
    // Points into the host owned by the current form.
    test::FakeBrowserHost* browsers_ = nullptr;
    test::FakeMessageBoxUi boxes_;
};

// A start without arguments and a message start each navigate the login browser "rnvweb" exactly
// once; the message start goes to CloudLogon.do and leaves ServerUrl empty.
TEST_F(ShellRoadsTest, PlainAndMessageStartsLoadTheLoginPage) {
    auto form = Start({});
    ASSERT_EQ(Browser("rnvweb").navigated.size(), 1u);
    EXPECT_EQ(Browser("rnvweb").navigated[0],
              QStringLiteral("http://%1/cloud/openlogin.jsp?showmode=3&clienttype=QUORIN-PC"
                             "&localversion=1.0.0.1")
                  .arg(host_));
    // Destroys the first window before the message start builds its own.
    form.reset();

    auto message = Start({QStringLiteral("portlex://message/?initparam=userid=u|appid=3")});
    ASSERT_EQ(Browser("rnvweb").navigated.size(), 1u);
    EXPECT_TRUE(Browser("rnvweb").navigated[0].startsWith(
        QStringLiteral("http://%1/CloudLogon.do?flag=1").arg(host_)));
    EXPECT_TRUE(ServerUrl.isEmpty());
}

TEST_F(ShellRoadsTest, LoginStartLaunchesTheApplicationWithItsIniFile) {
    const QString serverUrl = cloud_->BaseUrl();  // ends with "/"
    auto form = Start({LoginText(QStringLiteral("initparam=userid=张三|userpass=pw|serverurl=") +
                                 serverUrl + QStringLiteral("|entcode=e|otherparam=doc=1"))});
    EXPECT_EQ(ServerUrl, serverUrl);
    // A login start with an entcode asks getAppInfo.jsp for that company, then opens the business
    // page in "web2" and leaves the login browser untouched.
    EXPECT_TRUE(CloudPaths().contains(QStringLiteral("/getAppInfo.jsp?entcode=e")));
    ASSERT_EQ(Browser("web2").navigated.size(), 1u);
    EXPECT_TRUE(Browser("rnvweb").navigated.empty());

    // Completing the page with these cookies lets the route launch the script and then ask to
    // quit.
    Browser("web2").PageCompletes(QStringLiteral("JSESSIONID=1; UpgradeParams=QUJD"));
    ASSERT_TRUE(QuitRequested()) << "the page start ends once the application runs";

    const QString given =
        QString::fromUtf8(WaitForFile(programs_.path() + QStringLiteral("/Tavrel/app.args")));
    ASSERT_FALSE(given.isEmpty());
    const QByteArray ini = ReadAll(given);
    // Nine is the length of "userpass="; the next 32 characters are the enciphered password, which
    // must decipher back to "pw".
    const QByteArray password = ini.mid(ini.indexOf("userpass=") + 9, 32);
    EXPECT_EQ(DecryptShortString(QString::fromLatin1(password)), QByteArray("pw"));
    // The ini uses CRLF line ends under [conf]; serverurl is busisysurl without its last segment,
    // so ".../app/index.jsp" becomes ".../app", and otherparam keeps "doc=1" with its own "=". The
    // user id is compared with fixed bytes, not the UTF-8 of the given name.
    EXPECT_EQ(ini, "[conf]\r\nserverurl=" + cloud_->BaseUrl().toUtf8() +
                       "app\r\nlangid=1\r\ninbrowser=2\r\nquorinappid=12\r\nuserid=\xD5\xC5\xC8\xFD"
                       "\r\nuserpass=" +
                       password + "\r\nentcode=e\r\notherparam=doc=1\r\n");
}

TEST_F(ShellRoadsTest, InformationRequestsReachTheCloud) {
    // A negative appid with entcode and serverurl must reach getAppInfo_old.jsp; an appid alone
    // must reach the openapi getapp action with a fixed token.
    struct Case {
        QString pairs;
        QString request;
    } cases[] = {
        {QStringLiteral("initparam=appid=-3|entcode=e|serverurl=") + cloud_->BaseUrl(),
         QStringLiteral("/getAppInfo_old.jsp?entcode=e")},
        {QStringLiteral("initparam=appid=4"),
         QStringLiteral("/openapi/com?action=getapp&appid=4&format=json"
                        "&token=7E0C2F94D6A8E3F07C5B9D2E4F6A8C1E")},
    };
    for (const Case& c : cases) {
        // Cleared so a request left by an earlier case cannot satisfy the current one.
        cloud_->ClearRequests();
        auto form = Start({LoginText(c.pairs)});
        EXPECT_TRUE(CloudPaths().contains(c.request)) << CloudPaths().join(u' ').toStdString();
    }
}

// A loopback port that nothing listens on.
int ClosedPort() {
    // A cloud is started only to obtain a free loopback port and stopped at once, so a connection
    // to that port is refused.
    QTemporaryDir data;
    cloud::LocalCloud gone(data.path());
    const int port = gone.Start();
    gone.Stop();
    return port;
}

TEST_F(ShellRoadsTest, ProbeFallsBackWhenTheFirstServerIsDown) {
    const QByteArray down =
        QStringLiteral("http://127.0.0.1:%1/app/index.jsp").arg(ClosedPort()).toUtf8();
    // busisysurl lists two addresses separated by '|', the first on a closed port and the second
    // on the running cloud; the route must probe and open the second.
    WriteAll(data_.path() + QStringLiteral("/apps/e.json"),
             R"({"exepath":"%programfiles%\Tavrel\app","busisysurl":")" + down + '|' +
                 cloud_->BaseUrl().toUtf8() + R"(app/index.jsp","appid":"12"})");
    auto form = Start({LoginText(QStringLiteral("initparam=userid=u|serverurl=") +
                                 cloud_->BaseUrl() + QStringLiteral("|entcode=e"))});
    // The extra output shows how many boxes appeared when no navigation happened.
    ASSERT_EQ(Browser("web2").navigated.size(), 1u) << "boxes: " << boxes_.shown.size();
    EXPECT_EQ(Browser("web2").navigated[0], cloud_->BaseUrl() + QStringLiteral("app/index.jsp"));
}

TEST_F(ShellRoadsTest, AnInvisibleStartThatFailsOnTheNetworkSaysWhyAndEnds) {
    const QString down = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
    // appid 5 with serverurl on a closed port: the route must show exactly one box naming the
    // connection error and request a quit.
    auto form = Start({LoginText(QStringLiteral("initparam=appid=5|entcode=e|serverurl=") + down)});
    EXPECT_TRUE(QuitRequested()) << "the invisible process must not linger holding the lock";
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.contains(QStringLiteral("Connection refused")))
        << boxes_.shown[0].text.toStdString();
}

TEST_F(ShellRoadsTest, HostileAddressesInAStartTextReachNoOtherHost) {
    test::WriteSettings({QStringLiteral("cloud/allowed_hosts=127.0.0.1"),
                         QStringLiteral("cloud/public_web_host=") + host_,
                         QStringLiteral("folders/program_files=") + programs_.path()});
    const QString port = QString::number(cloud_->port());
    // "localhost" reaches the same cloud: any request that arrives went where the text
    // after "@" says.
    auto bypass = Start(
        {LoginText(QStringLiteral("initparam=entcode=e|serverurl=http://127.0.0.1:1@localhost:") +
                   port + u'/')});
    // The host after "@" is localhost, which is not in the allowed list, so the route must quit
    // with no request reaching the cloud.
    EXPECT_TRUE(QuitRequested());
    EXPECT_TRUE(cloud_->Requests().isEmpty()) << CloudPaths().join(u' ').toStdString();
    bypass.reset();

    // A company code with a line break stays inside its query value.
    auto injected = Start({LoginText(
        QStringLiteral("initparam=entcode=e\r\nX-Injected: 1|serverurl=") + cloud_->BaseUrl())});
    // The company code carries CR LF and header-like text; getAppInfo.jsp must receive it as one
    // decoded parameter value, and no request may carry an X-Injected header.
    const QList<cloud::CloudRequest> requests = cloud_->Requests();
    const auto info = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.path.endsWith("/getAppInfo.jsp");
    });
    ASSERT_NE(info, requests.end()) << CloudPaths().join(u' ').toStdString();
    EXPECT_EQ(info->Param("entcode"), "e\r\nX-Injected: 1");
    for (const cloud::CloudRequest& r : requests) EXPECT_TRUE(r.Header("X-Injected").isEmpty());
    injected.reset();

    // An empty "ip=" names the public web host, as no "ip=" would.
    cloud_->ClearRequests();
    // "ip=" with no value is a second argument; the getapp request must still arrive at the local
    // cloud named by public_web_host.
    auto emptyIp = Start({LoginText(QStringLiteral("initparam=appid=4")), QStringLiteral("ip=")});
    EXPECT_TRUE(
        CloudPaths().join(u' ').contains(QStringLiteral("/openapi/com?action=getapp&appid=4")))
        << CloudPaths().join(u' ').toStdString();
}

TEST_F(ShellRoadsTest, InvisibleStartThatLeadsNowhereEnds) {
    // A login text with only a user id names neither company nor application; the route must quit
    // without loading the login page.
    auto form = Start({LoginText(QStringLiteral("initparam=userid=u"))});
    EXPECT_TRUE(QuitRequested());
    EXPECT_TRUE(Browser("rnvweb").navigated.empty());
}

}  // namespace
}  // namespace portlex
