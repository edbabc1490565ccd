#pragma once

#include <QStringList>

namespace portlex::updater {

// Test hook: when this environment variable names a file, the updater writes the index of
// the entry it is about to install into it before each entry after the first, and then
// waits there until it is killed.
inline constexpr char kPauseInstallVariable[] = "PORTLEXUPGRADE_PAUSE_INSTALL";

// The updater program: its shared memory, its window and one run for the arguments (the
// job file's path first); returns the exit code.
int RunUpdater(const QStringList& arguments);

}  // namespace portlex::updater
