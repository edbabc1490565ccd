/*
 * Tells whether watched files were opened, changed or replaced since a point in time. It pairs one
 * inotify descriptor with the device and inode each path had when it was added. Events are drained
 * only on demand: OpenedOrReplacedSince and Clear first read pending events into per-watch flags,
 * and OpenedOrReplacedSince then compares the path's current identity with the one recorded. Clear
 * resets the flags but keeps gone_, so a deleted file is still reported after it.
 */
#include "platform/open_watch.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace portlex::platform {

// Non-blocking, so ReadEvents stops at an empty queue instead of waiting. An invalid descriptor
// makes every Add fail.
OpenWatch::OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool OpenWatch::Add(const QString& path) {
    if (!fd_.valid()) return false;
    // The watch goes in before the stat, so events from then on are recorded for the file that
    // stat then identifies.
    const int watch = ::inotify_add_watch(fd_.get(), QFile::encodeName(path).constData(),
                                          IN_OPEN | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
    if (watch < 0) return false;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
    watches_.insert(path, {watch, info.st_dev, info.st_ino});
    // Watching the same file again returns the same watch descriptor, and its flag is reset.
    opened_.insert(watch, false);
    return true;
}

bool OpenWatch::OpenedOrReplacedSince(const QString& path) {
    const auto found = watches_.constFind(path);
    // A path that is not watched counts as changed, so the caller never trusts it.
    if (found == watches_.constEnd()) return true;
    ReadEvents();
    // Another file at the path now is not the one watched.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || info.st_dev != found->device ||
        info.st_ino != found->inode)
        return true;
    // A watch descriptor missing from opened_ defaults to true, so it also counts as changed.
    return gone_.contains(found->watch) || opened_.value(found->watch, true);
}

void OpenWatch::Clear() {
    ReadEvents();
    for (bool& opened : opened_) opened = false;
}

void OpenWatch::ReadEvents() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero, or -1 with EAGAIN on the drained non-blocking descriptor, ends the loop.
        if (n <= 0) return;
        // Each record is a header followed by len bytes of name. The loop stops where no whole
        // header fits.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A queue that overflowed lost events: any file may have been opened.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                for (bool& opened : opened_) opened = true;
            } else if (opened_.contains(event->wd)) {
                // Any event on the watch sets the flag, whether an open, an attribute change, a
                // move or a deletion.
                opened_[event->wd] = true;
                // The file is gone; what takes its name is not watched.
                if ((event->mask & IN_IGNORED) != 0) gone_.insert(event->wd);
            }
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}

}  // namespace portlex::platform
