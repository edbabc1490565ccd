#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/user_folders.h"

namespace portlex::platform {

NamedLock::NamedLock(QString name) : name_(std::move(name)) {}

NamedLock::~NamedLock() { Release(); }

bool NamedLock::Lock(int operation) {
    if (held_) return true;
    if (!fd_.valid()) {
        const QByteArray path =
            QFile::encodeName(RuntimeFolder() + QLatin1Char('/') + name_ + QStringLiteral(".lock"));
        fd_ = UniqueFd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.valid()) return false;
    }
    int result;
    do {
        result = ::flock(fd_.get(), operation);
    } while (result != 0 && errno == EINTR);
    held_ = result == 0;
    return held_;
}

bool NamedLock::TryAcquire() { return Lock(LOCK_EX | LOCK_NB); }

bool NamedLock::Acquire() { return Lock(LOCK_EX); }

void NamedLock::Release() {
    fd_.Close();  // closing drops the lock
    held_ = false;
}

}  // namespace portlex::platform
