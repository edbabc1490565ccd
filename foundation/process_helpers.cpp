/*
 * Looks processes up by program name by scanning the platform process list and returning the first
 * match in list order; killing is passed to the platform.
 */
#include "foundation/process_helpers.h"

#include "platform/process_list.h"

namespace portlex {

pid_t FindProcessIdByExeName(const QString& name) {
    if (name.isEmpty()) return 0;
    for (const platform::ProcessInfo& process : platform::ListProcesses())
        if (process.programName.compare(name, Qt::CaseInsensitive) == 0) return process.pid;
    return 0;
}

bool KillProcessById(pid_t pid) { return platform::EndProcess(pid); }

bool IsProcessRunning(const QString& name) { return FindProcessIdByExeName(name) != 0; }

}  // namespace portlex
