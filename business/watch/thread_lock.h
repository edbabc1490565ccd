#pragma once

#include <memory>
#include <mutex>
#include <vector>

// Locks of the document-window watch; re-entrant, as the platform's critical section is.
namespace portlex {

class TThreadLock {
  public:
    bool Enter() {
        mutex_.lock();
        return true;
    }
    void Leave() { mutex_.unlock(); }
    // For std::lock_guard.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

// A list of owned objects with its lock. Every read and write of `items` happens between
// Lock and Unlock (or under a Guard).
template <typename T>
class TListOfLock {
  public:
    // The time-out is not used: the call waits as long as it must.
    void Lock(int timeoutMs = 10000) {
        (void)timeoutMs;
        lock_.Enter();
    }
    void Unlock() { lock_.Leave(); }
    std::lock_guard<TThreadLock> Guard() { return std::lock_guard<TThreadLock>(lock_); }

    std::vector<std::unique_ptr<T>> items;

  private:
    TThreadLock lock_;
};

}  // namespace portlex
