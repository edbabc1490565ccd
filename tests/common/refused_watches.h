#pragma once

// inotify_add_watch through a wrapper (link the test with -Wl,--wrap=inotify_add_watch) that
// refuses every watch while a RefusedWatches lives, as the kernel does once the user's
// watches are used up.
namespace portlex::test {

class RefusedWatches {
  public:
    RefusedWatches();
    ~RefusedWatches();
    RefusedWatches(const RefusedWatches&) = delete;
    RefusedWatches& operator=(const RefusedWatches&) = delete;
};

}  // namespace portlex::test
