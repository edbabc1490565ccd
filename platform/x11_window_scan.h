#pragma once

#include <sys/types.h>

#include <QString>

#include <optional>
#include <vector>

#include "platform/x11_windows.h"

// One look at every window of the display, read with few round trips to the X server: the
// requests of a look are sent together and their replies collected after.
namespace portlex::platform {

struct ScannedWindow {
    WindowId id = 0;
    QString caption;  // as WindowCaption reads it
    // The local process the X server names as the client that made the window; 0 when it
    // does not say (no X-Resource extension, a client on another machine) or counts processes
    // in another pid namespace than this program's.
    pid_t clientProcess = 0;
    pid_t namedProcess = 0;               // the window's _NET_WM_PID; 0 when it has none
    std::vector<ScannedWindow> children;  // topmost first

    // The server's answer, else _NET_WM_PID; 0 when neither is known.
    pid_t process() const { return clientProcess != 0 ? clientProcess : namedProcess; }
};

// The top-level windows, topmost first, each with all its descendants; empty without a
// display. Under a window manager that keeps EWMH lists they are its clients, ordered by where
// the server stacks their frames; otherwise the root's children in the server's stacking
// order, each frame of a window manager replaced by the client window inside it (WM_STATE),
// so that caption and process are the program's own.
std::vector<ScannedWindow> ScanWindows();

// The caption of each window, or nothing for a window that no longer exists; the requests
// for all of them are sent together.
std::vector<std::optional<QString>> WindowCaptions(const std::vector<WindowId>& windows);

}  // namespace portlex::platform
