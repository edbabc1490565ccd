#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "shell/start/launch_text.h"
#include "shell/start/start_text.h"
#include "shell/startup/launch_args.h"
#include "shell/window/main_window_state.h"

namespace portlex {

// What the start routine needs from the main window and the rest of the program.
class StartRoutineHost {
  public:
    virtual ~StartRoutineHost() = default;
    virtual QString ProgramVersion() = 0;
    // True when the updater was started and the program is ending.
    virtual bool CheckSelfUpgrade(const QString& callParameter) = 0;
    virtual void CallAppByRefAddr(const LaunchText& launchText, int appId) = 0;
    // The document-tool road for an action start; true when something was started.
    virtual bool RunActionRoad(const QString& argument) = 0;
    // GET of the application information; raises Error on a failed request.
    virtual QByteArray HttpGet(const QString& address) = 0;
    virtual void NavigateLoginBrowser(const QString& address) = 0;
    virtual void SetServerUrl(const QString& serverUrl) = 0;
    // A stamped line in the daily log.
    virtual void Log(const QString& line) = 0;
};

enum class StartOutcome {
    LoginPageLoaded,   // the login page drives the program from here
    HandedToLauncher,  // the application launcher carries on
    UpdaterStarted,    // the program is ending for an update
    ToolStarted,       // the action road started what it had to
    NothingStarted,    // a page start that leads nowhere
    Refused,           // a host that is not allowed; the person was told
};

// True for outcomes after which an invisible process has nothing left to do.
bool EndsInvisibleProcess(StartOutcome outcome);

// Picks the road for the command line and runs it once.
class StartRoutine {
  public:
    StartRoutine(const LaunchArgs& args, MainWindowState& state, StartRoutineHost& host)
        : args_(args), state_(state), host_(host) {}

    StartOutcome Run();

    // The answer of the application-information request, empty when nothing came back;
    // nothing when the address it composes is not allowed (the person was told).
    std::optional<QString> GetAppInfo(int appId, const QString& serverUrl, const QString& entCode);

  private:
    StartOutcome RunLoginRoad(const QString& argument);
    StartOutcome RunMessageRoad(const QString& argument);
    StartOutcome RunCallFromSysRoad();
    StartOutcome RunPlainRoad();
    StartOutcome LaunchApplication(const StartParams& params);
    StartOutcome LoadLoginPage(const QString& host, const QString& address);
    // Allow-list checks of a bare host and of an address; a refusal is shown and traced.
    bool CheckHost(const QString& host);
    bool CheckAddress(const QString& address);
    bool Refuse(const QString& hostOrAddress);
    // The host of "ip=", or the public web host when none is named.
    QString ServerHost(const QString& text, const QString& separator) const;
    void VerboseLog(const QString& line);

    const LaunchArgs& args_;
    MainWindowState& state_;
    StartRoutineHost& host_;
    QString version_;
};

}  // namespace portlex
