/*
 * Maps a process's scheduling policy and nice value to a language-string id and loads that text.
 * The pid overload reads the scheduling facts first, and a failed read arrives as an empty
 * optional.
 */
#include "update/priority_class.h"

#include <sched.h>

#include "update/lang_strings.h"

namespace portlex {
namespace {

constexpr int kHighText = 26;
constexpr int kIdleText = 27;
constexpr int kNormalText = 28;
constexpr int kRealTimeText = 29;
constexpr int kNotPresentText = 30;

int PriorityTextId(const std::optional<platform::SchedulingFacts>& facts) {
    if (!facts) return kNotPresentText;
    switch (facts->policy) {
        case SCHED_FIFO:
        case SCHED_RR:
            return kRealTimeText;
        case SCHED_IDLE:
            return kIdleText;
        case SCHED_OTHER:
        case SCHED_BATCH:
            break;
        default:
            return kNotPresentText;
    }
    // Only nice -10 or lower, exactly 0, or 19 and up have a class; nice -5 or 5, for example,
    // falls through to the not-present text.
    if (facts->nice <= -10) return kHighText;
    if (facts->nice == 0) return kNormalText;
    if (facts->nice >= 19) return kIdleText;
    return kNotPresentText;
}

}  // namespace

QString PriorityClassText(const std::optional<platform::SchedulingFacts>& facts) {
    return LoadLangStr(PriorityTextId(facts));
}

QString PriorityClassText(pid_t pid) { return PriorityClassText(platform::ReadScheduling(pid)); }

}  // namespace portlex
