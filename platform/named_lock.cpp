/*
 * Opens a lock file under the runtime folder and holds the lock with flock. The file is created
 * with mode 0600 and its descriptor is kept between attempts. Lock applies the requested flock
 * operation, retries when a signal interrupts it, and records in error_ any failure other than
 * contention. TryLock and Acquire both go through Lock. Release closes the descriptor, so the next
 * attempt opens the file again.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>

#include "platform/system_error_text.h"
#include "platform/user_folders.h"

namespace portlex::platform {

NamedLock::NamedLock(QString name) : name_(std::move(name)) {}

NamedLock::~NamedLock() { Release(); }

bool NamedLock::Lock(int operation) {
    // A call while the lock is held succeeds at once and leaves error_ as it was.
    if (held_) return true;
    error_.clear();
    const QString path = RuntimeFolder() + QLatin1Char('/') + name_ + QStringLiteral(".lock");
    if (!fd_.valid()) {
        // O_NOFOLLOW refuses a symbolic link at the lock path. O_CLOEXEC keeps a started program
        // from inheriting the descriptor and, with it, the lock.
        fd_ = UniqueFd(::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.valid()) {
            error_ = path + QStringLiteral(": ") + SystemErrorText(errno);
            return false;
        }
    }
    int result;
    do {
        result = ::flock(fd_.get(), operation);
    } while (result != 0 && errno == EINTR);
    // A refusal (ENOLCK, EOPNOTSUPP where the runtime folder is on NFS or FUSE) names the call.
    if (result != 0 && errno != EWOULDBLOCK)
        error_ = QStringLiteral("flock ") + path + QStringLiteral(": ") + SystemErrorText(errno);
    held_ = result == 0;
    return held_;
}

NamedLock::Outcome NamedLock::TryLock() {
    if (Lock(LOCK_EX | LOCK_NB)) return Outcome::Acquired;
    // After a failed Lock, an empty error_ can only mean contention.
    return error_.isEmpty() ? Outcome::HeldByOther : Outcome::Unavailable;
}

bool NamedLock::Acquire() { return Lock(LOCK_EX); }

void NamedLock::Release() {
    fd_.Close();  // closing drops the lock
    held_ = false;
}

}  // namespace portlex::platform
