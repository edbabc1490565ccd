#pragma once

#include <sys/types.h>

#include <QString>

#include <optional>
#include <vector>

#include "platform/x11_window_scan.h"
#include "platform/x11_windows.h"

// The windows of other programs as the document-window watch sees them. The X11 form reads
// the display; tests use a fake. Implementations are called from the GUI thread and the
// watch thread at once.
namespace portlex {

using platform::ScannedWindow;
using platform::WindowId;

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    // One look at the display: the top-level windows, topmost first, each with its children
    // (topmost first) and the process each window belongs to (0 when unknown).
    virtual std::vector<ScannedWindow> Scan() = 0;
    // The caption of each window; nothing for a window that no longer exists.
    virtual std::vector<std::optional<QString>> Captions(const std::vector<WindowId>& windows) = 0;
    // The program a process runs now (it changes at exec); empty when it cannot be read.
    virtual QString ProgramPath(pid_t process) = 0;
    // The process that started `process`; 0 when unknown.
    virtual pid_t ParentProcessId(pid_t process) = 0;
    virtual void ShowNormal(WindowId window) = 0;
    virtual void BringToForeground(WindowId window) = 0;
};

class X11WindowSystem : public WindowSystem {
  public:
    std::vector<ScannedWindow> Scan() override;
    std::vector<std::optional<QString>> Captions(const std::vector<WindowId>& windows) override;
    QString ProgramPath(pid_t process) override;
    pid_t ParentProcessId(pid_t process) override;
    void ShowNormal(WindowId window) override;
    void BringToForeground(WindowId window) override;
};

}  // namespace portlex
