#pragma once

#include <functional>
#include <memory>

#include "shell/launcher/app_launcher.h"
#include "shell/launcher/page_command.h"
#include "shell/start/start_routine.h"

namespace portlex {

class TEmWeb_Form;

// The roads of later steps that the shell reaches through hooks; empty hooks do nothing.
struct ShellRoadHooks {
    // Brings an application's packages up to date; an error text, empty on success.
    std::function<QString(const QString& parameters)> runPackageUpdate;
    // Ends the program once the current handler has returned; empty: the event loop's quit.
    std::function<void()> quitApplication;
};

// What the main window does on its own: the start routine, the application launcher and
// the page commands of the login page, over the window's browsers and log.
class ShellRoads : private StartRoutineHost, private AppLauncherHost, private PageCommandHost {
  public:
    explicit ShellRoads(ShellRoadHooks hooks = {});

    // Runs the start routine for the window (its first show). An invisible start that ends
    // with nothing left to do, or with any error (shown first), ends the process.
    void RunStartRoutine(TEmWeb_Form& form);

  private:
    // StartRoutineHost
    QString ProgramVersion() override;
    bool CheckSelfUpgrade(const QString& callParameter) override;
    void CallAppByRefAddr(const LaunchText& launchText, int appId) override;
    bool RunActionRoad(const QString& argument) override;
    QByteArray HttpGet(const QString& address) override;
    void NavigateLoginBrowser(const QString& address) override;
    void SetServerUrl(const QString& serverUrl) override;
    void Log(const QString& line) override;
    // AppLauncherHost
    int HttpGetStatus(const QString& address) override;
    void NavigateAppBrowser(const QString& address) override;
    QString RunPackageUpdate(const QString& parameters) override;
    bool StartProgram(const QString& program, const QStringList& arguments) override;
    void QuitApplication() override;
    // PageCommandHost
    void OpenInBrowserWindow(const QString& address) override;
    void DownloadSelfUpgrade(const QString& address) override;
    void VerboseLog(const QString& line) override;

    void ConnectBrowsers();

    ShellRoadHooks hooks_;
    TEmWeb_Form* form_ = nullptr;
    std::unique_ptr<AppLauncher> launcher_;
};

}  // namespace portlex
