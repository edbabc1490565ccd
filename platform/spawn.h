#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

// Starting programs: always with an argument list, never through a shell.
namespace portlex::platform {

// Starts `program` (a path, or a name looked up in PATH) with `arguments` in
// `workingFolder` (empty: this process's folder). Returns the new process id, or 0 with
// `error` set to the errno value when it could not be started. Only the standard streams
// are inherited; the ended child is reaped in the background.
pid_t SpawnProgram(const QString& program, const QStringList& arguments,
                   const QString& workingFolder = {}, int* error = nullptr);

// Waits until the process has ended; true when it has ended within `timeoutMs` (an unknown
// process counts as ended).
bool WaitForProcessEnd(pid_t pid, int timeoutMs);

}  // namespace portlex::platform
