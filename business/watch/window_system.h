#pragma once

#include <sys/types.h>

#include <QString>

#include <vector>

#include "platform/x11_windows.h"

// The windows of other programs as the document-window watch sees them. The X11 form reads
// the display; tests use a fake. Implementations are called from the GUI thread and the
// watch thread at once.
namespace portlex {

using platform::WindowId;

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    // Top-level windows, topmost first.
    virtual std::vector<WindowId> TopLevelWindows() = 0;
    // Children of a window, topmost first.
    virtual std::vector<WindowId> ChildWindows(WindowId window) = 0;
    virtual bool Exists(WindowId window) = 0;
    virtual QString Caption(WindowId window) = 0;
    virtual pid_t ProcessId(WindowId window) = 0;  // 0 when unknown
    // The program a process runs now (it changes at exec); empty when it cannot be read.
    virtual QString ProgramPath(pid_t process) = 0;
    // The process that started `process`; 0 when unknown.
    virtual pid_t ParentProcessId(pid_t process) = 0;
    virtual void ShowNormal(WindowId window) = 0;
    virtual void BringToForeground(WindowId window) = 0;
};

class X11WindowSystem : public WindowSystem {
  public:
    std::vector<WindowId> TopLevelWindows() override;
    std::vector<WindowId> ChildWindows(WindowId window) override;
    bool Exists(WindowId window) override;
    QString Caption(WindowId window) override;
    pid_t ProcessId(WindowId window) override;
    QString ProgramPath(pid_t process) override;
    pid_t ParentProcessId(pid_t process) override;
    void ShowNormal(WindowId window) override;
    void BringToForeground(WindowId window) override;
};

}  // namespace portlex
