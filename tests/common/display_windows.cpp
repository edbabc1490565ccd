/*
 * Gives display tests helpers that work on the X server over xcb. Each helper opens a short-lived
 * connection of its own and closes it before returning. WindowCaptioned scans the windows for a
 * caption, and WaitForDisplay retests a condition until it holds or 20 seconds pass, waking on
 * root changes or every 100 ms. HolderOnRoot climbs the window tree to the root's child that holds
 * a window; RaiseWindow and InFrame build on it. ForEachWindowManager runs a test body once with
 * no window manager and once under each window manager under test.
 */
#include "tests/common/display_windows.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

#include "platform/x11_display.h"
#include "platform/x11_window_scan.h"
#include "platform/x11_windows.h"
#include "tests/common/window_manager_session.h"
#include "tests/common/xcb_client.h"

namespace portlex::test {

using platform::WindowId;

// Calls platform::X11Display::Get() before opening the connection; the caller owns the returned
// connection and must disconnect it.
xcb_connection_t* ConnectToDisplay() {
    platform::X11Display::Get();
    return xcb_connect(nullptr, nullptr);
}

// Asks the window's client to close it with a WM_DELETE_WINDOW client message, as a window manager
// would. WaitForServer makes sure the server has handled the message before the connection goes
// away.
void CloseWindow(WindowId window) {
    xcb_connection_t* connection = ConnectToDisplay();
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = platform::AddGlobalAtom("WM_PROTOCOLS");
    event.data.data32[0] = platform::AddGlobalAtom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    WaitForServer(connection);
    xcb_disconnect(connection);
}

// Returns the first window in the scan whose caption matches, from any process when none is given,
// or 0 when none matches.
WindowId WindowCaptioned(const QString& caption, std::optional<pid_t> process) {
    for (const platform::ScannedWindow& window : platform::ScanWindows()) {
        if (window.caption == caption && (!process || window.process() == *process))
            return window.id;
    }
    return 0;
}

bool WaitForDisplay(const std::function<bool()>& done) {
    xcb_connection_t* connection = ConnectToDisplay();
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // Selecting substructure events on the root makes a window being mapped, unmapped or created
    // wake the poll below, so the condition is retested soon after.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
    WaitForServer(connection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool reached = false;
    while (!(reached = done()) && std::chrono::steady_clock::now() < deadline) {
        // A caption or a window manager's property may come without a change of the root's
        // children: look again after a short while in any case.
        pollfd entry{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&entry, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    }
    xcb_disconnect(connection);
    return reached;
}

// A window counts only once it is viewable, not merely created. Returns 0 if none appears within
// WaitForDisplay's 20 seconds.
WindowId WaitForWindow(const QString& caption, std::optional<pid_t> process) {
    WindowId found = 0;
    WaitForDisplay([&] {
        const WindowId window = WindowCaptioned(caption, process);
        found = window != 0 && platform::IsWindowViewable(window) ? window : 0;
        return found != 0;
    });
    return found;
}

// Walks up the parents until the parent is the root. An unframed top-level window is its own
// holder, while a framed one has its frame as holder. Returns 0 if a tree query fails or the chain
// ends without reaching the root.
WindowId HolderOnRoot(WindowId window) {
    xcb_connection_t* connection = ConnectToDisplay();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    WindowId holder = 0;
    for (xcb_window_t current = window;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (tree == nullptr) break;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root) {
            holder = current;
            break;
        }
        if (parent == XCB_WINDOW_NONE) break;
        current = parent;
    }
    xcb_disconnect(connection);
    return holder;
}

std::vector<WindowId> RootChildrenTopmostFirst() {
    xcb_connection_t* connection = ConnectToDisplay();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::vector<WindowId> children;
    if (xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        // The tree query lists children from bottom to top of the stacking order, so reading
        // backward puts the topmost first.
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i)
            children.push_back(ids[i]);
        std::free(tree);
    }
    xcb_disconnect(connection);
    return children;
}

// Stacking order is kept among the root's children, so the holder (a frame, if there is one) is
// raised instead of the window itself.
void RaiseWindow(WindowId window) {
    const WindowId holder = HolderOnRoot(window);
    ASSERT_NE(holder, 0u);
    xcb_connection_t* connection = ConnectToDisplay();
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, holder, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    WaitForServer(connection);
    xcb_disconnect(connection);
}

bool InFrame(WindowId window) {
    const WindowId holder = HolderOnRoot(window);
    return holder != 0 && holder != window;
}

// A window manager that is not installed, or does not start, adds a failure and is skipped. Each
// manager runs only during its own call of body, and is stopped when its session object leaves the
// loop pass.
void ForEachWindowManager(const QTemporaryDir& dir, const std::function<void(bool)>& body) {
    {
        SCOPED_TRACE("no window manager");
        body(false);
    }
    for (const QString& name : WindowManagerSession::UnderTest()) {
        SCOPED_TRACE(name.toStdString());
        if (!WindowManagerSession::Installed(name)) {
            ADD_FAILURE() << name.toStdString() << " is not installed";
            continue;
        }
        const WindowManagerSession manager(name, dir.path());
        if (!manager.ok()) {
            ADD_FAILURE() << name.toStdString() << " did not start";
            continue;
        }
        body(true);
    }
}

}  // namespace portlex::test
