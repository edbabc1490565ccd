#pragma once

#include <QString>

#include "platform/unique_fd.h"

// A named lock between processes of one user: flock(LOCK_EX|LOCK_NB) on
// RuntimeFolder()/<name>.lock. The kernel drops it when the owner ends, however it ends.
namespace portlex::platform {

class NamedLock {
  public:
    explicit NamedLock(QString name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    enum class Outcome {
        Acquired,     // this process holds the lock now
        HeldByOther,  // another process holds it
        Unavailable,  // the lock file cannot be opened or locked (see error())
    };
    // Takes the lock without waiting.
    Outcome TryLock();
    // True when this process now holds the lock.
    bool TryAcquire() { return TryLock() == Outcome::Acquired; }
    // Why the last attempt found the lock unavailable.
    const QString& error() const { return error_; }
    // Waits until the lock is taken; false when the lock file cannot be opened.
    bool Acquire();
    void Release();
    bool held() const { return held_; }

  private:
    bool Lock(int operation);

    QString name_;
    QString error_;
    UniqueFd fd_;
    bool held_ = false;
};

}  // namespace portlex::platform
