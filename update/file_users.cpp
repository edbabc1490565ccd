/*
 * Lists the processes holding a file by matching the ids the platform reports as users against the
 * full process list, which supplies each program path.
 */
#include "update/file_users.h"

#include <algorithm>

#include "platform/process_list.h"

namespace portlex {

bool GetProcessesUsingFile(const QString& path, QList<FileUserProcess>& list) {
    const std::vector<pid_t> users = platform::ProcessesUsingFile(path);
    if (users.empty()) return false;
    bool added = false;
    for (const platform::ProcessInfo& process : platform::ListProcesses()) {
        // Id 0 never counts, even when the platform reports it as a user.
        if (process.pid == 0 || std::find(users.begin(), users.end(), process.pid) == users.end())
            continue;
        list.append({process.programPath, process.pid});
        added = true;
    }
    return added;
}

}  // namespace portlex
