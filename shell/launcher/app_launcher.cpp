/*
 * Starts a company application from a launch text. CallAppByRefAddr reads the text's keys into a
 * new INI file, probes the page address and either hands over to a matching running instance or
 * loads the page and starts a timer. OnAppPageLoaded waits for the page's UpgradeParams cookie,
 * runs the package update and starts the program with the INI path. The two calls share their
 * progress through MainWindowState (LaunchExePath, LaunchIniPath, LaunchBusy). Finish quits the
 * application only when a page started it, whether the timer expires or the launch ends.
 */
#include "shell/launcher/app_launcher.h"

#include "foundation/error.h"
#include "foundation/message_box.h"
#include "foundation/short_string_cipher.h"
#include "foundation/text_helpers.h"
#include "foundation/url_address.h"
#include "platform/code_page.h"
#include "platform/trace.h"
#include "shell/launcher/app_address.h"
#include "shell/launcher/launch_ini.h"
#include "shell/launcher/running_app.h"

namespace portlex {
namespace {

// Line breaks and other control characters of a text become blanks.
QString OneLogLine(QString text) {
    for (QChar& c : text) {
        // "a\r\nb" becomes "a b" once simplified() collapses the blanks.
        if (c.category() == QChar::Other_Control) c = u' ';
    }
    return text.simplified();
}

}  // namespace

AppLauncher::AppLauncher(MainWindowState& state, AppLauncherHost& host)
    : state_(state), host_(host) {
    // Each start of the wait fires at most once.
    cookieTimer_.setSingleShot(true);
    connect(&cookieTimer_, &QTimer::timeout, this, [this] {
        host_.Log(QStringLiteral("应用程序页面未返回更新参数，结束等待"));
        Finish();
    });
}

void AppLauncher::VerboseLog(const QString& line) {
    if (state_.VerboseLog) host_.Log(line);
}

void AppLauncher::Finish() {
    if (state_.StartedByPage) host_.QuitApplication();
}

QString AppLauncher::ProbeUrl(const QString& addresses, QStringList* refused) {
    // Only the first two sections are tried: "a|b|c" ignores c, and an address without "|" leaves
    // the second one empty.
    const QString first = addresses.section(u'|', 0, 0);
    const QString second = addresses.section(u'|', 1, 1);
    for (const QString& address : {first, second}) {
        if (address.isEmpty()) continue;
        // A host off the allow-list is never contacted, not even to see whether it answers.
        if (!IsAllowedAddress(address)) {
            platform::Trace(platform::TraceArea::Launch,
                            QStringLiteral("portlex-probe refused ") + address.simplified());
            if (refused != nullptr) *refused << address.simplified();
            continue;
        }
        try {
            // Only status 200 counts; any other status moves on to the next address.
            if (host_.HttpGetStatus(address) == 200) return address;
        } catch (const Error& error) {
            // An address that fails does not answer; the next one is tried.
            platform::Trace(
                platform::TraceArea::Launch,
                QStringLiteral("portlex-probe ") + address + QStringLiteral(": ") + error.text());
        }
    }
    return {};
}

void AppLauncher::CallAppByRefAddr(const LaunchText& launchText, int appId) {
    // A launch already under way makes further calls return at once. ClearBusy resets the flag on
    // every exit, exceptions included.
    if (state_.LaunchBusy) return;
    state_.LaunchBusy = true;
    struct ClearBusy {
        bool& flag;
        ~ClearBusy() { flag = false; }
    } clearBusy{state_.LaunchBusy};

    LaunchIni ini;
    QString pageAddress;
    QString userId;
    QString extraText;
    for (const auto& [key, value] : launchText.items()) {
        const QString name = key.toLower();
        if (name == QLatin1String("exepath")) {
            // An unresolvable value leaves the path empty, so OnAppPageLoaded will not start
            // anything.
            state_.LaunchExePath = ResolveLaunchExePath(value);
            if (state_.LaunchExePath.isEmpty() && !value.isEmpty())
                host_.Log(QStringLiteral("应用程序路径不在允许的目录中：") + value);
        } else if (name == QLatin1String("appurl")) {
            QStringList refused;
            pageAddress = ProbeUrl(value, &refused);
            if (pageAddress.isEmpty()) {
                // The person sees the refused hosts; when no host was refused, the failure is only
                // logged in verbose mode.
                if (!refused.isEmpty()) {
                    ShowMessageBox(QStringLiteral("应用程序地址不在允许的主机列表中：") +
                                       refused.join(QStringLiteral(", ")),
                                   1, 3);
                } else {
                    VerboseLog(QStringLiteral("亲，网络连接出了问题！URL=") + value);
                }
                Finish();
                return;
            }
            ini.Set(QStringLiteral("serverurl"), ApplicationServerUrl(pageAddress));
            ini.Set(QStringLiteral("langid"), QStringLiteral("1"));
            ini.Set(QStringLiteral("inbrowser"), QStringLiteral("2"));
            ini.Set(QStringLiteral("quorinappid"), QString::number(appId));
            if (state_.VerboseLog) ini.Set(QStringLiteral("isdebug"), QStringLiteral("2"));
            if (state_.UseLocalPackages)
                ini.Set(QStringLiteral("quorinlocalbpl"), QStringLiteral("2"));
        } else if (name == QLatin1String("userid")) {
            // The decoded user id is also what FindRunningApp matches on.
            userId = FromMimeBase64(value);
            ini.Set(QStringLiteral("userid"), userId);
        } else if (name == QLatin1String("userpass")) {
            // The password is decoded from Base64 and written encrypted, never as plain text.
            const QByteArray password = QByteArray::fromBase64(value.toLatin1());
            ini.Set(QStringLiteral("userpass"), EncryptShortString(password));
        } else if (name == QLatin1String("entcode")) {
            ini.Set(QStringLiteral("entcode"), value);
        } else if (!key.isEmpty() && !value.isEmpty()) {
            // Other keys keep their original case; pairs with an empty key or value are dropped.
            ini.Set(key, value);
            if (name == QLatin1String("otherparam")) extraText = value;
        }
    }
    // The INI file is written even when no program path was accepted.
    state_.LaunchIniPath = ini.WriteNewFile();

    // A running instance for the same app id and user gets the extra text instead of a second
    // start.
    if (const platform::WindowId window = FindRunningApp(QString::number(appId), userId)) {
        HandOverToRunningApp(window, extraText);
        Finish();
        return;
    }
    // Without an appurl no page is loaded and no timer runs.
    if (!pageAddress.isEmpty()) {
        host_.NavigateAppBrowser(pageAddress);
        cookieTimer_.start(platform::SettingInt(kCookieTimeoutMs));
    }
}

// "a=1; UpgradeParams=x=y; b=2" gives "x=y"; the first occurrence wins, and a missing ";" takes
// the rest.
QString UpgradeParamsFromCookie(const QString& cookie) {
    static const QString kName = QStringLiteral("UpgradeParams=");
    const qsizetype at = cookie.indexOf(kName);
    if (at < 0) return {};
    QString value = cookie.mid(at);
    const qsizetype end = value.indexOf(u';');
    if (end >= 0) value.truncate(end);
    return value.mid(kName.size());
}

void AppLauncher::OnAppPageLoaded(const QString& pageAddress, const QString& cookie) {
    // Loads without the cookie are ignored, and the timer keeps running.
    if (!cookie.contains(QLatin1String("UpgradeParams="))) return;
    if (!IsAllowedAddress(pageAddress)) {
        platform::Trace(platform::TraceArea::Launch,
                        QStringLiteral("portlex-cookie of a host not allowed: ") + pageAddress);
        return;
    }
    // Stopped so the timeout cannot quit while the update and start run.
    cookieTimer_.stop();
    const QString parameters = UpgradeParamsFromCookie(cookie);
    // The update needs parameters and a program to start, and is skipped when local packages are
    // in use.
    if (!parameters.isEmpty() && !state_.LaunchExePath.isEmpty() && !state_.UseLocalPackages) {
        VerboseLog(QStringLiteral("开始下载应用程序包！"));
        host_.Log(QStringLiteral("开始AutoRunShell"));
        const QString errorText = host_.RunPackageUpdate(parameters);
        host_.Log(QStringLiteral("结束AutoRunShell"));
        // A failed update leaves the application startable: a failed download or check and a
        // cancelled file-in-use dialog install nothing, a later install failure leaves the
        // files before it installed. The application as it is starts, and the person learns
        // why it is not the new one.
        if (!errorText.isEmpty()) {
            host_.Log(QStringLiteral("应用程序包更新出错：") + OneLogLine(errorText));
            ShowMessageBox(errorText, 1, 4);
        }
    }
    // Both fields are cleared before starting, so a later page load with the cookie does not start
    // the program twice.
    if (state_.LaunchExePath.isEmpty() || state_.LaunchIniPath.isEmpty()) return;
    VerboseLog(QStringLiteral("开始启动应用程序！"));
    const QString program = state_.LaunchExePath;
    const QString iniPath = state_.LaunchIniPath;
    state_.LaunchExePath.clear();
    state_.LaunchIniPath.clear();
    // The program's only argument is the INI file path.
    if (!host_.StartProgram(program, {iniPath}))
        ShowMessageBox(QStringLiteral("无法启动应用程序：") + program, 1, 3);
    Finish();
}

}  // namespace portlex
