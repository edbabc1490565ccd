#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace portlex::test {

// One request as the server read it off the wire.
struct RawRequest {
    int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...
    QByteArray head;     // request line and header lines, up to the empty line
    QByteArray requestLine;
    QByteArray body;                                  // by Content-Length
    QByteArray Header(const QByteArray& name) const;  // first value, trimmed
    bool HasHeader(const QByteArray& name) const;
};

struct RawReply {
    QByteArray bytes;    // written as they are
    bool close = false;  // close the connection after writing
    bool hold = false;   // write, then wait until the client goes away
};

// A loopback TCP server on port 0 that answers each request with what the handler returns.
// Lets tests put exact bytes on the wire and see exactly what the client sent.
class LoopbackServer {
  public:
    using Handler = std::function<RawReply(const RawRequest&)>;
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();

    int port() const { return port_; }
    QString Url(const QString& path) const;
    QList<RawRequest> Requests() const;
    int Connections() const { return connections_; }

    // "HTTP/1.1 <status>\r\n" + headers + Content-Length + "\r\n" + body.
    static QByteArray Answer(const QByteArray& status, const QByteArray& body,
                             const QByteArray& headers = {});

  private:
    void Accept();
    void Serve(int fd, int connection);

    Handler handler_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    QList<RawRequest> requests_;
    QList<int> openFds_;
    std::thread acceptThread_;
    std::list<std::thread> connectionThreads_;
};

}  // namespace portlex::test
