// A document viewer for the window-watch tests: shows one top-level window captioned
// "<file name> - Document Viewer" on $DISPLAY until the window is closed (WM_DELETE_WINDOW)
// or, with --close-on FIFO, on its own once a line arrives on that named pipe. --open-on FIFO:
// the window is made only once a line arrives on that named pipe.
// --no-pid: the window carries no _NET_WM_PID. --save: moves the file's modification time a
// minute on before closing, as a saved edit would.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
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
    const char* closeOn = nullptr;
    const char* openOn = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pid") == 0) {
            withPid = false;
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

    if (openOn != nullptr) {
        const int openRequests = ::open(openOn, O_RDONLY);  // waits for the writer
        if (openRequests < 0) return 2;
        char c = 0;
        while (::read(openRequests, &c, 1) == 1 && c != '\n') {
        }
        ::close(openRequests);
    }

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 3;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);

    const char* slash = std::strrchr(path, '/');
    const std::string caption = std::string(slash ? slash + 1 : path) + " - Document Viewer";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, caption.size(), caption.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_WM_NAME"),
                        Atom(connection, "UTF8_STRING"), 8, caption.size(), caption.data());
    if (withPid) {
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                            Atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    for (bool open = true; open;) {
        pollfd entries[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0},
                             {closeRequests, POLLIN, 0}};
        if (::poll(entries, closeRequests >= 0 ? 2 : 1, -1) < 0) continue;
        if (closeRequests >= 0 && (entries[1].revents & POLLIN) != 0) break;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == protocols && message->data.data32[0] == deleteWindow)
                    open = false;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) return 4;
    }
    if (save) SaveEdit(path);
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    xcb_disconnect(connection);
    return 0;
}
