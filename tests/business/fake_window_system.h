/*
 * Stands in for the window system with windows and processes that a test sets up, all kept in maps
 * behind one mutex so the test thread and the watch thread can call in at once. Add puts each
 * window first among its siblings, so order_ and every children_ list run topmost first, and Scan
 * walks order_ from the top, building each window's tree through Scanned. Captions, ProgramPath
 * and ParentProcessId answer from the same maps. ShowNormal and BringToForeground only log the
 * window they were given, and Raised hands the raise log back for checks.
 */
#pragma once

#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "business/watch/window_system.h"

namespace portlex::test {

// Windows of other programs, set up by a test; safe to use from the watch thread.
class FakeWindowSystem : public WindowSystem {
  public:
    // Adds a top-level window on top of the others (or a child of `parent`, on top of its
    // siblings). `process`: the one the X server or the window names, 0 for none.
    void Add(WindowId window, const QString& caption, pid_t process, WindowId parent = 0) {
        std::lock_guard lock(mutex_);
        windows_[window] = {caption, process, parent};
        std::vector<WindowId>& siblings = parent == 0 ? order_ : children_[parent];
        // Inserting at the front keeps the newest window on top: adding 1 and then 2 at the top
        // level leaves order_ as {2, 1}, so Scan reports 2 first.
        siblings.insert(siblings.begin(), window);
    }
    void Remove(WindowId window) {
        std::lock_guard lock(mutex_);
        windows_.erase(window);
        // Only the window's entry and its top-level place go; a child id left in children_ is
        // passed over by Scanned, which checks windows_ before descending.
        std::erase(order_, window);
    }
    void SetCaption(WindowId window, const QString& caption) {
        std::lock_guard lock(mutex_);
        windows_[window].caption = caption;
    }
    void SetProgram(pid_t process, const QString& path) {
        std::lock_guard lock(mutex_);
        programs_[process] = path;
    }
    void SetParent(pid_t process, pid_t parent) {
        std::lock_guard lock(mutex_);
        parents_[process] = parent;
    }
    QString Caption(WindowId window) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(window);
        return found == windows_.end() ? QString() : found->second.caption;
    }
    // Returns a copy, so the test can look at it while the watch thread goes on raising windows.
    std::vector<WindowId> Raised() {
        std::lock_guard lock(mutex_);
        return raised_;
    }

    std::vector<ScannedWindow> Scan() override {
        std::lock_guard lock(mutex_);
        std::vector<ScannedWindow> scanned;
        for (WindowId window : order_) scanned.push_back(Scanned(window));
        return scanned;
    }
    // Gives one entry per asked window, in the same order; a window removed or never added yields
    // nullopt rather than an empty caption, so a vanished window differs from an untitled one.
    std::vector<std::optional<QString>> Captions(const std::vector<WindowId>& windows) override {
        std::lock_guard lock(mutex_);
        std::vector<std::optional<QString>> captions;
        for (WindowId window : windows) {
            auto found = windows_.find(window);
            captions.push_back(found == windows_.end() ? std::nullopt
                                                       : std::optional(found->second.caption));
        }
        return captions;
    }
    QString ProgramPath(pid_t process) override {
        std::lock_guard lock(mutex_);
        // An unset process yields an empty path, and operator[] stores that empty entry.
        return programs_[process];
    }
    pid_t ParentProcessId(pid_t process) override {
        std::lock_guard lock(mutex_);
        auto found = parents_.find(process);
        // A process with no parent set reports 0.
        return found == parents_.end() ? 0 : found->second;
    }
    void ShowNormal(WindowId window) override {
        std::lock_guard lock(mutex_);
        shown_.push_back(window);
    }
    void BringToForeground(WindowId window) override {
        std::lock_guard lock(mutex_);
        raised_.push_back(window);
    }

  private:
    // Recurses through children_ in their topmost-first order and skips children no longer in
    // windows_; it must run with mutex_ held, as Scan does.
    ScannedWindow Scanned(WindowId window) {
        const Window& shown = windows_[window];
        ScannedWindow scanned{window, shown.caption, shown.process, 0, {}};
        for (WindowId child : children_[window])
            if (windows_.count(child) != 0) scanned.children.push_back(Scanned(child));
        return scanned;
    }

    struct Window {
        QString caption;
        pid_t process = 0;
        WindowId parent = 0;
    };
    std::mutex mutex_;
    std::map<WindowId, Window> windows_;
    std::vector<WindowId> order_;  // topmost first
    // Child ids per parent, topmost first; entries stay after Remove.
    std::map<WindowId, std::vector<WindowId>> children_;
    std::map<pid_t, QString> programs_;
    std::map<pid_t, pid_t> parents_;
    std::vector<WindowId> shown_;
    std::vector<WindowId> raised_;
};

}  // namespace portlex::test
