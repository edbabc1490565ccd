#pragma once

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "business/biz_object.h"

namespace portlex {

// One queued item: announced with message 1131, whose wParam is `id`.
struct TMsgInfo {
    qint32 id = 0;
    QString text;                       // empty for pushed messages
    std::unique_ptr<TBizObject> value;  // the queued message; the receiver takes it over
};

// The queue of pushed messages, under its own lock: the message thread appends, the
// receiver of message 1131 takes items out on the GUI thread. The lock may be held across
// several calls (LockMsgQueue); it is recursive.
class TMsgQueue {
  public:
    // Appends an item; returns its id. Ids start at 1, and again at 1 whenever the queue was
    // empty.
    qint32 Add(const QString& text, std::unique_ptr<TBizObject> value);
    // Takes the item of that id out of the queue; nullopt when there is none.
    std::optional<TMsgInfo> Take(qint32 id);
    int Count() const;

    void Enter() const { lock_.lock(); }
    void Leave() const { lock_.unlock(); }

  private:
    mutable std::recursive_mutex lock_;
    std::deque<TMsgInfo> items_;
    qint32 nextId_ = 0;
};

// Enter and leave the queue's lock; the wait is unbounded, whatever the timeout.
inline void LockMsgQueue(const TMsgQueue& queue, int timeoutMs = 10000) {
    (void)timeoutMs;
    queue.Enter();
}
inline void UnlockMsgQueue(const TMsgQueue& queue) { queue.Leave(); }

}  // namespace portlex
