/*
 * Runs a test server on a loopback port the kernel picks. The constructor binds and starts one
 * accept thread, and each accepted socket gets its own thread running Serve. Serve splits requests
 * off the stream, records them in requests_ under mutex_, and writes back the handler's raw bytes.
 * The destructor shuts down in order: the stop pipe ends the accept loop, then shutting down each
 * open socket unblocks the serving threads so they can be joined.
 */
#include "tests/foundation/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/http_headers.h"

namespace portlex::test {

// Skips the request line and trims each line, which drops the CR of CRLF, before comparing the
// name without regard to case; an absent header gives an empty array, like an empty value, which
// HasHeader tells apart.
QByteArray RawRequest::Header(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n').mid(1)) {
        const QByteArray trimmed = line.trimmed();
        if (HttpHeaderList::NameOf(trimmed).compare(name, Qt::CaseInsensitive) == 0) {
            return HttpHeaderList::ValueOf(trimmed);
        }
    }
    return {};
}

bool RawRequest::HasHeader(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n').mid(1)) {
        if (HttpHeaderList::NameOf(line.trimmed()).compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the zeroed address, so the kernel picks a free one, read back by
    // getsockname below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listenFd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Accept polls the read end of this pipe; the one byte the destructor writes wakes it and ends
    // the loop.
    [[maybe_unused]] const int piped = ::pipe2(stopPipe_, O_CLOEXEC);
    acceptThread_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
    // The accept thread is joined first so that no thread is added to connectionThreads_ while the
    // loop below joins them.
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        // shutdown rather than close makes a recv blocked in Serve return 0, so its thread ends;
        // Serve still closes the fd and removes it from openFds_.
        for (const int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : connectionThreads_) t.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

QString LoopbackServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

QList<RawRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

QByteArray LoopbackServer::Answer(const QByteArray& status, const QByteArray& body,
                                  const QByteArray& headers) {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void LoopbackServer::Accept() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int connection = ++connections_;
        std::lock_guard lock(mutex_);
        openFds_.append(fd);
        connectionThreads_.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

void LoopbackServer::Serve(int fd, int connection) {
    QByteArray buffer;
    char block[65536];
    const auto fill = [&]() {
        const ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n <= 0) return false;
        buffer.append(block, n);
        return true;
    };
    for (bool open = true; open;) {
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill()) {
                open = false;
                break;
            }
        }
        if (!open) break;
        RawRequest request;
        request.connection = connection;
        // With end at "\r\n\r\n", end + 2 keeps the last header line's CRLF in head and end + 4
        // drops the blank line from the buffer; later bytes stay for the body or the next request.
        request.head = buffer.left(end + 2);
        request.requestLine = request.head.left(request.head.indexOf("\r\n"));
        buffer.remove(0, end + 4);
        // A missing or non-numeric Content-Length reads as 0, so the request has no body.
        const qsizetype length = request.Header("Content-Length").toLongLong();
        while (buffer.size() < length && fill()) {
        }
        // If the client closes before sending all length bytes, body holds only what arrived.
        request.body = buffer.left(length);
        buffer.remove(0, request.body.size());
        {
            std::lock_guard lock(mutex_);
            // The request is recorded before the handler runs, so Requests() lists it even if the
            // reply never gets out.
            requests_.append(request);
        }
        const RawReply reply = handler_(request);
        for (qsizetype sent = 0; sent < reply.bytes.size();) {
            const ssize_t n = ::send(fd, reply.bytes.constData() + sent,
                                     size_t(reply.bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        // hold reads and drops whatever the client sends until it closes or the destructor shuts
        // the socket down.
        if (reply.hold) {
            while (fill()) {
            }
            open = false;
        }
        if (reply.close) open = false;
    }
    std::lock_guard lock(mutex_);
    openFds_.removeOne(fd);
    ::close(fd);
}

}  // namespace portlex::test
