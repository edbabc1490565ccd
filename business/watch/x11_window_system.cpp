/*
 * Implements the watch's window access by handing each call straight to the X11 and process
 * helpers of the platform layer.
 */
#include "business/watch/window_system.h"

#include "platform/process_list.h"

namespace portlex {

std::vector<ScannedWindow> X11WindowSystem::Scan() { return platform::ScanWindows(); }
std::vector<std::optional<QString>> X11WindowSystem::Captions(
    const std::vector<WindowId>& windows) {
    return platform::WindowCaptions(windows);
}
QString X11WindowSystem::ProgramPath(pid_t process) {
    // A process of 0 (unknown) or below reads nothing and gives an empty path, so callers get
    // "cannot be read" rather than a lookup.
    return process > 0 ? platform::ProcessProgramPath(process) : QString();
}
pid_t X11WindowSystem::ParentProcessId(pid_t process) { return platform::ParentProcessId(process); }
void X11WindowSystem::ShowNormal(WindowId window) { platform::ShowWindowNormal(window); }
void X11WindowSystem::BringToForeground(WindowId window) { platform::SetForegroundWindow(window); }

}  // namespace portlex
