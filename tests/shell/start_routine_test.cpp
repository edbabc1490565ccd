/*
 * Tests for StartRoutine, the code that turns the program's command-line arguments into one
 * StartOutcome. FakeHost stands in for the routine's host: it records every call it receives and
 * returns canned answers. FakeMessageBoxUi records each message box. SetUp writes the cloud host
 * and allow-list settings before each test, and TearDown clears them. Run builds a fresh routine
 * each time but reuses the fixture's state and host, so recorded lists grow across calls within a
 * test unless the test clears them.
 */
#include <gtest/gtest.h>

#include "foundation/error.h"
#include "foundation/url_address.h"
#include "shell/start/app_info.h"
#include "shell/start/start_routine.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/test_environment.h"

namespace portlex {
namespace {

// Each override stores its argument for later checks; the return values come from the public
// fields, so a test steers the routine by setting them before Run.
class FakeHost : public StartRoutineHost {
  public:
    QString ProgramVersion() override { return QStringLiteral("1.2.3.4"); }
    // The routine receives whatever updaterStarts holds; when it is true the routine reports
    // UpdaterStarted, as the test of page starts shows.
    bool CheckSelfUpgrade(const QString& callParameter) override {
        upgradeChecks << callParameter;
        return updaterStarts;
    }
    // Only the last launch is kept, while launches counts every call, so a test can tell one
    // launch from none or several.
    void CallAppByRefAddr(const LaunchText& text, int appId) override {
        launched = text;
        launchedAppId = appId;
        ++launches;
    }
    bool RunActionRoad(const QString& argument) override {
        actionArgument = argument;
        return true;
    }
    // Every address gets the same answer; an empty answer makes a page start end with
    // NothingStarted.
    QByteArray HttpGet(const QString& address) override {
        requests << address;
        return answer;
    }
    void NavigateLoginBrowser(const QString& address) override { navigations << address; }
    void SetServerUrl(const QString& url) override { serverUrl = url; }
    void Log(const QString& line) override { logs << line; }

    bool updaterStarts = false;
    QByteArray answer;
    QStringList upgradeChecks, requests, navigations, logs;
    // serverUrl starts as "unset" so a test can prove SetServerUrl was never called.
    QString serverUrl = QStringLiteral("unset"), actionArgument;
    LaunchText launched;
    // Starts at -1 so that "never launched" differs from the 0 that an absent appid in the answer
    // produces.
    int launchedAppId = -1;
    int launches = 0;
};

// With encode, the text is turned into UTF-8 and base64-encoded twice; without it, the text
// follows "?" as it is, so tests can check both forms of the same pairs.
QString LoginArg(const QString& text, bool encode = true) {
    return QStringLiteral("portlex://login/?") +
           (encode ? QString::fromLatin1(text.toUtf8().toBase64().toBase64()) : text);
}

class StartRoutineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The allow-list is one quoted, comma-separated value, with "h" and "h:8080" as separate
        // entries; cloud/host is where requests and login pages go when no serverurl or ip is
        // given.
        test::WriteSettings(
            {QStringLiteral("cloud/host=cloud.test:18080"),
             QStringLiteral("cloud/allowed_hosts=\"cloud.test,h,h:8080,app.test\"")});
    }
    // Writing an empty list keeps these settings from leaking into later tests.
    void TearDown() override { test::WriteSettings({}); }

    // The routine is local, but state and host outlive it, so each Run adds to what earlier runs
    // recorded.
    StartOutcome Run(const QStringList& arguments) {
        args = LaunchArgs(arguments);
        StartRoutine routine(args, state, host);
        return routine.Run();
    }

    LaunchArgs args;
    MainWindowState state;
    FakeHost host;
    // The routine is never given ui, yet tests read ui.shown, so the boxes are recorded while this
    // object merely exists.
    test::FakeMessageBoxUi ui;
};

TEST_F(StartRoutineTest, PlainEncodedAndUnencodedLoginTextsGiveTheSameValues) {
    const QString pairs =
        QStringLiteral("initparam=appid=5|userid=u|serverurl=http://h/|entcode=e");
    for (bool encode : {false, true}) {
        // Host and state are reset on each pass so that the counts and lists checked below come
        // from this pass alone.
        host = FakeHost();
        // The raw string holds four backslashes per separator, which JSON reads as two; the launch
        // text then has only the first pair reduced to one, giving C:\a\\b.exe.
        host.answer =
            R"({"exepath":"C:\\\\a\\\\b.exe","busisysurl":"http://app.test/x","appid":"9"})";
        state = MainWindowState();
        EXPECT_EQ(Run({LoginArg(pairs, encode)}), StartOutcome::HandedToLauncher);
        EXPECT_TRUE(state.StartedByPage);
        EXPECT_EQ(state.UserIdText, QStringLiteral("u"));
        EXPECT_EQ(host.serverUrl, QStringLiteral("http://h/"));
        // The upgrade check receives the whole argument unchanged, encoded or not.
        EXPECT_EQ(host.upgradeChecks, QStringList{LoginArg(pairs, encode)});
        // With appid 5 the page is getAppInfo.jsp, appended straight after the server address and
        // followed by the entcode.
        EXPECT_EQ(host.requests, QStringList{QStringLiteral("http://h/getAppInfo.jsp?entcode=e")});
        ASSERT_EQ(host.launches, 1);
        // The launch id 9 comes from the answer's appid rather than the 5 asked for, while
        // state.AppId stays 0.
        EXPECT_EQ(host.launchedAppId, 9);
        EXPECT_EQ(host.launched.value(QStringLiteral("exepath")), QStringLiteral("C:\\a\\\\b.exe"))
            << "only the first doubled backslash becomes single";
        EXPECT_EQ(host.launched.value(QStringLiteral("entcode")), QStringLiteral("e"));
        EXPECT_EQ(state.AppId, 0);
        EXPECT_TRUE(host.navigations.isEmpty()) << "a page start loads no login page";
        EXPECT_EQ(host.logs, (QStringList{"开始CallAppByRefAddr", "结束CallAppByRefAddr"}));
    }
}

TEST_F(StartRoutineTest, InformationAddresses) {
    // appid -3 selects getAppInfo_old.jsp; the second run has no serverurl, so its request goes to
    // the cloud/host address with a fixed token.
    host.answer = "{}";
    Run({LoginArg(QStringLiteral("initparam=appid=-3|serverurl=http://h/|entcode=e"), false)});
    EXPECT_EQ(host.requests, QStringList{QStringLiteral("http://h/getAppInfo_old.jsp?entcode=e")});

    host.requests.clear();
    Run({LoginArg(QStringLiteral("initparam=appid=4"), false)});
    EXPECT_EQ(host.requests,
              QStringList{QStringLiteral("http://cloud.test:18080/openapi/com?action=getapp&appid=4"
                                         "&format=json&token=7E0C2F94D6A8E3F07C5B9D2E4F6A8C1E")});
}

// The first three runs fail in three ways: no appid, an empty answer, and an encoded text without
// initparam; none of them launches anything.
TEST_F(StartRoutineTest, PageStartsThatLeadNowhereEndTheProcess) {
    EXPECT_EQ(Run({LoginArg(QStringLiteral("initparam=userid=u"), false)}),
              StartOutcome::NothingStarted);
    EXPECT_TRUE(EndsInvisibleProcess(StartOutcome::NothingStarted));
    host.answer.clear();
    EXPECT_EQ(Run({LoginArg(QStringLiteral("initparam=appid=2"), false)}),
              StartOutcome::NothingStarted);
    EXPECT_EQ(Run({LoginArg(QStringLiteral("sid=abc"))}), StartOutcome::NothingStarted);
    EXPECT_EQ(host.launches, 0);
    // Once the upgrade check answers true, the same start that ended with NothingStarted ends with
    // UpdaterStarted instead.
    host.updaterStarts = true;
    EXPECT_EQ(Run({LoginArg(QStringLiteral("initparam=appid=2"), false)}),
              StartOutcome::UpdaterStarted);
    EXPECT_FALSE(EndsInvisibleProcess(StartOutcome::UpdaterStarted));
}

// A refused server address stops the routine before any request or SetServerUrl; the ip= road is
// refused without loading a page, and each refusal shows one box naming the host.
TEST_F(StartRoutineTest, HostsNotOnTheAllowListAreRefused) {
    EXPECT_EQ(
        Run({LoginArg(QStringLiteral("initparam=appid=1|serverurl=http://evil.test/|entcode=e"),
                      false)}),
        StartOutcome::Refused);
    EXPECT_TRUE(host.requests.isEmpty());
    EXPECT_EQ(host.serverUrl, QStringLiteral("unset"));
    EXPECT_EQ(Run({QStringLiteral("ip=evil.test")}), StartOutcome::Refused);
    EXPECT_TRUE(host.navigations.isEmpty());
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_TRUE(ui.shown[0].text.contains(QStringLiteral("evil.test")));
}

// The page name follows the server address as it is: an address without its trailing "/",
// or one that names another host in any other way, never leads to a request elsewhere.
TEST_F(StartRoutineTest, InformationIsAskedOnlyOfAnAllowedHost) {
    test::WriteSettings({QStringLiteral("cloud/host=cloud.test:18080"),
                         QStringLiteral("cloud/allowed_hosts=\"h,h:8080,127.0.0.1\"")});
    host.answer = "{}";
    // Cases without the trailing "/", with a user part before "@", or with a line break in the
    // address must be refused with no request made.
    const struct {
        const char* serverUrl;
        bool asked;
    } cases[] = {
        {"http://h/", true},
        {"http://127.0.0.1/", true},
        {"http://h", false},
        {"http://127.0.0.1", false},
        {"http://h:8080", false},
        {"http://h:1@evil.test", false},
        {"http://h:1@evil.test/", false},
        {"http://h\r\nHost: evil.test/", false},
        {"http://h/\r\nHost: evil.test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverUrl);
        host.requests.clear();
        ui.shown.clear();
        const StartOutcome outcome =
            Run({LoginArg(QStringLiteral("initparam=appid=1|serverurl=") +
                              QString::fromLatin1(c.serverUrl) + QStringLiteral("|entcode=e"),
                          false)});
        // Any request that did go out must still parse and name an allowed host; this holds even
        // where the count check below also fails.
        for (const QString& request : host.requests) {
            const std::optional<UrlAddress> address = ParseUrlAddress(request);
            ASSERT_TRUE(address.has_value()) << request.toStdString();
            EXPECT_TRUE(address->host == "h" || address->host == "127.0.0.1")
                << request.toStdString();
        }
        EXPECT_EQ(host.requests.size(), c.asked ? 1 : 0);
        if (!c.asked) {
            EXPECT_EQ(outcome, StartOutcome::Refused);
            // Each refused case shows exactly one box.
            EXPECT_EQ(ui.shown.size(), 1u);
        }
    }
}

TEST_F(StartRoutineTest, BrokenAnswersAreShownAndTheRoutineGoesOn) {
    // An answer that is not JSON shows a parse-error box as the first of three boxes, yet the
    // routine still hands the start to the launcher.
    host.answer = "not json";
    EXPECT_EQ(Run({LoginArg(QStringLiteral("initparam=appid=6"), false)}),
              StartOutcome::HandedToLauncher);
    ASSERT_EQ(ui.shown.size(), 3u);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("解析Json格式出错：not json"));
    EXPECT_EQ(host.launchedAppId, 6) << "the id asked for is kept";
    EXPECT_EQ(host.launched.value(QStringLiteral("exepath")), QString());

    // With islocal "2", appurl is taken from busisyslocalurl rather than busisysurl.
    host.answer =
        R"({"exepath":"/a","busisysurl":"http://x/","islocal":"2","busisyslocalurl":"http://l/"})";
    Run({LoginArg(QStringLiteral("initparam=appid=6"), false)});
    EXPECT_EQ(host.launched.value(QStringLiteral("appurl")), QStringLiteral("http://l/"));
    EXPECT_EQ(host.launchedAppId, 0) << "an absent appid reads as 0";
}

// Each case maps the arguments to the one login-page address navigated to: ip= picks the host, no
// ip falls back to cloud/host, localversion comes from ProgramVersion, and initparam is appended
// as given.
TEST_F(StartRoutineTest, LoginPageRoads) {
    struct Case {
        QStringList arguments;
        QString address;
    } cases[] = {
        {{QStringLiteral("ip=h:8080"), QStringLiteral("initparam=userid=u")},
         QStringLiteral("http://h:8080/cloud/openlogin.jsp?showmode=3&clienttype=QUORIN-PC"
                        "&localversion=1.2.3.4&initparam=userid=u")},
        {{QStringLiteral("portlex://message/?ip=h&initparam=userid=u|appid=3")},
         QStringLiteral("http://h/CloudLogon.do?flag=1&showmode=3&clienttype=QUORIN-PC"
                        "&localversion=1.2.3.4&initparam=userid=u|appid=3")},
        {{QStringLiteral("portlex://message/?initparam=userid=u")},
         QStringLiteral("http://cloud.test:18080/cloud/openlogin.jsp?showmode=3"
                        "&clienttype=QUORIN-PC&localversion=1.2.3.4&initparam=userid=u")},
        {{QStringLiteral("callfromsys=2")},
         QStringLiteral("http://cloud.test:18080/CloudLogon.do?flag=1&showmode=3"
                        "&clienttype=QUORIN-PC&localversion=1.2.3.4")},
    };
    for (const Case& c : cases) {
        host.navigations.clear();
        EXPECT_EQ(Run(c.arguments), StartOutcome::LoginPageLoaded);
        EXPECT_EQ(host.navigations, QStringList{c.address}) << c.arguments.join(u' ').toStdString();
    }
    EXPECT_EQ(host.serverUrl, QStringLiteral("unset")) << "only login and action roads set it";
}

TEST_F(StartRoutineTest, ActionRoadAndRequestErrors) {
    // The action argument is passed whole to RunActionRoad, and the outcome is ToolStarted.
    EXPECT_EQ(Run({QStringLiteral("portlex://action/?abc")}), StartOutcome::ToolStarted);
    EXPECT_EQ(host.actionArgument, QStringLiteral("portlex://action/?abc"));

    // FailingHost changes only HttpGet, which throws, so the routine reaches the request and then
    // lets the Error escape Run.
    class FailingHost : public FakeHost {
        QByteArray HttpGet(const QString&) override { throw Error(QStringLiteral("连接失败")); }
    } failing;
    // The routine is built here because Run always uses the fixture's own host.
    args = LaunchArgs({LoginArg(QStringLiteral("initparam=appid=2"), false)});
    StartRoutine routine(args, state, failing);
    EXPECT_THROW(routine.Run(), Error);
}

}  // namespace
}  // namespace portlex
