#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

#include "platform/error.h"
#include "platform/unique_fd.h"

struct addrinfo;

// A TCP client socket that never blocks the caller's event loop for long: every wait is a
// poll() in short slices, and an idle hook runs between the slices (and at least once per
// slice while data flows), so a GUI thread keeps painting and can cancel the transfer.
namespace portlex::platform {

// A socket failure (an Error like every other failure a road must end on). The text carries
// the usual wording ("Connection refused.", "Connection timed out.", "Connection reset by
// peer.", "Connection Closed Gracefully.") that callers look for.
class SocketError : public Error {
  public:
    enum class Kind {
        HostNotFound,
        Refused,
        TimedOut,
        Reset,
        ClosedGracefully,
        Disconnected,
        Other
    };
    SocketError(Kind kind, int code, const QString& text) : Error(text), kind_(kind), code_(code) {}
    Kind kind() const { return kind_; }
    int code() const { return code_; }  // errno, 0 when none

  private:
    Kind kind_;
    int code_;
};

using IdleHook = std::function<void()>;

// Looks up a host name as getaddrinfo() does (same arguments and result). The socket runs it
// on a thread of its own and waits for it in slices, with the idle hook running, until the
// connect time-out.
using NameLookup = std::function<int(const QByteArray& host, const QByteArray& service,
                                     const ::addrinfo& hints, ::addrinfo** result)>;
// Replaces getaddrinfo() for every later lookup (a stand-in name server for tests; a result
// it gives must come from getaddrinfo(), which frees it). Empty restores getaddrinfo().
void SetNameLookup(NameLookup lookup);

// The process-wide idle hook (the "anti-freeze"): run by sockets without a hook of their own
// while they wait on the thread that created the QCoreApplication. Empty = none.
void SetIdleHook(IdleHook hook);

class TcpSocket {
  public:
    // Length of one poll() slice and the longest time between two calls of the idle hook.
    static constexpr int kSliceMs = 20;

    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // A hook of this socket's own; it replaces the process-wide one. The hook may call
    // Close(): the wait in progress then fails with SocketError::Kind::Disconnected.
    void SetIdleHook(IdleHook hook) { hook_ = std::move(hook); }

    // Looks the host up and connects; timeoutMs (<= 0: no limit) bounds both together, and
    // the idle hook runs while either waits. Raises SocketError.
    void Connect(const QByteArray& host, quint16 port, int timeoutMs);
    bool IsOpen() const { return fd_.valid(); }
    void Close();
    // True when the peer has closed its side or the connection has failed (checked without
    // waiting). Pending unread data does not count as closed.
    bool PeerClosed();

    // Sends everything; each wait for room is bounded by timeoutMs (<= 0: no limit).
    void Send(const char* data, qsizetype size, int timeoutMs);
    void Send(const QByteArray& data, int timeoutMs) {
        Send(data.constData(), data.size(), timeoutMs);
    }
    // Waits up to timeoutMs (<= 0: no limit) for data; returns the bytes read, 0 when the
    // peer has closed. Raises SocketError on a failure or time-out.
    qsizetype Receive(char* buffer, qsizetype size, int timeoutMs);

    // Runs what a wait of this socket runs between its slices: its own hook, or the
    // process-wide one on the application's thread.
    void RunIdleHook();

  private:
    ::addrinfo* LookUp(const QByteArray& host, quint16 port, int timeoutMs);
    // Waits for `events` on the socket; false on time-out.
    bool Wait(short events, int timeoutMs);
    [[noreturn]] void Fail(int error);

    UniqueFd fd_;
    quint64 generation_ = 0;  // changes on every Close(), so a wait notices a close in the hook
    IdleHook hook_;
    std::chrono::steady_clock::time_point lastIdle_{};
};

}  // namespace portlex::platform
