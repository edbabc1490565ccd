#pragma once

#include <QString>

#include <map>
#include <mutex>
#include <vector>

#include "business/watch/window_system.h"

namespace portlex::test {

// Windows of other programs, set up by a test; safe to use from the watch thread.
class FakeWindowSystem : public WindowSystem {
  public:
    // Adds a top-level window on top of the others (or a child of `parent`, on top of its
    // siblings).
    void Add(WindowId window, const QString& caption, pid_t process, WindowId parent = 0) {
        std::lock_guard lock(mutex_);
        windows_[window] = {caption, process, parent};
        std::vector<WindowId>& siblings = parent == 0 ? order_ : children_[parent];
        siblings.insert(siblings.begin(), window);
    }
    void Remove(WindowId window) {
        std::lock_guard lock(mutex_);
        windows_.erase(window);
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
    std::vector<WindowId> Raised() {
        std::lock_guard lock(mutex_);
        return raised_;
    }

    std::vector<WindowId> TopLevelWindows() override {
        std::lock_guard lock(mutex_);
        return order_;
    }
    std::vector<WindowId> ChildWindows(WindowId window) override {
        std::lock_guard lock(mutex_);
        return children_[window];
    }
    bool Exists(WindowId window) override {
        std::lock_guard lock(mutex_);
        return windows_.count(window) != 0;
    }
    QString Caption(WindowId window) override {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(window);
        return found == windows_.end() ? QString() : found->second.caption;
    }
    pid_t ProcessId(WindowId window) override {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(window);
        return found == windows_.end() ? 0 : found->second.process;
    }
    QString ProgramPath(pid_t process) override {
        std::lock_guard lock(mutex_);
        return programs_[process];
    }
    pid_t ParentProcessId(pid_t process) override {
        std::lock_guard lock(mutex_);
        auto found = parents_.find(process);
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
    struct Window {
        QString caption;
        pid_t process = 0;
        WindowId parent = 0;
    };
    std::mutex mutex_;
    std::map<WindowId, Window> windows_;
    std::vector<WindowId> order_;  // topmost first
    std::map<WindowId, std::vector<WindowId>> children_;
    std::map<pid_t, QString> programs_;
    std::map<pid_t, pid_t> parents_;
    std::vector<WindowId> shown_;
    std::vector<WindowId> raised_;
};

}  // namespace portlex::test
