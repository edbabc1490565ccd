/*
 * Keeps one process-wide X11 connection, made lazily from DISPLAY whenever Get() finds none. At
 * connect time it records the default screen's root window and the resource-id mask. It also
 * checks whether the X-Resource extension (1.2 or later) reports client processes that match this
 * process. All listed atoms are interned in a single batch. Atom() answers from that cache or asks
 * the server and caches the answer. mutex_ guards connecting and the atom map.
 */
#include "platform/x11_display.h"

#include <unistd.h>
#include <xcb/res.h>

#include <cstring>
#include <iterator>

namespace portlex::platform {
namespace {

// The atoms the X11 stand-ins use, asked of the server together when the connection is made.
constexpr const char* kUsedAtoms[] = {"_NET_CLIENT_LIST",
                                      "_NET_CLIENT_LIST_STACKING",
                                      "_NET_WM_NAME",
                                      "UTF8_STRING",
                                      "COMPOUND_TEXT",
                                      "_NET_WM_PID",
                                      "WM_STATE",
                                      "_NET_WM_STATE",
                                      "_NET_WM_STATE_ABOVE",
                                      "_NET_ACTIVE_WINDOW",
                                      "PORTLEX_WINDOW_MESSAGE"};

xcb_intern_atom_cookie_t InternAtom(xcb_connection_t* connection, const char* name) {
    // only_if_exists is 0, so the server creates an atom that does not exist yet.
    return xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

// The client-id query that names a client's process came with version 1.2.
bool NamesClientProcesses(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (extension == nullptr || !extension->present) return false;
    auto version = TakeReply(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
    // A server at 1.1 gives false; 1.2 and 2.0 give true.
    return version && (version->server_major > 1 ||
                       (version->server_major == 1 && version->server_minor >= 2));
}

// True when the server names this process as the client of `connection`. The server reads a
// client's process in its own pid namespace: in another one (a container, a sandbox sharing
// the desktop's X socket) its numbers are not this program's.
bool NamesOwnProcess(xcb_connection_t* connection, std::uint32_t ownClient) {
    // ownClient is the connection's resource_id_base, which names this client to the server. The
    // mask asks for the client's local process id.
    const xcb_res_client_id_spec_t own{ownClient, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto reply = TakeReply(xcb_res_query_client_ids_reply(
        connection, xcb_res_query_client_ids(connection, 1, &own), nullptr));
    if (!reply) return false;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        // The first entry carrying a process id decides the answer by comparing it with getpid().
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(ids.data) >= 1)
            return static_cast<pid_t>(xcb_res_client_id_value_value(ids.data)[0]) == ::getpid();
    }
    return false;
}

}  // namespace

X11Display& X11Display::Get() {
    // Never destroyed. Get() tries to connect on every call, so a DISPLAY that appears or changes
    // later is picked up.
    static X11Display* const display = new X11Display;
    display->ConnectIfNamed();
    return *display;
}

void X11Display::ConnectIfNamed() {
    // A cheap check without the lock; it is repeated under the lock below.
    if (connection_ != nullptr) return;
    QMutexLocker lock(&mutex_);
    const char* name = std::getenv("DISPLAY");
    // tried_ keeps the last DISPLAY attempted, so a failing one is not retried on every Get()
    // while a changed one is. xcb_connect(nullptr) reads DISPLAY itself.
    if (connection_ != nullptr || name == nullptr || tried_ == name) return;
    tried_ = name;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even on failure, and it must still be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the default screen. A screen number beyond the server's list leaves rem at 0, and
    // the attempt is abandoned.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    root_ = screens.data->root;
    resourceIdMask_ = setup->resource_id_mask;
    namesClientProcesses_ =
        NamesClientProcesses(connection) && NamesOwnProcess(connection, setup->resource_id_base);
    // All requests are sent before any reply is read, so the atoms cost one round trip instead of
    // one per name.
    xcb_intern_atom_cookie_t cookies[std::size(kUsedAtoms)];
    for (size_t i = 0; i < std::size(kUsedAtoms); ++i)
        cookies[i] = InternAtom(connection, kUsedAtoms[i]);
    for (size_t i = 0; i < std::size(kUsedAtoms); ++i) {
        auto reply = TakeReply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        // An atom whose request failed is left out and asked for again by Atom().
        if (reply) atoms_.insert(QByteArray(kUsedAtoms[i]), reply->atom);
    }
    // Stored only after every step above has succeeded. Each earlier return leaves the display
    // unconnected.
    connection_ = connection;
}

xcb_atom_t X11Display::Atom(const char* name) {
    if (!ok()) return XCB_ATOM_NONE;
    const QByteArray key(name);
    {
        QMutexLocker lock(&mutex_);
        const auto found = atoms_.constFind(key);
        // The map is read under the lock, but the server is asked outside it, so two threads may
        // both ask for the same name and insert the same atom.
        if (found != atoms_.constEnd()) return *found;
    }
    auto reply =
        TakeReply(xcb_intern_atom_reply(connection_, InternAtom(connection_, name), nullptr));
    // A failed request caches nothing, so a later call asks the server again.
    if (!reply) return XCB_ATOM_NONE;
    QMutexLocker lock(&mutex_);
    atoms_.insert(key, reply->atom);
    return reply->atom;
}

}  // namespace portlex::platform
