#pragma once

#include <sys/types.h>

#include <QString>

// Finding and ending processes by the file name of their program.
namespace portlex {

// The id of the first process whose program file name equals `name` ignoring case; 0 when
// there is none or the name is empty.
pid_t FindProcessIdByExeName(const QString& name);

// Ends the process at once; false for id 0 or when it cannot be ended.
bool KillProcessById(pid_t pid);

// True when some process's program file name equals `name` ignoring case.
bool IsProcessRunning(const QString& name);

}  // namespace portlex
