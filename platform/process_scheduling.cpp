/*
 * Reads a process's scheduling policy and nice value, and ends a process with a wait for its end.
 * The pidfd is opened before the signal, so it refers to the process that receives the signal.
 */
#include "platform/process_scheduling.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace portlex::platform {

std::optional<SchedulingFacts> ReadScheduling(pid_t pid) {
    if (pid < 1) return std::nullopt;
    const int policy = ::sched_getscheduler(pid);
    if (policy < 0) return std::nullopt;
    // getpriority may return -1 as a real nice value, so only a set errno marks failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (nice == -1 && errno != 0) return std::nullopt;
    // SCHED_RESET_ON_FORK is a flag combined into the policy, and it is masked off to leave the
    // bare policy.
    return SchedulingFacts{policy & ~SCHED_RESET_ON_FORK, nice};
}

bool EndProcessAndWait(pid_t pid, int timeoutMs) {
    if (pid < 1) return false;
    // A pidfd turns readable once the process has ended and its files are closed.
    const UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (::kill(pid, SIGKILL) != 0) return false;
    // Without a pidfd there is no wait. A wait that times out still returns true, because the
    // signal was sent.
    if (pidFd.valid()) {
        pollfd wait{pidFd.get(), POLLIN, 0};
        while (::poll(&wait, 1, timeoutMs) < 0 && errno == EINTR) {
        }
    }
    return true;
}

}  // namespace portlex::platform
