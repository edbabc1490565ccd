/*
 * Gives the default host behaviour from the current process: its program file path, spawning a
 * program and quitting the Qt event loop. MainWindowUpgradeHost forwards folder, arguments,
 * verbosity and logging to the main window, which it holds by reference.
 */
#include "shell/self_update/self_update_host.h"

#include <QCoreApplication>

#include "foundation/version_info.h"
#include "platform/spawn.h"
#include "shell/window/main_window.h"

namespace portlex {

QString SelfUpgradeHost::RunningProgramFile() { return ProgramFilePath(); }

pid_t SelfUpgradeHost::StartProgram(const QString& program, const QStringList& arguments,
                                    const QString& workingFolder, int* error) {
    // The pid and error from SpawnProgram pass through unchanged.
    return platform::SpawnProgram(program, arguments, workingFolder, error);
}

// quit() only asks the event loop to end; callers return normally afterwards.
void SelfUpgradeHost::Quit() { QCoreApplication::quit(); }

QString MainWindowUpgradeHost::ProgramFolder() { return window_.programFolder(); }

QStringList MainWindowUpgradeHost::ProcessArguments() { return window_.launchArgs().arguments(); }

bool MainWindowUpgradeHost::VerboseLog() { return window_.state().VerboseLog; }

void MainWindowUpgradeHost::Log(const QString& line) { window_.Log(line); }

}  // namespace portlex
