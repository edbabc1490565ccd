#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The process's one connection to the X display, shared by the X11 stand-ins of platform/.
namespace portlex::platform {

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XReply<T> TakeReply(T* reply) {
    return XReply<T>(reply, &std::free);
}

class X11Display {
  public:
    // The connection, made on first use from DISPLAY; a display named only later (DISPLAY set
    // after an earlier look found none) is connected to then. It is never closed: a thread
    // that still uses it while the program exits finds it open, and the system closes it
    // with the process.
    static X11Display& Get();

    bool ok() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    // The atom of that name, asked of the server once per name; XCB_ATOM_NONE without a
    // display.
    xcb_atom_t Atom(const char* name);
    // The client that made a window: the bits of its id above the client's own numbering.
    std::uint32_t ClientOf(xcb_window_t window) const { return window & ~resourceIdMask_; }
    // True when the server names the local process of each client (X-Resource 1.2 and later)
    // by this program's process numbers: it names this connection's by getpid().
    bool namesClientProcesses() const { return namesClientProcesses_; }

  private:
    X11Display() = default;
    ~X11Display() = delete;
    void ConnectIfNamed();

    std::atomic<xcb_connection_t*> connection_ = nullptr;
    // Set before the connection is published.
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::uint32_t resourceIdMask_ = 0;
    bool namesClientProcesses_ = false;

    QMutex mutex_;
    QByteArray tried_;  // the display name of the last attempt
    QHash<QByteArray, xcb_atom_t> atoms_;
};

}  // namespace portlex::platform
