/*
 * Decides how the program was started and runs one start road: a login-protocol text, an action
 * text, a message text, the callfromsys=2 switch, or a plain start, tried in that order. Each road
 * returns a StartOutcome, which the caller uses to decide whether an invisible process ends. A
 * login start decodes its payload and reads the initparam values into the shared window state. It
 * then checks the server against the allow list and gives the updater a chance. Only after that
 * does it fetch application information and hand a LaunchText to the host. The other roads compose
 * a login page address and navigate the login browser, but only for an allowed host.
 */
#include "shell/start/start_routine.h"

#include "foundation/message_box.h"
#include "foundation/text_helpers.h"
#include "foundation/url_address.h"
#include "platform/settings.h"
#include "platform/trace.h"
#include "shell/start/app_info.h"
#include "shell/start/login_page.h"

namespace portlex {
namespace {

// These are the lengths of kLoginPrefix and kMessagePrefix, 17 and 19 characters, so mid() keeps
// only the text after the protocol prefix.
constexpr int kLoginPrefixLength = 17;
constexpr int kMessagePrefixLength = 19;

void TraceMasked(const QString& prefix, const QString& text) {
    platform::Trace(platform::TraceArea::Start, prefix + MaskSecrets(text));
}

// Anything that is not a plain decimal number, an empty text included, gives 0, which later counts
// as no application id.
int DecimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

bool EndsInvisibleProcess(StartOutcome outcome) {
    return outcome == StartOutcome::NothingStarted || outcome == StartOutcome::Refused ||
           outcome == StartOutcome::ToolStarted;
}

StartOutcome StartRoutine::Run() {
    // The version is read first because every login page address built later includes it.
    version_ = host_.ProgramVersion();
    // The switch only turns verbose logging on; a later debug=true initparam can also turn it on,
    // but nothing here turns it off.
    if (args_.HasDebugSwitch()) state_.VerboseLog = true;
    QString argument;
    if (args_.FindLoginArg(argument)) return RunLoginRoad(argument);
    if (args_.FindActionArg(argument)) {
        return host_.RunActionRoad(argument) ? StartOutcome::ToolStarted
                                             : StartOutcome::NothingStarted;
    }
    if (args_.FindMessageArg(argument)) return RunMessageRoad(argument);
    if (args_.HasCallFromSysSwitch()) return RunCallFromSysRoad();
    return RunPlainRoad();
}

void StartRoutine::VerboseLog(const QString& line) {
    if (state_.VerboseLog) host_.Log(MaskSecrets(line));
}

bool StartRoutine::Refuse(const QString& hostOrAddress) {
    // No line breaks and no token into the trace.
    const QString shown = MaskSecrets(hostOrAddress).simplified();
    platform::Trace(platform::TraceArea::Start, QStringLiteral("portlex-refused host ") + shown);
    ShowMessageBox(QStringLiteral("服务器地址不在允许的主机列表中：") + shown, 1, 3);
    return false;
}

bool StartRoutine::CheckHost(const QString& host) {
    // Because of short-circuiting, Refuse runs, and the person is told, only when the host fails
    // the list; Refuse returns false, so the check fails.
    return IsAllowedServerHost(host) || Refuse(host);
}

bool StartRoutine::CheckAddress(const QString& address) {
    return IsAllowedAddress(address) || Refuse(address);
}

QString StartRoutine::ServerHost(const QString& text, const QString& separator) const {
    // An empty "ip=" names no host: the public web host then, as without "ip=".
    const QString host = args_.GetServerHost(text, separator);
    return host.isEmpty() ? platform::SettingText(kPublicWebHost) : host;
}

StartOutcome StartRoutine::RunLoginRoad(const QString& argument) {
    const QString callParameter = argument;
    platform::Trace(
        platform::TraceArea::Start,
        QStringLiteral("portlex-") + QLatin1String(kLoginPrefix) +
            QStringLiteral("(%1 characters)").arg(argument.size() - kLoginPrefixLength));
    QString text = argument.mid(kLoginPrefixLength);
    // A text that already contains initparam is taken as plain; any other text is treated as the
    // double Base64 payload that pages send.
    if (!text.contains(QLatin1String("initparam"))) text = DecodeStartPayload(text);
    TraceMasked(QStringLiteral("portlex-"), text);
    // A "sid=" text names nothing to start.
    if (text.startsWith(QLatin1String("sid="))) return StartOutcome::NothingStarted;

    VerboseLog(QStringLiteral("通过网页启动应用程序，接收的参数为：") + text);
    // Once this flag is set, LoadLoginPage does not navigate the login browser for this state.
    state_.StartedByPage = true;
    StartParams params;
    // An empty text makes StartTextItems fall back to the command-line arguments.
    ParseInitParam(StartTextItems(text, QStringLiteral("&"), args_.arguments()), params);
    if (params.debug) state_.VerboseLog = true;
    platform::Trace(platform::TraceArea::Start, QStringLiteral("portlex-userid") + params.userId);

    // An empty serverurl skips this check; the default host used instead is checked later in
    // LaunchApplication.
    if (!params.serverUrl.isEmpty() && !CheckAddress(params.serverUrl))
        return StartOutcome::Refused;
    host_.SetServerUrl(params.serverUrl);
    // The whole original argument, prefix included, goes to the upgrade check, after the server
    // address has been passed on, even when that address is empty.
    if (host_.CheckSelfUpgrade(callParameter)) return StartOutcome::UpdaterStarted;

    platform::Trace(platform::TraceArea::Start, QStringLiteral("portlex-entcode") + params.entCode);
    state_.UserIdText = params.userId;
    state_.AppIdText = params.appId;
    state_.UserPassText = params.userPass;
    // Example: appid "12" gives 12, while "x12" or an empty appid gives 0.
    state_.AppId = DecimalOrZero(params.appId);
    // Without a numeric application id, the start still goes on when both serverurl and entcode
    // are given; otherwise it leads nowhere.
    if (state_.AppId != 0 || (!params.serverUrl.isEmpty() && !params.entCode.isEmpty()))
        return LaunchApplication(params);
    return StartOutcome::NothingStarted;
}

StartOutcome StartRoutine::LaunchApplication(const StartParams& params) {
    // With no serverurl, the information comes from the default server host, so that host must
    // pass the allow list first.
    if (params.serverUrl.isEmpty() && !CheckHost(ServerHost(QString(), QString())))
        return StartOutcome::Refused;
    const std::optional<QString> answer =
        GetAppInfo(state_.AppId, params.serverUrl, params.entCode);
    // No answer means the composed address was refused; an empty answer means the server sent
    // nothing back.
    if (!answer) return StartOutcome::Refused;
    if (answer->isEmpty()) return StartOutcome::NothingStarted;

    QStringList errors;
    const AppInfo info = ReadAppInfoAnswer(*answer, errors);
    // Each reading error is shown, but the launch goes on with whatever ReadAppInfoAnswer
    // returned.
    for (const QString& error : errors) ShowMessageBox(error, 1, 1);
    platform::Trace(platform::TraceArea::Start, QStringLiteral("portlex-exepath") + info.exePath);
    // An application id read from the answer replaces the one taken from the start text.
    if (info.appIdRead) state_.AppId = info.appId;

    const LaunchText launchText =
        LaunchText::Build(info.exePath, info.pageAddress, state_.UserIdText, state_.UserPassText,
                          params.entCode, params.otherParam);
    VerboseLog(QStringLiteral("开始应用程序，应用的APPID为%1").arg(state_.AppId));
    platform::Trace(platform::TraceArea::Start,
                    QStringLiteral("portlex-CallUrl") + launchText.ToDisplayText());
    host_.Log(QStringLiteral("开始CallAppByRefAddr"));
    host_.CallAppByRefAddr(launchText, state_.AppId);
    host_.Log(QStringLiteral("结束CallAppByRefAddr"));
    // The shared state's id is reset to 0 once the launcher has been given it.
    state_.AppId = 0;
    return StartOutcome::HandedToLauncher;
}

std::optional<QString> StartRoutine::GetAppInfo(int appId, const QString& serverUrl,
                                                const QString& entCode) {
    // A default host is passed only when no serverurl is given; with a serverurl, the host
    // argument stays empty.
    const QString host = serverUrl.isEmpty() ? ServerHost(QString(), QString()) : QString();
    const QString address = AppInfoAddress(appId, serverUrl, entCode, host);
    TraceMasked(QStringLiteral("tavrel-"), address);
    VerboseLog(QStringLiteral("serverurl:") + address);
    // The page name follows the server address as it is, so the address asked is checked
    // as composed: "http://h" asks the host "hgetAppInfo.jsp".
    if (!CheckAddress(address)) return std::nullopt;
    // The answer bytes are read as UTF-8; a failed request raises an error that Run does not
    // catch.
    const QString answer = Utf8ToWide(host_.HttpGet(address));
    platform::Trace(platform::TraceArea::Start, QStringLiteral("tavrel-") + answer);
    return answer;
}

StartOutcome StartRoutine::RunMessageRoad(const QString& argument) {
    const QString text = argument.mid(kMessagePrefixLength);
    VerboseLog(QStringLiteral("通过portlex://message/?方式启动应用程序，接收的参数为：") + text);
    StartParams params;
    ParseInitParam(StartTextItems(text, QStringLiteral("&"), args_.arguments()), params);
    state_.UserIdText = params.userId;
    state_.AppIdText = params.appId;
    state_.UserPassText = params.userPass;
    // A user id together with an application id selects the CloudLogon page; if either is missing,
    // OpenLogin is used.
    const LoginPageTemplate page = !state_.UserIdText.isEmpty() && !state_.AppIdText.isEmpty()
                                       ? LoginPageTemplate::CloudLogon
                                       : LoginPageTemplate::OpenLogin;
    // Example: "ip=h1&userid=u" names host h1; without an ip= item, the default cloud host is
    // used.
    const QString host = ServerHost(text, QStringLiteral("&"));
    return LoadLoginPage(host,
                         LoginPageAddress(page, host, version_,
                                          args_.GetInitParamSuffix(text, QStringLiteral("&"))));
}

StartOutcome StartRoutine::RunCallFromSysRoad() {
    StartParams params;
    // This road reads initparam straight from the command-line arguments and always opens the
    // CloudLogon page.
    ParseInitParam(args_.arguments(), params);
    state_.UserIdText = params.userId;
    state_.AppIdText = params.appId;
    state_.UserPassText = params.userPass;
    const QString host = ServerHost(QString(), QString());
    const QString address = LoginPageAddress(LoginPageTemplate::CloudLogon, host, version_,
                                             args_.GetInitParamSuffix(QString(), QString()));
    VerboseLog(QStringLiteral("通过业务系统方式启动IM,最终的URL为：") + address);
    return LoadLoginPage(host, address);
}

StartOutcome StartRoutine::RunPlainRoad() {
    // A plain start uses the host from an ip= argument if there is one, and opens the OpenLogin
    // page.
    const QString host = ServerHost(QString(), QString());
    const QString address = LoginPageAddress(LoginPageTemplate::OpenLogin, host, version_,
                                             args_.GetInitParamSuffix(QString(), QString()));
    VerboseLog(QStringLiteral("直接启动portlex,最终的URL为：") + address);
    return LoadLoginPage(host, address);
}

StartOutcome StartRoutine::LoadLoginPage(const QString& host, const QString& address) {
    if (!CheckHost(host)) return StartOutcome::Refused;
    // A refused host returns before any navigation. A page start leaves the login browser where it
    // is, but still reports the page as loaded.
    if (!state_.StartedByPage) host_.NavigateLoginBrowser(address);
    return StartOutcome::LoginPageLoaded;
}

}  // namespace portlex
