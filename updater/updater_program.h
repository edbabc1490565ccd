#pragma once

#include <QStringList>

#include <functional>

namespace portlex::updater {

// The updater program: its shared memory, its window and one run for the arguments (the
// job file's path first); returns the exit code. `beforeInstallEntry`, when given, runs
// before each entry of the job is installed, with the entry's index.
int RunUpdater(const QStringList& arguments,
               std::function<void(int index)> beforeInstallEntry = {});

}  // namespace portlex::updater
