#pragma once

#include <sys/types.h>

#include <optional>

// Scheduling facts of a running process, and ending one with a wait for its end.
namespace portlex::platform {

struct SchedulingFacts {
    int policy = 0;  // SCHED_OTHER, SCHED_FIFO, SCHED_RR, SCHED_BATCH, SCHED_IDLE
    int nice = 0;    // -20 (highest) to 19
};

// nullopt when the process does not exist or cannot be read.
std::optional<SchedulingFacts> ReadScheduling(pid_t pid);

// Sends SIGKILL and waits up to `timeoutMs` until the process has ended, so that the files
// it held are released. False for an id below 1 or when the signal cannot be sent.
bool EndProcessAndWait(pid_t pid, int timeoutMs);

}  // namespace portlex::platform
