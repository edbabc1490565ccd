/*
 * Forks a child that runs the setup callback, writes one byte to a pipe and then pauses until it
 * is killed. The constructor blocks on that byte, and End kills and reaps the child.
 */
#include "tests/common/paused_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace portlex::test {

PausedChild::PausedChild(const std::function<void()>& setUp) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        setUp();
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    if (pid_ > 0) {
        char c;
        [[maybe_unused]] auto n = ::read(ready[0], &c, 1);
    } else {
        // fork failed and returned -1, so pid_ is kept at 0 and End does nothing.
        pid_ = 0;
    }
    ::close(ready[0]);
}

void PausedChild::End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

}  // namespace portlex::test
