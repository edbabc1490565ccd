/*
 * Reads every window of the display in a few batched passes. ScanWindows first sends the
 * window-manager check, the stacking list, the root's tree and the X-Resource client query
 * together, then takes its top-level windows from the managed list or from the root's children.
 * TreeReader walks down from them level by level: for up to kBatch windows it sends the caption,
 * _NET_WM_PID, WM_STATE and tree requests before reading any reply, and records each window as a
 * Node in one flat vector whose children are indices. ToScanned turns the Nodes that exist into
 * the nested ScannedWindow result, with ClientProcesses supplying the server's process for each
 * window's client. WindowCaptions uses the same caption requests in batches, without the tree
 * walk.
 */
#include "platform/x11_window_scan.h"

#include <xcb/res.h>

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <algorithm>

#include "platform/x11_display.h"
#include "platform/x11_window_text.h"

namespace portlex::platform {
namespace {

// Longest caption read, in the 32-bit units xcb_get_property counts: 4096 units are 16384 bytes,
// and a longer caption is cut there.
constexpr uint32_t kCaptionWords = 4096;
// Longest _NET_CLIENT_LIST_STACKING read, in 32-bit units; each unit is one window id.
constexpr uint32_t kListWords = 65536;
// Reparenting window managers put the client one or two levels inside their frame.
constexpr int kFrameDepth = 3;
// Bound on the levels that TreeReader::ReadFrom and RootChildrenHolding walk; a tree deeper than
// this is not read past it.
constexpr int kMaxDepth = 64;
// Windows whose requests go out together before their replies are read.
constexpr size_t kBatch = 1024;

// The atoms every scan needs, each interned through X11Display::Atom, which asks the server only
// once per name and gives XCB_ATOM_NONE without a display.
struct Atoms {
    xcb_atom_t netWmName;
    xcb_atom_t utf8String;
    xcb_atom_t netWmPid;
    xcb_atom_t wmState;
};

Atoms UsedAtoms(X11Display& display) {
    return {display.Atom("_NET_WM_NAME"), display.Atom("UTF8_STRING"), display.Atom("_NET_WM_PID"),
            display.Atom("WM_STATE")};
}

using PropertyReply = XReply<xcb_get_property_reply_t>;

// Waits for a property reply. An error, such as a window that is gone, leaves the pointer null,
// and the reply is freed with std::free when the pointer goes out of scope.
PropertyReply Property(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    return TakeReply(xcb_get_property_reply(connection, cookie, nullptr));
}

// The value as bytes, only for 8-bit items; a missing reply, an absent property (format 0) or a
// 16- or 32-bit property gives an empty array.
QByteArray Bytes(const PropertyReply& reply) {
    if (!reply || reply->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// _NET_WM_NAME, else WM_NAME of any text type.
QString Caption(const PropertyReply& netWmName, const PropertyReply& wmName) {
    // A non-empty _NET_WM_NAME wins; an empty or absent one falls through to WM_NAME, decoded
    // according to its own type.
    const QByteArray utf8 = Bytes(netWmName);
    if (!utf8.isEmpty()) return QString::fromUtf8(utf8);
    return wmName ? DecodeWindowText(wmName->type, Bytes(wmName)) : QString();
}

// The two caption requests of one window: AskCaption sends them and Caption reads their replies
// later, so that the requests of many windows share one round trip.
struct CaptionCookies {
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
};

// _NET_WM_NAME is asked only as UTF8_STRING, so a value of another type comes back with no bytes
// and Caption falls back to WM_NAME. WM_NAME is asked with any type because DecodeWindowText
// chooses the decoding by type.
CaptionCookies AskCaption(xcb_connection_t* connection, const Atoms& atoms, xcb_window_t window) {
    return {xcb_get_property(connection, 0, window, atoms.netWmName, atoms.utf8String, 0,
                             kCaptionWords),
            xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kCaptionWords)};
}

// The local process of each client, by the client's part of a resource id; empty when the
// server does not say.
class ClientProcesses {
  public:
    // Sends one X-Resource query, a single spec with client 0 and the local-pid mask, and only
    // when the display names processes by this program's numbers; otherwise the map stays empty
    // and Of always returns 0. Must come before Collect.
    void Ask(X11Display& display) {
        if (!display.namesClientProcesses()) return;
        const xcb_res_client_id_spec_t everyClient{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookie_ = xcb_res_query_client_ids(display.connection(), 1, &everyClient);
        asked_ = true;
    }
    // Reads the reply that Ask requested; no Ask or an error reply leaves the map empty. An entry
    // is kept only if it carries the local-pid mask and at least one value, whose first 32-bit
    // item is the pid; a later entry for the same client replaces an earlier one.
    void Collect(X11Display& display) {
        if (!asked_) return;
        auto reply =
            TakeReply(xcb_res_query_client_ids_reply(display.connection(), cookie_, nullptr));
        if (!reply) return;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
             xcb_res_client_id_value_next(&ids)) {
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 ||
                xcb_res_client_id_value_value_length(ids.data) < 1)
                continue;
            processes_.insert(ids.data->spec.client,
                              static_cast<pid_t>(xcb_res_client_id_value_value(ids.data)[0]));
        }
    }
    // Looks the window up by its client part (the id with the resource-id mask cleared); a client
    // the server did not name gives 0.
    pid_t Of(X11Display& display, xcb_window_t window) const {
        return processes_.value(display.ClientOf(window), 0);
    }

  private:
    bool asked_ = false;
    xcb_res_query_client_ids_cookie_t cookie_{};
    QHash<std::uint32_t, pid_t> processes_;
};

// One window as TreeReader read it. Nodes live in one vector and refer to their children by index,
// so the links stay valid while the vector grows.
struct Node {
    xcb_window_t id = XCB_WINDOW_NONE;
    int depth = 0;  // below its top-level window
    // False until the window's QueryTree answers. A window that vanished after it was listed, or
    // that lies below kMaxDepth, stays false, and ToScanned and ScanWindows drop it.
    bool exists = false;
    bool hasWmState = false;
    QString caption;
    pid_t namedProcess = 0;        // _NET_WM_PID
    std::vector<size_t> children;  // topmost first
};

// The window tree below the top-level windows, read level by level.
class TreeReader {
  public:
    // askWmState is true only when the top levels are the root's raw children, where WM_STATE is
    // needed to find the client inside a frame.
    TreeReader(X11Display& display, bool askWmState)
        : display_(display), atoms_(UsedAtoms(display)), askWmState_(askWmState) {}

    std::vector<Node>& nodes() { return nodes_; }

    // Adds an unread node and returns its index. Callers keep the index and not a reference,
    // because push_back may move the Nodes.
    size_t Add(xcb_window_t window, int depth) {
        Node node;
        node.id = window;
        node.depth = depth;
        nodes_.push_back(std::move(node));
        return nodes_.size() - 1;
    }

    // Breadth-first: every node of a level is read, kBatch at a time, before the next level, whose
    // indices ReadBatch appends to next. The walk stops at a level with no children or after
    // kMaxDepth levels, and deeper nodes stay unread.
    void ReadFrom(std::vector<size_t> level) {
        for (int depth = 0; !level.empty() && depth < kMaxDepth; ++depth) {
            std::vector<size_t> next;
            for (size_t start = 0; start < level.size(); start += kBatch) {
                const size_t end = std::min(level.size(), start + kBatch);
                ReadBatch(level, start, end, next);
            }
            level = std::move(next);
        }
    }

  private:
    struct Cookies {
        CaptionCookies caption;
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t wmState;
        xcb_query_tree_cookie_t tree;
    };

    // WM_STATE marks the client window inside a frame: only needed as deep as frames go.
    bool WantsWmState(const Node& node) const { return askWmState_ && node.depth <= kFrameDepth; }

    // Every request for nodes level[start..end) goes out first, then the replies are collected in
    // the same order, so a batch costs about one round trip. All of a window's replies are taken
    // before its tree reply is checked, so no cookie is left unread even for a window that proved
    // gone.
    void ReadBatch(const std::vector<size_t>& level, size_t start, size_t end,
                   std::vector<size_t>& next) {
        xcb_connection_t* connection = display_.connection();
        std::vector<Cookies> cookies(end - start);
        for (size_t i = start; i < end; ++i) {
            const Node& node = nodes_[level[i]];
            Cookies& asked = cookies[i - start];
            asked.caption = AskCaption(connection, atoms_, node.id);
            asked.pid =
                xcb_get_property(connection, 0, node.id, atoms_.netWmPid, XCB_ATOM_CARDINAL, 0, 1);
            // WM_STATE is asked with length 0: only whether the property exists matters, and the
            // reply's type tells that without any value.
            if (WantsWmState(node))
                asked.wmState = xcb_get_property(connection, 0, node.id, atoms_.wmState,
                                                 XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
            asked.tree = xcb_query_tree(connection, node.id);
        }
        for (size_t i = start; i < end; ++i) {
            const size_t index = level[i];
            Cookies& asked = cookies[i - start];
            const PropertyReply netWmName = Property(connection, asked.caption.netWmName);
            const PropertyReply wmName = Property(connection, asked.caption.wmName);
            const PropertyReply pid = Property(connection, asked.pid);
            // Stays null unless WM_STATE was asked above. WantsWmState answers the same here as
            // when the requests were sent, because neither depth nor askWmState_ changes in
            // between.
            PropertyReply wmState = TakeReply<xcb_get_property_reply_t>(nullptr);
            if (WantsWmState(nodes_[index])) wmState = Property(connection, asked.wmState);
            auto tree = TakeReply(xcb_query_tree_reply(connection, asked.tree, nullptr));
            if (!tree) continue;  // gone meanwhile
            // This reference is valid only until the Add calls below grow nodes_, which is why
            // depth is read before the loop and nodes_[index] is indexed again inside it.
            Node& node = nodes_[index];
            node.exists = true;
            node.caption = Caption(netWmName, wmName);
            // _NET_WM_PID is kept only as a 32-bit item of at least 4 bytes; otherwise
            // namedProcess stays 0.
            if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
                node.namedProcess = static_cast<pid_t>(
                    *static_cast<const uint32_t*>(xcb_get_property_value(pid.get())));
            // An absent property answers with type NONE, so any existing WM_STATE, whatever its
            // content, sets hasWmState.
            node.hasWmState = wmState && wmState->type != XCB_ATOM_NONE;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            const int depth = node.depth + 1;
            // QueryTree lists children bottom to top, so walking the list backwards stores them
            // topmost first.
            for (int c = count - 1; c >= 0; --c) {
                const size_t child = Add(children[c], depth);
                nodes_[index].children.push_back(child);
                next.push_back(child);
            }
        }
    }

    X11Display& display_;
    const Atoms atoms_;
    const bool askWmState_;
    std::vector<Node> nodes_;
};

// The client window (the one with WM_STATE) at most `depth` levels below the node.
std::optional<size_t> ClientBelow(const std::vector<Node>& nodes, size_t index, int depth) {
    // With kFrameDepth (3) the search reaches children, grandchildren and great-grandchildren. It
    // is depth-first in topmost-first order, so a WM_STATE window deep under the topmost child is
    // found before a shallower one under a lower sibling.
    if (depth == 0) return std::nullopt;
    for (size_t child : nodes[index].children) {
        if (nodes[child].hasWmState) return child;
        if (auto found = ClientBelow(nodes, child, depth - 1)) return found;
    }
    return std::nullopt;
}

// Builds the nested result from one node, recursing into its children and leaving out those whose
// tree read failed or never happened. clientProcess comes from the X-Resource map, namedProcess
// from _NET_WM_PID.
ScannedWindow ToScanned(X11Display& display, const std::vector<Node>& nodes,
                        const ClientProcesses& processes, size_t index) {
    const Node& node = nodes[index];
    ScannedWindow window;
    window.id = node.id;
    window.caption = node.caption;
    window.clientProcess = processes.Of(display, node.id);
    window.namedProcess = node.namedProcess;
    for (size_t child : node.children) {
        if (nodes[child].exists)
            window.children.push_back(ToScanned(display, nodes, processes, child));
    }
    return window;
}

// For each window, the child of the root that holds it (the window itself when it is one);
// XCB_WINDOW_NONE for a window that is gone. One round trip per level of nesting.
std::vector<xcb_window_t> RootChildrenHolding(X11Display& display,
                                              const std::vector<xcb_window_t>& windows) {
    // Climbs from each window through QueryTree parents, sending the requests of all pending
    // windows of a level together; current holds each window's ancestor reached so far. Example:
    // client C in frame F under root R. The first pass finds C's parent F, which is not the root,
    // so current becomes F; the second pass finds R as F's parent, so F is C's holder.
    xcb_connection_t* connection = display.connection();
    std::vector<xcb_window_t> holder(windows.size(), XCB_WINDOW_NONE);
    std::vector<xcb_window_t> current = windows;
    std::vector<size_t> pending(windows.size());
    for (size_t i = 0; i < pending.size(); ++i) pending[i] = i;
    // A window still climbing after kMaxDepth levels keeps XCB_WINDOW_NONE, as does one whose
    // QueryTree fails.
    for (int depth = 0; !pending.empty() && depth < kMaxDepth; ++depth) {
        std::vector<size_t> next;
        for (size_t start = 0; start < pending.size(); start += kBatch) {
            const size_t end = std::min(pending.size(), start + kBatch);
            std::vector<xcb_query_tree_cookie_t> cookies;
            for (size_t i = start; i < end; ++i)
                cookies.push_back(xcb_query_tree(connection, current[pending[i]]));
            for (size_t i = start; i < end; ++i) {
                const size_t index = pending[i];
                auto tree =
                    TakeReply(xcb_query_tree_reply(connection, cookies[i - start], nullptr));
                if (!tree || tree->parent == XCB_WINDOW_NONE) continue;  // gone, or the root
                if (tree->parent == display.root()) {
                    holder[index] = current[index];
                } else {
                    current[index] = tree->parent;
                    next.push_back(index);
                }
            }
        }
        pending = std::move(next);
    }
    return holder;
}

// The window manager's client list, topmost first, while a window manager keeps one. A list
// is believed only while the window that _NET_SUPPORTING_WM_CHECK names exists and names itself:
// a window manager that ended leaves its lists on the root. The clients are ordered by where
// the server stacks the windows that hold them (their frames), since some window managers keep
// the "stacking" list in the order the clients were mapped; clients held by one window keep the
// list's order.
std::optional<std::vector<xcb_window_t>> ManagedClientsTopmostFirst(
    X11Display& display, const PropertyReply& check, const PropertyReply& stacking,
    const std::vector<xcb_window_t>& rootChildrenTopmostFirst) {
    // Both root properties must hold at least one 32-bit item; otherwise there is no list to
    // believe and the caller uses the root's children.
    xcb_connection_t* connection = display.connection();
    if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) < 4 ||
        !stacking || stacking->format != 32 || xcb_get_property_value_length(stacking.get()) < 4)
        return std::nullopt;
    const xcb_window_t checkWindow =
        *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    // A round trip of its own: the check window must carry _NET_SUPPORTING_WM_CHECK naming itself.
    // A stale id whose window is gone answers with an error and gives nullopt.
    const PropertyReply own =
        Property(connection,
                 xcb_get_property(connection, 0, checkWindow,
                                  display.Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1));
    if (!own || own->format != 32 || xcb_get_property_value_length(own.get()) < 4 ||
        *static_cast<const xcb_window_t*>(xcb_get_property_value(own.get())) != checkWindow)
        return std::nullopt;

    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
    // The value length is in bytes, four per window id.
    const int count = xcb_get_property_value_length(stacking.get()) / 4;
    std::vector<xcb_window_t> clients;
    QSet<xcb_window_t> listed;
    // The stacking list runs bottom to top, so it is read backwards to get topmost first; a window
    // listed twice keeps only its topmost place.
    for (int i = count - 1; i >= 0; --i) {
        if (!listed.contains(ids[i])) {
            listed.insert(ids[i]);
            clients.push_back(ids[i]);
        }
    }
    QHash<xcb_window_t, size_t> height;  // 0 for the topmost
    for (size_t i = 0; i < rootChildrenTopmostFirst.size(); ++i)
        height.insert(rootChildrenTopmostFirst[i], i);
    const std::vector<xcb_window_t> holders = RootChildrenHolding(display, clients);
    std::vector<std::pair<size_t, xcb_window_t>> placed;
    for (size_t i = 0; i < clients.size(); ++i) {
        // A client whose holder is not among the root children read earlier (it is gone, or was
        // mapped after that read) is left out of the result.
        const auto found = height.constFind(holders[i]);
        if (found != height.cend()) placed.emplace_back(*found, clients[i]);
    }
    // stable_sort keeps the list's order among clients of one holder. Example: root children [F2,
    // F1], topmost first, give heights F2=0 and F1=1, so client A in F1 and client B in F2 come
    // out as B, A, whatever the list's order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<xcb_window_t> ordered;
    for (const auto& [place, client] : placed) ordered.push_back(client);
    return ordered;
}

}  // namespace

// Four requests go out before any reply is awaited: the X-Resource query, the two root properties
// and the root's tree. Collect waits only after all of them are sent, so their answers share one
// round trip.
std::vector<ScannedWindow> ScanWindows() {
    std::vector<ScannedWindow> windows;
    X11Display& display = X11Display::Get();
    if (!display.ok()) return windows;
    xcb_connection_t* connection = display.connection();
    ClientProcesses processes;
    processes.Ask(display);
    const xcb_get_property_cookie_t checkCookie =
        xcb_get_property(connection, 0, display.root(), display.Atom("_NET_SUPPORTING_WM_CHECK"),
                         XCB_ATOM_WINDOW, 0, 1);
    const xcb_get_property_cookie_t stackingCookie =
        xcb_get_property(connection, 0, display.root(), display.Atom("_NET_CLIENT_LIST_STACKING"),
                         XCB_ATOM_WINDOW, 0, kListWords);
    const xcb_query_tree_cookie_t rootCookie = xcb_query_tree(connection, display.root());
    processes.Collect(display);
    const PropertyReply check = Property(connection, checkCookie);
    const PropertyReply stacking = Property(connection, stackingCookie);
    auto rootTree = TakeReply(xcb_query_tree_reply(connection, rootCookie, nullptr));

    // The root's children in the server's stacking order, topmost first.
    std::vector<xcb_window_t> rootChildren;
    if (rootTree) {
        const xcb_window_t* ids = xcb_query_tree_children(rootTree.get());
        const int count = xcb_query_tree_children_length(rootTree.get());
        // Reversed because QueryTree gives the root's children bottom to top.
        for (int i = count - 1; i >= 0; --i) rootChildren.push_back(ids[i]);
    }
    // The window manager's clients; else the root's children, whose frames (under a window
    // manager without that list) hold the program's window.
    const std::optional<std::vector<xcb_window_t>> managed =
        ManagedClientsTopmostFirst(display, check, stacking, rootChildren);
    const bool fromStackingList = managed.has_value();
    const std::vector<xcb_window_t>& topLevels = fromStackingList ? *managed : rootChildren;

    // WM_STATE is asked only when the top levels are raw root children; a window manager's list
    // already names the clients.
    TreeReader reader(display, !fromStackingList);
    std::vector<size_t> level;
    for (xcb_window_t window : topLevels) level.push_back(reader.Add(window, 0));
    // ReadFrom takes its own copy, so level still holds the top-level indices for the loop below.
    reader.ReadFrom(level);
    const std::vector<Node>& nodes = reader.nodes();
    for (size_t top : level) {
        if (!nodes[top].exists) continue;
        size_t shown = top;
        // Among raw root children, a frame without WM_STATE is replaced by the first client found
        // within three levels below it; when there is none, the frame itself is shown.
        if (!fromStackingList && !nodes[top].hasWmState)
            shown = ClientBelow(nodes, top, kFrameDepth).value_or(top);
        windows.push_back(ToScanned(display, nodes, processes, shown));
    }
    return windows;
}

// An entry stays nullopt without a display or for a window whose caption requests fail. Requests
// go out kBatch windows at a time, before their replies are read.
std::vector<std::optional<QString>> WindowCaptions(const std::vector<WindowId>& windows) {
    std::vector<std::optional<QString>> captions(windows.size());
    X11Display& display = X11Display::Get();
    if (!display.ok()) return captions;
    xcb_connection_t* connection = display.connection();
    const Atoms atoms = UsedAtoms(display);
    for (size_t start = 0; start < windows.size(); start += kBatch) {
        const size_t end = std::min(windows.size(), start + kBatch);
        std::vector<CaptionCookies> cookies;
        for (size_t i = start; i < end; ++i)
            cookies.push_back(AskCaption(connection, atoms, windows[i]));
        for (size_t i = start; i < end; ++i) {
            const PropertyReply netWmName = Property(connection, cookies[i - start].netWmName);
            const PropertyReply wmName = Property(connection, cookies[i - start].wmName);
            // A window that no longer exists answers with an error.
            if (netWmName && wmName) captions[i] = Caption(netWmName, wmName);
        }
    }
    return captions;
}

}  // namespace portlex::platform
