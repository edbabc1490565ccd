/*
 * Keeps queued items in arrival order under a recursive lock, gives each one an id, and hands
 * items out by id.
 */
#include "business/transfer/message_queue.h"

namespace portlex {

qint32 TMsgQueue::Add(const QString& text, std::unique_ptr<TBizObject> value) {
    std::lock_guard lock(lock_);
    // Restarting at 1 when the queue is empty means an id can recur once its item has been taken.
    if (items_.empty()) nextId_ = 0;
    ++nextId_;
    items_.push_back({nextId_, text, std::move(value)});
    return nextId_;
}

std::optional<TMsgInfo> TMsgQueue::Take(qint32 id) {
    std::lock_guard lock(lock_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->id != id) continue;
        // The item is moved out, so its value now belongs to the caller.
        TMsgInfo item = std::move(*it);
        items_.erase(it);
        return item;
    }
    return std::nullopt;
}

int TMsgQueue::Count() const {
    std::lock_guard lock(lock_);
    return int(items_.size());
}

}  // namespace portlex
