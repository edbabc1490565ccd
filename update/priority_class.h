#pragma once

#include <sys/types.h>

#include <QString>

#include <optional>

#include "platform/process_scheduling.h"

namespace portlex {

// The priority class text of the file-in-use list: real-time (SCHED_FIFO, SCHED_RR) message
// 29, high (nice -10 or below) message 26, normal (nice 0) message 28, idle (SCHED_IDLE or
// nice 19) message 27; anything else, or an unreadable process, message 30.
QString PriorityClassText(const std::optional<platform::SchedulingFacts>& facts);
QString PriorityClassText(pid_t pid);

}  // namespace portlex
