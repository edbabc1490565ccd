#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "platform/settings.h"
#include "shell/start/launch_text.h"
#include "shell/window/main_window_state.h"

namespace portlex {

// How long an invisible launch waits for the application page's cookie before it gives up.
inline constexpr platform::SettingKey kCookieTimeoutMs{"launcher/cookie_timeout_ms", "120000"};

// What the launcher needs from the main window and the rest of the program.
class AppLauncherHost {
  public:
    virtual ~AppLauncherHost() = default;
    // GET of an address; the status code of the final answer. Raises Error when the request
    // fails altogether.
    virtual int HttpGetStatus(const QString& address) = 0;
    virtual void NavigateAppBrowser(const QString& address) = 0;
    // Brings the application's packages up to date; an error text, empty on success.
    virtual QString RunPackageUpdate(const QString& parameters) = 0;
    virtual bool StartProgram(const QString& program, const QStringList& arguments) = 0;
    virtual void QuitApplication() = 0;
    virtual void Log(const QString& line) = 0;
};

// Starts a business application for the user a page logged in: writes the INI file, raises a
// running copy, or loads the application's page and starts the program once the page's
// cookie has told what to update.
class AppLauncher : public QObject {
    Q_OBJECT
  public:
    AppLauncher(MainWindowState& state, AppLauncherHost& host);

    void CallAppByRefAddr(const LaunchText& launchText, int appId);
    // The first address of "a" or "a|b" that answers 200; empty when none does. An address
    // whose host is not allowed is not asked and is added to `refused`. A request that fails
    // (a server that is down included) counts as no answer.
    QString ProbeUrl(const QString& addresses, QStringList* refused = nullptr);
    // A completed navigation of the application browser with the page's cookies.
    void OnAppPageLoaded(const QString& pageAddress, const QString& cookie);

  private:
    void Finish();
    void VerboseLog(const QString& line);

    MainWindowState& state_;
    AppLauncherHost& host_;
    QTimer cookieTimer_;
};

// The update parameters of an application page's cookie ("UpgradeParams=..."), empty when
// it has none.
QString UpgradeParamsFromCookie(const QString& cookie);

}  // namespace portlex
