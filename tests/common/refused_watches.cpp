/*
 * A RefusedWatches object raises an atomic flag for its lifetime. While the flag is raised, the
 * linker-wrapped inotify_add_watch fails with ENOSPC instead of reaching the real function.
 */
#include "tests/common/refused_watches.h"

#include <errno.h>
#include <stdint.h>

#include <atomic>

namespace {
std::atomic<bool> refused{false};
}

extern "C" int __real_inotify_add_watch(int fd, const char* path, uint32_t mask);
extern "C" int __wrap_inotify_add_watch(int fd, const char* path, uint32_t mask) {
    if (refused) {
        errno = ENOSPC;
        return -1;
    }
    return __real_inotify_add_watch(fd, path, mask);
}

namespace portlex::test {

RefusedWatches::RefusedWatches() { refused = true; }
RefusedWatches::~RefusedWatches() { refused = false; }

}  // namespace portlex::test
