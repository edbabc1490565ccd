#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

// Top-level windows of any program on the X display, the stand-in for the window manager
// calls of the original platform. Without a display there are no windows and every action
// does nothing.
namespace portlex::platform {

using WindowId = std::uint32_t;

bool HasDisplay();

// Managed clients (_NET_CLIENT_LIST) and the root's own children, which include windows
// that exist but were never mapped.
std::vector<WindowId> TopLevelWindows();

QString WindowClassName(WindowId window);    // class part of WM_CLASS
pid_t WindowProcessId(WindowId window);      // _NET_WM_PID, 0 when unknown
QString WindowProgramPath(WindowId window);  // /proc/<pid>/exe, empty when unknown
QString WindowCaption(WindowId window);      // _NET_WM_NAME, else WM_NAME of any text type

void SetWindowClass(WindowId window, const QString& instance, const QString& className);

// True when the window and all its ancestors are mapped.
bool IsWindowViewable(WindowId window);

void ShowWindowNormal(WindowId window);  // map and restore from iconic state
void HideWindow(WindowId window);        // withdraw (unmap)
void SetForegroundWindow(WindowId window);
void SetTopmost(WindowId window, bool topmost);

// A window message carried as a ClientMessage of type "PORTLEX_WINDOW_MESSAGE" with
// (message, wParam, lParam) in its first three 32-bit fields. Returns once the X server
// has taken the event; false when there is no display.
bool SendWindowMessage(WindowId window, std::uint32_t message, std::int32_t wParam,
                       std::int32_t lParam);

struct WindowMessage {
    WindowId window;
    std::uint32_t message;
    std::int32_t wParam;
    std::int32_t lParam;
};
// Decodes an xcb event seen by a Qt native event filter; false for any other event.
bool DecodeWindowMessage(const void* xcbEvent, WindowMessage& out);

// Global atoms: an X atom names a byte text for every program on the display. 0 without a
// display.
std::uint32_t AddGlobalAtom(const QByteArray& name);
QByteArray GlobalAtomName(std::uint32_t atom);

// True while the window exists on the display.
bool WindowExists(WindowId window);

}  // namespace portlex::platform
