#pragma once

#include <sys/types.h>

#include <functional>

namespace portlex::test {

// A forked child that runs `setUp` (open a file, rename itself, ...) and then waits until it is
// ended. The constructor returns once `setUp` has run.
class PausedChild {
  public:
    explicit PausedChild(const std::function<void()>& setUp);
    ~PausedChild() { End(); }
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    pid_t pid() const { return pid_; }
    // Kills the child and reaps it; nothing when it was ended already.
    void End();

  private:
    pid_t pid_ = 0;
};

}  // namespace portlex::test
