#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "platform/open_watch.h"
#include "platform/process_list.h"

// Whether many files are in use, as IsFileInUse tells, with one look at all processes.
namespace portlex {

class FilesInUse {
  public:
    // Looks at each of `paths` by itself (a folder, a running program) and then once at what
    // the processes hold; from then on, each file that some process opens is noticed.
    explicit FilesInUse(const QStringList& paths);

    // IsFileInUse(path) as of that look, for a file no process opened since; else, or for a
    // path not named, as it is now. The caller's own opens of a named file count as some
    // process's: it opens them before the look or after its last question.
    bool InUse(const QString& path);

    // A new look at the processes (after the user closed programs).
    void LookAgain();

  private:
    QHash<QString, bool> byItself_;  // named paths that exist
    platform::OpenWatch watch_;
    platform::HeldFiles held_;
};

}  // namespace portlex
