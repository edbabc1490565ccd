#include "tests/common/display_windows.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

#include "platform/x11_window_scan.h"
#include "platform/x11_windows.h"
#include "tests/common/twm_session.h"

namespace portlex::test {

using platform::WindowId;

void CloseWindow(WindowId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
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
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

WindowId WindowCaptioned(const QString& caption, std::optional<pid_t> process) {
    for (const platform::ScannedWindow& window : platform::ScanWindows()) {
        if (window.caption == caption && (!process || window.process() == *process))
            return window.id;
    }
    return 0;
}

// Waits until such a window shows (under a window manager: in its frame), looking again
WindowId WaitForWindow(const QString& caption, std::optional<pid_t> process) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    WindowId found = 0;
    auto shown = [&] {
        const WindowId window = WindowCaptioned(caption, process);
        return window != 0 && platform::IsWindowViewable(window) ? window : 0;
    };
    while ((found = shown()) == 0 && std::chrono::steady_clock::now() < deadline) {
        // A caption or a window manager's property may come without a change of the root's
        // children: look again after a short while in any case.
        pollfd entry{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&entry, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    }
    xcb_disconnect(connection);
    return found;
}

void RaiseWindow(WindowId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_window_t topLevel = window;
    while (xcb_query_tree_reply_t* tree =
               xcb_query_tree_reply(connection, xcb_query_tree(connection, topLevel), nullptr)) {
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) break;
        topLevel = parent;
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, topLevel, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

bool InFrame(WindowId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const bool framed = tree != nullptr && tree->parent != root;
    std::free(tree);
    xcb_disconnect(connection);
    return framed;
}

namespace {

// twm for the cases run under a window manager, nothing for the others.
std::unique_ptr<TwmSession> WindowManager(bool wanted, const QTemporaryDir& dir) {
    if (!wanted) return nullptr;
    auto manager = std::make_unique<TwmSession>(dir.path());
    EXPECT_TRUE(manager->ok()) << "twm did not start";
    return manager;
}

}  // namespace

void ForEachWindowManager(const QTemporaryDir& dir, const std::function<void(bool)>& body) {
    for (const bool withWindowManager : {false, true}) {
        if (withWindowManager && !TwmSession::installed()) {
            ADD_FAILURE() << "twm is not installed";
            continue;
        }
        SCOPED_TRACE(withWindowManager ? "twm" : "no window manager");
        const std::unique_ptr<TwmSession> manager = WindowManager(withWindowManager, dir);
        body(withWindowManager);
    }
}

}  // namespace portlex::test
