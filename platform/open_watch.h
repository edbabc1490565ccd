#pragma once

#include <sys/types.h>

#include <QHash>
#include <QSet>
#include <QString>

#include "platform/unique_fd.h"

// Which files some process opened, or that were replaced, removed or moved, since they were put
// under watch (inotify), so that one look at what the processes hold stays true for the files
// nothing happened to since.
namespace portlex::platform {

class OpenWatch {
  public:
    OpenWatch();
    // Watches the file at `path` (the one a link leads to); false when it cannot be watched.
    bool Add(const QString& path);
    // True when some process (this one too) opened the file, or its name was taken from it,
    // since it was put under watch or since Clear; also when it is not watched or was deleted.
    bool OpenedOrReplacedSince(const QString& path);
    // Forgets the opens so far.
    void Clear();

  private:
    void ReadEvents();

    UniqueFd fd_;
    struct Watch {
        int watch = -1;
        dev_t device = 0;
        ino_t inode = 0;  // of the file watched
    };
    QHash<QString, Watch> watches_;  // by path
    QHash<int, bool> opened_;        // watch descriptor -> something happened since
    QSet<int> gone_;                 // watches the kernel ended (the file was deleted)
};

}  // namespace portlex::platform
