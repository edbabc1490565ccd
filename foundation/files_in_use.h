#pragma once

#include <QHash>
#include <QSet>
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
    // process's: it opens them before the look or after its last question. A named file that
    // could not be watched (no inotify, or the user's watches used up) is answered from the
    // look of the current round of questions.
    bool InUse(const QString& path);

    // A new look at the processes (after the user closed programs).
    void LookAgain();

    // Starts a new round of questions: the first question about a file that is not watched
    // takes a new look at the processes, which answers the rest of the round.
    void NextRound();

  private:
    QHash<QString, bool> byItself_;  // named paths that exist
    QSet<QString> unwatched_;        // of those, the ones no watch covers
    bool lookIsOld_ = false;         // taken before the current round
    platform::OpenWatch watch_;
    platform::HeldFiles held_;
};

}  // namespace portlex
