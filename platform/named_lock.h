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

    // Takes the lock without waiting; true when this process now holds it.
    bool TryAcquire();
    // Waits until the lock is taken; false when the lock file cannot be opened.
    bool Acquire();
    void Release();
    bool held() const { return held_; }

  private:
    bool Lock(int operation);

    QString name_;
    UniqueFd fd_;
    bool held_ = false;
};

}  // namespace portlex::platform
