#include "business/watch/window_system.h"

#include "platform/process_list.h"

namespace portlex {

std::vector<WindowId> X11WindowSystem::TopLevelWindows() {
    return platform::StackedTopLevelWindows();
}
std::vector<WindowId> X11WindowSystem::ChildWindows(WindowId window) {
    return platform::ChildWindows(window);
}
bool X11WindowSystem::Exists(WindowId window) { return platform::WindowExists(window); }
QString X11WindowSystem::Caption(WindowId window) { return platform::WindowCaption(window); }
pid_t X11WindowSystem::ProcessId(WindowId window) { return platform::WindowProcessId(window); }
QString X11WindowSystem::ProgramPath(pid_t process) {
    return process > 0 ? platform::ProcessProgramPath(process) : QString();
}
pid_t X11WindowSystem::ParentProcessId(pid_t process) { return platform::ParentProcessId(process); }
void X11WindowSystem::ShowNormal(WindowId window) { platform::ShowWindowNormal(window); }
void X11WindowSystem::BringToForeground(WindowId window) { platform::SetForegroundWindow(window); }

}  // namespace portlex
