/*
 * Connects the main window to the start routine, the application launcher and the login page's
 * commands by implementing all three host interfaces over the window's two browsers, its log and
 * its state. RunStartRoutine records the form on each call, but builds the launcher over the first
 * form's state and wires the browser callbacks only once. It then runs a fresh StartRoutine. The
 * outcome, or an error, decides whether an invisible process is ended here.
 */
#include "shell/start/shell_roads.h"

#include <QCoreApplication>
#include <QTimer>

#include "foundation/error.h"
#include "foundation/exception_text.h"
#include "foundation/http_client.h"
#include "foundation/message_box.h"
#include "foundation/sys_vars.h"
#include "foundation/version_info.h"
#include "platform/desktop_opener.h"
#include "platform/spawn.h"
#include "platform/trace.h"
#include "shell/document_tool/document_tool_road.h"
#include "shell/document_tool/document_tool_window_host.h"
#include "shell/self_update/self_replace.h"
#include "shell/self_update/self_update.h"
#include "shell/window/event_guard.h"
#include "shell/window/main_window.h"

namespace portlex {
namespace {

// A GET as the start routine and the launcher make it: redirects followed, an HTML accept
// header, a kept connection, and an answer no longer than a page can be.
void PreparePageClient(TNewIDHttp& http) {
    http.HandleRedirects = true;
    http.Request.Accept = "text/html, */*";
    http.Request.Connection = "keep-alive";
    http.MaxBodySize = platform::SettingBytes(kPageAnswerMaxBytes);
}

}  // namespace

ShellRoads::ShellRoads(ShellRoadHooks hooks) : hooks_(std::move(hooks)) {}

void ShellRoads::RunStartRoutine(TEmWeb_Form& form) {
    // form_ is set first because every host method below reaches the window through it.
    form_ = &form;
    // Only the first call builds the launcher and connects the browsers, so the callbacks are
    // never attached twice.
    if (!launcher_) {
        launcher_ =
            std::make_unique<AppLauncher>(form.state(), static_cast<AppLauncherHost&>(*this));
        ConnectBrowsers();
    }
    StartRoutine routine(form.launchArgs(), form.state(), *this);
    StartOutcome outcome;
    try {
        outcome = routine.Run();
    } catch (const std::exception& error) {
        if (!form.isInvisible()) throw;  // the window shows it and stays
        // Nothing is left for an invisible process: say why, then end once that is read.
        ShowHandlerError(ExceptionText(error));
        QuitApplication();
        return;
    }
    // HandedToLauncher, LoginPageLoaded and UpdaterStarted do not quit here, even for an invisible
    // process.
    if (form.isInvisible() && EndsInvisibleProcess(outcome)) QuitApplication();
}

void ShellRoads::ConnectBrowsers() {
    // A true result means the navigation was taken as a page command, so the browser is told to
    // cancel it.
    form_->rnvweb().SetBeforeNavigate([this](const BrowserNavigation& navigation, bool& cancel) {
        if (HandleLoginPageNavigation(navigation.url, navigation.mainFrame, navigation.pageUrl,
                                      *this))
            cancel = true;
    });
    form_->web2().SetNavigateComplete([this](const QString& url, const QString& cookie) {
        // An error while the launcher handles a loaded page is shown and ends the process whether
        // the window is visible or not, since it may not leave this browser callback.
        try {
            launcher_->OnAppPageLoaded(url, cookie);
        } catch (const std::exception& error) {
            ShowHandlerError(ExceptionText(error));
            QuitApplication();
        }
    });
}

QString ShellRoads::ProgramVersion() { return GetFileVersionText(ProgramFilePath()); }

bool ShellRoads::CheckSelfUpgrade(const QString& callParameter) {
    // The global qualifier is needed because this member's own name hides the free function of the
    // same name.
    return ::portlex::CheckSelfUpgrade(*form_, callParameter);
}

void ShellRoads::CallAppByRefAddr(const LaunchText& launchText, int appId) {
    launcher_->CallAppByRefAddr(launchText, appId);
}

bool ShellRoads::RunActionRoad(const QString& argument) {
    // A new host is built for each action start, and its upgrade check calls back into this
    // object's CheckSelfUpgrade.
    WindowDocumentToolHost host(*form_,
                                [this](const QString& call) { return CheckSelfUpgrade(call); });
    return DocumentToolRoad(host).Run(argument);
}

QByteArray ShellRoads::HttpGet(const QString& address) {
    TNewIDHttp http;
    PreparePageClient(http);
    return http.GetAsString(address);
}

void ShellRoads::NavigateLoginBrowser(const QString& address) { form_->rnvweb().Navigate(address); }

void ShellRoads::SetServerUrl(const QString& serverUrl) { ServerUrl = serverUrl; }

void ShellRoads::Log(const QString& line) { form_->Log(line); }

int ShellRoads::HttpGetStatus(const QString& address) {
    TNewIDHttp http;
    PreparePageClient(http);
    // The body is read and dropped; only the status code is returned.
    http.GetAsString(address);
    return http.ResponseCode();
}

void ShellRoads::NavigateAppBrowser(const QString& address) { form_->web2().Navigate(address); }

QString ShellRoads::RunPackageUpdate(const QString& parameters) {
    // With no hook, success is reported as an empty error text.
    return hooks_.runPackageUpdate ? hooks_.runPackageUpdate(parameters) : QString();
}

bool ShellRoads::StartProgram(const QString& program, const QStringList& arguments) {
    int error = 0;
    const pid_t pid = platform::SpawnProgram(program, arguments, QString(), &error);
    platform::Trace(platform::TraceArea::Launch,
                    QStringLiteral("portlex-started %1 (%2)").arg(program).arg(pid));
    // Success is judged by the process id alone; the error code filled in by SpawnProgram is not
    // passed on.
    return pid > 0;
}

void ShellRoads::QuitApplication() {
    if (hooks_.quitApplication) {
        hooks_.quitApplication();
        return;
    }
    // A zero-delay timer lets the current handler return before the event loop ends.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void ShellRoads::OpenInBrowserWindow(const QString& address) { platform::OpenWithDesktop(address); }

void ShellRoads::DownloadSelfUpgrade(const QString& address) {
    ::portlex::DownloadSelfUpgrade(*form_, address);
}

void ShellRoads::VerboseLog(const QString& line) {
    // Lines are written only while verbose logging is on, and unlike StartRoutine::VerboseLog they
    // are not masked.
    if (form_->state().VerboseLog) form_->Log(line);
}

}  // namespace portlex
