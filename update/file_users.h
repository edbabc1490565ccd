#pragma once

#include <sys/types.h>

#include <QList>
#include <QString>

namespace portlex {

// A process that holds a file: its program's full path and its id.
struct FileUserProcess {
    QString ProgramPath;
    pid_t ProcessId = 0;
};

// Appends every process that has the file open or mapped (this one included); true when
// it appended any. Processes that cannot be inspected are left out.
bool GetProcessesUsingFile(const QString& path, QList<FileUserProcess>& list);

}  // namespace portlex
