// A document viewer for the window-watch tests: shows one top-level window captioned
// "<file name> - Document Viewer" on $DISPLAY until the window is closed (WM_DELETE_WINDOW)
// or, with --close-on FIFO, on its own once a line arrives on that named pipe. --open-on FIFO:
// the window is made only once a line arrives on that named pipe.
// --no-pid: the window carries no _NET_WM_PID. --save: moves the file's modification time a
// minute on before closing, as a saved edit would. --splash (with --open-on): first a splash
// window "Loading <file name>"; once a second line arrives on the --open-on pipe, the document
// window shows and then the splash window closes. --utf8-wm-name: the caption only in WM_NAME,
// typed UTF8_STRING (no _NET_WM_NAME).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/common/xcb_client.h"

namespace {

// Waits for a line on the named pipe.
bool AwaitLine(const char* pipe) {
    const int requests = ::open(pipe, O_RDONLY);  // waits for the writer
    if (requests < 0) return false;
    char c = 0;
    while (::read(requests, &c, 1) == 1 && c != '\n') {
    }
    ::close(requests);
    return true;
}

struct Display {
    xcb_connection_t* connection;
    const xcb_screen_t* screen;
    bool withPid;
    bool utf8WmName;
    xcb_atom_t protocols;
    xcb_atom_t deleteWindow;
};

xcb_window_t ShowWindow(const Display& display, const std::string& caption) {
    xcb_connection_t* connection = display.connection;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, display.screen->root, 10, 10, 200,
                      100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, display.screen->root_visual,
                      XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t utf8String = portlex::test::InternAtom(connection, "UTF8_STRING");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        display.utf8WmName ? utf8String : xcb_atom_t{XCB_ATOM_STRING}, 8,
                        caption.size(), caption.data());
    if (!display.utf8WmName)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                            portlex::test::InternAtom(connection, "_NET_WM_NAME"), utf8String, 8,
                            caption.size(), caption.data());
    if (display.withPid) {
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                            portlex::test::InternAtom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, display.protocols, XCB_ATOM_ATOM,
                        32, 1, &display.deleteWindow);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

void SaveEdit(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0) return;
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += 60;
    ::utimensat(AT_FDCWD, path, times, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool withPid = true;
    bool save = false;
    bool splash = false;
    bool utf8WmName = false;
    const char* closeOn = nullptr;
    const char* openOn = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pid") == 0) {
            withPid = false;
        } else if (std::strcmp(argv[i], "--utf8-wm-name") == 0) {
            utf8WmName = true;
        } else if (std::strcmp(argv[i], "--splash") == 0) {
            splash = true;
        } else if (std::strcmp(argv[i], "--save") == 0) {
            save = true;
        } else if (std::strcmp(argv[i], "--close-on") == 0 && i + 1 < argc) {
            closeOn = argv[++i];
        } else if (std::strcmp(argv[i], "--open-on") == 0 && i + 1 < argc) {
            openOn = argv[++i];
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) return 2;
    // Read and write: the pipe stays open, and a writer never waits for this end.
    const int closeRequests = closeOn != nullptr ? ::open(closeOn, O_RDWR | O_NONBLOCK) : -1;
    if (closeOn != nullptr && closeRequests < 0) return 2;

    if (openOn != nullptr && !AwaitLine(openOn)) return 2;

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 3;
    const xcb_atom_t protocols = portlex::test::InternAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = portlex::test::InternAtom(connection, "WM_DELETE_WINDOW");
    const Display display{connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data,
                          withPid,    utf8WmName,
                          protocols,  deleteWindow};
    const char* slash = std::strrchr(path, '/');
    const std::string fileName = slash ? slash + 1 : path;
    xcb_window_t window = XCB_WINDOW_NONE;
    if (splash && openOn != nullptr) {
        const xcb_window_t splashWindow = ShowWindow(display, "Loading " + fileName);
        if (!AwaitLine(openOn)) return 2;
        window = ShowWindow(display, fileName + " - Document Viewer");
        xcb_destroy_window(connection, splashWindow);
        xcb_flush(connection);
    } else {
        window = ShowWindow(display, fileName + " - Document Viewer");
    }
    for (bool open = true;;) {
        // Events xcb has read already (while waiting for a reply) are not on the socket.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == protocols && message->data.data32[0] == deleteWindow)
                    open = false;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) return 4;
        if (!open) break;
        pollfd entries[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0},
                             {closeRequests, POLLIN, 0}};
        if (::poll(entries, closeRequests >= 0 ? 2 : 1, -1) < 0) continue;
        if (closeRequests >= 0 && (entries[1].revents & POLLIN) != 0) break;
    }
    if (save) SaveEdit(path);
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    xcb_disconnect(connection);
    return 0;
}
