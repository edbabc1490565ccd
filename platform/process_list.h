#pragma once

#include <sys/types.h>

#include <QString>

#include <QByteArray>

#include <set>
#include <utility>
#include <vector>

// Running processes from /proc.
namespace portlex::platform {

struct ProcessInfo {
    pid_t pid = 0;
    QString programPath;  // /proc/<pid>/exe, without a " (deleted)" mark
    QString programName;  // its file name
    int nice = 0;         // scheduling priority, -20 (highest) to 19
};

// The path a process was started from (/proc/<pid>/exe), also after that file has been
// replaced or removed (the kernel's " (deleted)" mark is dropped); empty when unreadable.
QString ProcessProgramPath(pid_t pid);

// The process that started `pid` (or adopted it when that one ended); 0 when unknown.
pid_t ParentProcessId(pid_t pid);

// Every process whose program file can be read (the caller's own processes; all of them for
// root), in the order of /proc. Kernel threads and zombies have no program file.
std::vector<ProcessInfo> ListProcesses();

// Sends SIGKILL; false for an id below 1 or when the signal cannot be sent.
bool EndProcess(pid_t pid);

// Processes that have the file open (/proc/<pid>/fd) or mapped (/proc/<pid>/maps), matched
// by device and inode; this process included. Processes that cannot be inspected are left
// out.
std::vector<pid_t> ProcessesUsingFile(const QString& path);

// The files that the processes had open or mapped when it was read: one look at all of them,
// for many questions.
class HeldFiles {
  public:
    // Reads every process's open files and mappings, as ProcessesUsingFile looks at them.
    static HeldFiles Read();
    // True when some process held the file at `path` (the one a link leads to).
    bool Holds(const QString& path) const;

  private:
    std::set<std::pair<dev_t, ino_t>> files_;
    std::set<QByteArray> mappedPaths_;  // as the kernel shows them
};

}  // namespace portlex::platform
