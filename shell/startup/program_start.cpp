#include "shell/startup/program_start.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "foundation/message_box.h"
#include "platform/named_lock.h"
#include "platform/settings.h"
#include "platform/tcp_socket.h"
#include "platform/trace.h"
#include "shell/package_update/quorin_shell.h"
#include "shell/self_update/self_replace.h"
#include "shell/start/shell_roads.h"
#include "shell/startup/single_instance.h"
#include "shell/window/main_window.h"

namespace portlex {
namespace {

int RunMainWindow(const QStringList& arguments) {
    // While a request waits for the network the window stays alive.
    platform::SetIdleHook([] { QCoreApplication::processEvents(); });
    ShellRoadHooks hooks;
    hooks.runPackageUpdate = &AutoRunShell;
    ShellRoads roads(std::move(hooks));
    MainWindowSetup setup;
    setup.startRoutine = [&roads](TEmWeb_Form& form) { roads.RunStartRoutine(form); };
    setup.replaceProgram = &ReplaceProgram;
    TEmWeb_Form form{LaunchArgs(arguments), std::move(setup)};
    if (form.EndedAtCreation()) return 0;
    form.Present();
    return QApplication::exec();
}

}  // namespace

int RunPortlex(const QStringList& arguments) {
    if (!arguments.isEmpty() &&
        arguments.first().compare(QLatin1String("upgrade"), Qt::CaseInsensitive) == 0)
        return RunMainWindow(arguments);

    // The running instance holds the lock until it ends; the kernel drops it then. Only a
    // lock that another process holds makes this start a later one: a lock that cannot be
    // had at all leaves this process to run.
    static platform::NamedLock lock{QString::fromLatin1(kSingleInstanceLock)};
    switch (lock.TryLock()) {
        case platform::NamedLock::Outcome::Acquired:
            return RunMainWindow(arguments);
        case platform::NamedLock::Outcome::Unavailable:
            platform::Trace(
                platform::TraceArea::Start,
                QStringLiteral("portlex-single-instance lock unavailable: ") + lock.error());
            return RunMainWindow(arguments);
        case platform::NamedLock::Outcome::HeldByOther:
            break;
    }
    // The running instance may still be creating its window: give it a moment.
    QDeadlineTimer wait(platform::SettingInt(kHandOverWaitMs));
    for (;;) {
        if (HandOverToRunningInstance(arguments)) return 0;
        if (wait.hasExpired()) break;
        QThread::msleep(100);
    }
    // A running instance that shows no window cannot be handed this start: say so rather
    // than drop it.
    platform::Trace(platform::TraceArea::Start,
                    QStringLiteral("portlex-start not handed over: no running window"));
    ShowMessageBox(
        QStringLiteral("portlex 已在运行，但找不到它的窗口，本次启动未能转交给它。请稍后重试。"), 1,
        4);
    return 1;
}

void ShowCallQuorinMessage() { ShowMessageBox(QStringLiteral("1"), 1, 1, 1); }

}  // namespace portlex
