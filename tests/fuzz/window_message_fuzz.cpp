// What any X client can put before the program, on a private X server: a client message (the
// 32 bytes of an event as the main window's event filter sees them) and the properties the
// program reads when it looks at windows one by one and all in one look (class, captions and
// process id of a window, the client lists of the root). The input is six pieces: the event, then
// WM_CLASS, _NET_WM_NAME, WM_NAME, _NET_WM_PID and the root's client lists.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/x11_window_scan.h"
#include "platform/x11_windows.h"
#include "tests/common/xcb_client.h"
#include "tests/common/xvfb_server.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Another program on the display, with a window of its own.
class OtherClient {
  public:
    OtherClient() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) std::abort();
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // It stands for a window manager that keeps EWMH lists.
        const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
        for (const xcb_window_t named : {root_, window_})
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, named, check, XCB_ATOM_WINDOW,
                                32, 1, &window_);
    }

    xcb_window_t window() const { return window_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t Atom(const char* name) { return portlex::test::InternAtom(connection_, name); }

    // The piece's first byte picks the format (8, 16 or 32 bits), the rest is the value, cut
    // to whole items; an empty piece deletes the property.
    void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                     const QByteArray& piece) {
        if (piece.isEmpty()) {
            xcb_delete_property(connection_, window, property);
            return;
        }
        const uint8_t format = 8 << (static_cast<uint8_t>(piece[0]) % 3);
        const QByteArray value = piece.mid(1);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, format,
                            value.size() / (format / 8), value.constData());
    }

    // Returns once the server has taken every request.
    void Sync() { portlex::test::WaitForServer(connection_); }

  private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_window_t window_;
};

// What the program reads about a window.
void ReadWindow(portlex::platform::WindowId window) {
    using namespace portlex::platform;
    WindowClassName(window);
    WindowCaption(window);
    WindowProgramPath(window);
    IsWindowViewable(window);
    WindowExists(window);
}

// The other program, on a private X server started on first use; none without Xvfb, when
// only the event is decoded.
OtherClient* Other() {
    static const std::unique_ptr<OtherClient> other =
        portlex::test::SharedXvfb() ? std::make_unique<OtherClient>() : nullptr;
    return other.get();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    portlex::fuzz::Setup();
    Other();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    OtherClient* const other = Other();
    static const xcb_atom_t messageType =
        other ? other->Atom("PORTLEX_WINDOW_MESSAGE") : xcb_atom_t{XCB_ATOM_NONE};
    const QList<QByteArray> pieces = fuzz::Pieces(fuzz::Bytes(data, size), 6);

    // An event as xcb hands it over (36 bytes). A type of 0 stands for the program's own
    // message type, whose number the input cannot know.
    alignas(xcb_client_message_event_t) char event[36] = {};
    std::memcpy(event, pieces[0].constData(), std::min<size_t>(pieces[0].size(), sizeof event));
    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
    if (message->type == XCB_ATOM_NONE) message->type = messageType;
    platform::WindowMessage decoded{};
    platform::DecodeWindowMessage(event, decoded);
    if (!other) return 0;

    other->SetProperty(other->window(), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, pieces[1]);
    other->SetProperty(other->window(), other->Atom("_NET_WM_NAME"), other->Atom("UTF8_STRING"),
                       pieces[2]);
    other->SetProperty(other->window(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, pieces[3]);
    other->SetProperty(other->window(), other->Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, pieces[4]);
    for (const char* list : {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"})
        other->SetProperty(other->root(), other->Atom(list), XCB_ATOM_WINDOW, pieces[5]);
    other->Sync();

    ReadWindow(other->window());
    platform::TopLevelWindows();
    // One look, which believes the stacking list (the other program's window names itself as a
    // window manager's check window); a few of the windows it names, which may not exist, read
    // one by one and together.
    std::vector<platform::WindowId> stacked;
    for (const platform::ScannedWindow& window : platform::ScanWindows())
        stacked.push_back(window.id);
    for (size_t i = 0; i < std::min<size_t>(stacked.size(), 4); ++i) ReadWindow(stacked[i]);
    platform::WindowCaptions(stacked);
    return 0;
}
