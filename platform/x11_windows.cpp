/*
 * Carries out the window queries and actions declared in x11_windows.h on the shared X11Display
 * connection. Queries make their own blocking requests; actions send requests and then wait in
 * Sync until the server has handled them. Property reads go through GetProperty and PropertyBytes,
 * EWMH requests to the window manager through SendToRoot, and captions through the batched
 * WindowCaptions of the scan code. Without a display, queries return empty, zero or false and
 * actions do nothing.
 */
#include "platform/x11_windows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>

#include "platform/process_list.h"
#include "platform/x11_display.h"
#include "platform/x11_window_scan.h"

namespace portlex::platform {
namespace {

// Blocking read of one property of up to maxWords 32-bit units (4096 units are 16384 bytes); null
// without a display, for an unknown atom, or when the window is gone.
XReply<xcb_get_property_reply_t> GetProperty(WindowId window, xcb_atom_t property, xcb_atom_t type,
                                             uint32_t maxWords = 4096) {
    X11Display& display = X11Display::Get();
    if (!display.ok() || property == XCB_ATOM_NONE)
        return TakeReply<xcb_get_property_reply_t>(nullptr);
    return TakeReply(xcb_get_property_reply(
        display.connection(),
        xcb_get_property(display.connection(), 0, window, property, type, 0, maxWords), nullptr));
}

// The bytes of an 8-bit property; empty when it is absent, has another format, or has another type
// (a type mismatch returns no value).
QByteArray PropertyBytes(WindowId window, xcb_atom_t property, xcb_atom_t type) {
    auto reply = GetProperty(window, property, type);
    if (!reply || reply->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Sends a client message about the window to the root with the redirect and notify masks, where a
// window manager listens. d0 to d2 fill the first three data words, and the rest stay zero.
void SendToRoot(WindowId window, const char* type, uint32_t d0, uint32_t d1 = 0, uint32_t d2 = 0) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = display.Atom(type);
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// GetInputFocus has a reply, and replies come in request order, so receiving it flushes the output
// and shows that every earlier request was handled.
void Sync() {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return;
    std::free(xcb_get_input_focus_reply(display.connection(),
                                        xcb_get_input_focus(display.connection()), nullptr));
}

}  // namespace

bool HasDisplay() { return X11Display::Get().ok(); }

// _NET_CLIENT_LIST comes first in its own order, then each root child not yet listed; the linear
// search keeps every id to one entry.
std::vector<WindowId> TopLevelWindows() {
    std::vector<WindowId> windows;
    X11Display& display = X11Display::Get();
    if (!display.ok()) return windows;
    auto add = [&windows](WindowId window) {
        if (std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.push_back(window);
    };
    if (auto clients =
            GetProperty(display.root(), display.Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 65536);
        clients && clients->format == 32) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
        const int count = xcb_get_property_value_length(clients.get()) / 4;
        for (int i = 0; i < count; ++i) add(ids[i]);
    }
    auto tree = TakeReply(xcb_query_tree_reply(
        display.connection(), xcb_query_tree(display.connection(), display.root()), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) add(children[i]);
    }
    return windows;
}

QString WindowClassName(WindowId window) {
    const QByteArray wmClass = PropertyBytes(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // WM_CLASS holds the instance, a NUL, then the class and a NUL. Without a NUL there is no
    // class part, and the result is empty. Example: "app\0App\0" gives "App".
    const int split = wmClass.indexOf('\0');
    if (split < 0) return {};
    QByteArray className = wmClass.mid(split + 1);
    const int end = className.indexOf('\0');
    if (end >= 0) className.truncate(end);
    return QString::fromLatin1(className);
}

pid_t WindowProcessId(WindowId window) {
    // Reads one 32-bit item; a missing, non-32-bit or empty value gives 0.
    auto reply = GetProperty(window, X11Display::Get().Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(reply.get())));
}

QString WindowProgramPath(WindowId window) {
    const pid_t pid = WindowProcessId(window);
    // 0 and negative ids are not looked up.
    if (pid <= 0) return {};
    return ProcessProgramPath(pid);
}

QString WindowCaption(WindowId window) {
    // A batch of one; a gone window gives an empty caption, the same as a window with no caption.
    return WindowCaptions({window}).front().value_or(QString());
}

void SetWindowClass(WindowId window, const QString& instance, const QString& className) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return;
    // Two NUL-terminated Latin-1 strings, the layout of WM_CLASS; toLatin1 turns characters
    // outside Latin-1 into '?'.
    const QByteArray value = instance.toLatin1() + '\0' + className.toLatin1() + '\0';
    xcb_change_property(display.connection(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(value.size()), value.constData());
    // Waits until the server has applied the change before returning.
    Sync();
}

bool IsWindowViewable(WindowId window) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return false;
    auto reply = TakeReply(xcb_get_window_attributes_reply(
        display.connection(), xcb_get_window_attributes(display.connection(), window), nullptr));
    // A gone window gives no reply and so false.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

void ShowWindowNormal(WindowId window) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return;
    // Only maps the window; Sync then waits until the server has processed the map.
    xcb_map_window(display.connection(), window);
    Sync();
}

void HideWindow(WindowId window) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return;
    xcb_unmap_window(display.connection(), window);
    // ICCCM withdraw: a synthetic UnmapNotify tells a window manager as well.
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    // The notice is sent to the root with the substructure masks, so its event window is the root.
    event.event = display.root();
    event.window = window;
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    Sync();
}

void SetForegroundWindow(WindowId window) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return;
    // The EWMH request asks the window manager; the direct raise that follows also works when no
    // window manager runs.
    SendToRoot(window, "_NET_ACTIVE_WINDOW", 2 /* from a pager: honoured */, XCB_CURRENT_TIME);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(display.connection(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    Sync();
}

void SetTopmost(WindowId window, bool topmost) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return;
    // Action 1 adds the ABOVE state and 0 removes it; the window manager carries out the change.
    SendToRoot(window, "_NET_WM_STATE", topmost ? 1 : 0, display.Atom("_NET_WM_STATE_ABOVE"));
    Sync();
}

bool SendWindowMessage(WindowId window, std::uint32_t message, std::int32_t wParam,
                       std::int32_t lParam) {
    X11Display& display = X11Display::Get();
    if (!display.ok()) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = display.Atom("PORTLEX_WINDOW_MESSAGE");
    event.data.data32[0] = message;
    event.data.data32[1] = static_cast<uint32_t>(wParam);
    event.data.data32[2] = static_cast<uint32_t>(lParam);
    // No event mask, so X delivers the event to the client that created the window. wParam and
    // lParam keep their bits through the unsigned cast, and DecodeWindowMessage casts them back.
    xcb_send_event(display.connection(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    Sync();
    return true;
}

bool DecodeWindowMessage(const void* xcbEvent, WindowMessage& out) {
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The top bit of response_type marks an event sent with SendEvent, so it is masked off to
    // accept such messages.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* message = static_cast<const xcb_client_message_event_t*>(xcbEvent);
    // Interned on the first call only; if that call has no display, the type stays NONE and every
    // later message is refused.
    static const xcb_atom_t type = X11Display::Get().Atom("PORTLEX_WINDOW_MESSAGE");
    if (message->format != 32 || type == XCB_ATOM_NONE || message->type != type) return false;
    out.window = message->window;
    out.message = message->data.data32[0];
    out.wParam = static_cast<std::int32_t>(message->data.data32[1]);
    out.lParam = static_cast<std::int32_t>(message->data.data32[2]);
    return true;
}

std::uint32_t AddGlobalAtom(const QByteArray& name) {
    X11Display& display = X11Display::Get();
    if (!display.ok() || name.isEmpty()) return XCB_ATOM_NONE;
    // only_if_exists 0 makes the server create the atom when it does not know the name yet.
    auto reply = TakeReply(
        xcb_intern_atom_reply(display.connection(),
                              xcb_intern_atom(display.connection(), 0,
                                              static_cast<uint16_t>(name.size()), name.constData()),
                              nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool WindowExists(WindowId window) {
    X11Display& display = X11Display::Get();
    // Window 0 is never accepted; any window the server can describe counts as existing.
    if (!display.ok() || window == 0) return false;
    auto reply = TakeReply(xcb_get_window_attributes_reply(
        display.connection(), xcb_get_window_attributes(display.connection(), window), nullptr));
    return reply != nullptr;
}

QByteArray GlobalAtomName(std::uint32_t atom) {
    X11Display& display = X11Display::Get();
    if (!display.ok() || atom == XCB_ATOM_NONE) return {};
    auto reply = TakeReply(xcb_get_atom_name_reply(
        display.connection(), xcb_get_atom_name(display.connection(), atom), nullptr));
    if (!reply) return {};
    // The name in the reply is not NUL-terminated, so its length is passed.
    return QByteArray(xcb_get_atom_name_name(reply.get()),
                      xcb_get_atom_name_name_length(reply.get()));
}

}  // namespace portlex::platform
