#include "shell/startup/program_start.h"

#include <QApplication>

#include "foundation/message_box.h"
#include "platform/named_lock.h"
#include "platform/tcp_socket.h"
#include "shell/self_update/self_replace.h"
#include "shell/start/shell_roads.h"
#include "shell/startup/single_instance.h"
#include "shell/window/main_window.h"

namespace portlex {
namespace {

int RunMainWindow(const QStringList& arguments) {
    // While a request waits for the network the window stays alive.
    platform::SetIdleHook([] { QCoreApplication::processEvents(); });
    ShellRoads roads;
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

    // The running instance holds the lock until it ends; the kernel drops it then.
    static platform::NamedLock lock{QString::fromLatin1(kSingleInstanceLock)};
    if (lock.TryAcquire()) return RunMainWindow(arguments);

    HandOverToRunningInstance(arguments);
    return 0;
}

void ShowCallQuorinMessage() { ShowMessageBox(QStringLiteral("1"), 1, 1, 1); }

}  // namespace portlex
