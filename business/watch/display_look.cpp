/*
 * Takes one snapshot of the window tree and answers from it which windows show a name and which
 * process owns each. Program paths and parent processes are asked of the window system at most
 * once per look and then cached.
 */
#include "business/watch/display_look.h"

#include <unistd.h>

namespace portlex {

DisplayLook::DisplayLook(WindowSystem& windows, const std::vector<ScannedWindow>& topLevels)
    : windows_(windows), self_(::getpid()) {
    topLevels_.reserve(topLevels.size());
    for (const ScannedWindow& top : topLevels) {
        TopLevel& level = topLevels_.emplace_back(TopLevel{top.namedProcess, {}});
        // Depth first: each child, then its own children, before the next sibling.
        auto flatten = [&level](const ScannedWindow& window, const auto& self) -> void {
            // Captions are upper-cased once here, so each search only upper-cases the name.
            level.shown.push_back({window.id, window.caption.toUpper(), window.process()});
            for (const ScannedWindow& child : window.children) self(child, self);
        };
        flatten(top, flatten);
    }
}

std::vector<WindowCandidate> DisplayLook::ShowingName(const QString& name) const {
    std::vector<WindowCandidate> candidates;
    if (name.isEmpty()) return candidates;
    const QString upperName = name.toUpper();
    for (const TopLevel& top : topLevels_) {
        for (const Shown& shown : top.shown) {
            if (!shown.upperCaption.contains(upperName)) continue;
            const pid_t owner = shown.process != 0 ? shown.process : top.namedProcess;
            if (owner != self_) candidates.push_back({shown.window, shown.upperCaption, owner});
            // Only the first match in each top-level counts, even when it is left out as this
            // process's own window.
            break;
        }
    }
    return candidates;
}

QString DisplayLook::ProgramPath(pid_t process) {
    const auto found = programs_.constFind(process);
    if (found != programs_.constEnd()) return *found;
    return *programs_.insert(process, windows_.ProgramPath(process));
}

bool DisplayLook::IsOpenedBy(pid_t process, pid_t opener) {
    if (process == opener) return true;
    constexpr int kMaxDepth = 64;
    // Climbs the parent chain until it reaches pid 1 or lower, or after 64 steps. For example,
    // with 500 whose parent is 400, whose parent is opener 300, the second step returns true.
    for (int depth = 0; depth < kMaxDepth && process > 1; ++depth) {
        auto found = parents_.constFind(process);
        if (found == parents_.constEnd())
            found = parents_.insert(process, windows_.ParentProcessId(process));
        process = *found;
        if (process == opener) return true;
    }
    return false;
}

}  // namespace portlex
