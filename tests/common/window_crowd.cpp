// A crowded desktop for the window-watch tests and benchmarks: shows COUNT top-level windows
// on $DISPLAY, captioned "Crowd window <n> - Crowd", each with one child window as toolkits
// make them, then writes "ready" and a newline to the named pipe READY and stays until it is
// ended or the X server ends. --no-pid: the windows carry no _NET_WM_PID.
//   window_crowd COUNT READY [--no-pid]
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/common/xcb_client.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int count = std::atoi(argv[1]);
    const char* ready = argv[2];
    const bool withPid = !(argc > 3 && std::strcmp(argv[3], "--no-pid") == 0);

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 3;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t netWmName = portlex::test::InternAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = portlex::test::InternAtom(connection, "UTF8_STRING");
    const xcb_atom_t netWmPid = portlex::test::InternAtom(connection, "_NET_WM_PID");
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10 + i % 400,
                          10 + i % 300, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const std::string caption = "Crowd window " + std::to_string(i) + " - Crowd";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, caption.size(), caption.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmName, utf8, 8,
                            caption.size(), caption.data());
        if (withPid)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmPid,
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        const xcb_window_t child = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, child, window, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, child);
        xcb_map_window(connection, window);
    }
    // A round trip: the server has made every window before the crowd says it is ready.
    portlex::test::WaitForServer(connection);
    if (xcb_connection_has_error(connection)) return 4;

    const int fd = ::open(ready, O_WRONLY);
    if (fd < 0 || ::write(fd, "ready\n", 6) != 6) return 5;
    ::close(fd);
    // Until it is ended, or the X server is.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) std::free(event);
    return 0;
}
