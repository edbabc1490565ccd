#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

#include "platform/x11_windows.h"

// Windows of other programs on the private X server (DISPLAY), as tests look at and handle
// them.
namespace portlex::test {

// A connection of the test's own to DISPLAY, made once the program's is: connecting is not
// thread-safe (libXau names the authority file in a static buffer), and a watch thread may be
// making the program's connection, which it makes once per display under its lock.
xcb_connection_t* ConnectToDisplay();

// Asks a window to close, as its close button does.
void CloseWindow(platform::WindowId window);

// The top-level window with that caption (and of that process, as the X server names it).
platform::WindowId WindowCaptioned(const QString& caption,
                                   std::optional<pid_t> process = std::nullopt);

// Calls `done` until it is true, again whenever the root's children change and at least every
// 100 ms; false when it is not true within 20 s.
bool WaitForDisplay(const std::function<bool()>& done);

// Waits until such a window shows (under a window manager: in its frame); 0 when it has not
// shown within 20 s.
platform::WindowId WaitForWindow(const QString& caption,
                                 std::optional<pid_t> process = std::nullopt);

// The child of the root that holds the window (its frame, or the window itself); 0 when it is
// gone.
platform::WindowId HolderOnRoot(platform::WindowId window);

// The root's children as the X server stacks them, topmost first.
std::vector<platform::WindowId> RootChildrenTopmostFirst();

// Raises the window (under a window manager: its frame) above every other.
void RaiseWindow(platform::WindowId window);

// True when a window manager has put the window into a frame.
bool InFrame(platform::WindowId window);

// Runs `body` on the private display without a window manager (with false), then under each
// window manager of WindowManagerSession::UnderTest() (with true; their homes go into `dir`).
void ForEachWindowManager(const QTemporaryDir& dir, const std::function<void(bool)>& body);

}  // namespace portlex::test
