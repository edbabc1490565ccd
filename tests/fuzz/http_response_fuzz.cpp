// What a server answers an HTTP request: status line, headers (dates, ranges, proxy
// challenges) and a body of any framing, read by the HTTP client from a loopback server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "foundation/error.h"
#include "foundation/http_client.h"
#include "foundation/http_headers.h"
#include "platform/tcp_socket.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Answers every connection with the current bytes, then closes it.
class OneAnswerServer {
  public:
    // Port 0 (the address is zero-filled) lets the kernel choose a free loopback port, and
    // getsockname reads back which one it chose; if any step fails the target aborts, since no
    // input could be tested without the server.
    OneAnswerServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        // The serving thread is detached and never stops, so the server must outlive every run;
        // the only instance is a function-local static.
        std::thread([this] { Serve(); }).detach();
    }
    int port() const { return port_; }
    // The serving thread reads answer_ while a run sets it, so both sides take the mutex.
    void SetAnswer(const QByteArray& answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
    }

  private:
    void Serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is simply retried.
            if (connection < 0) continue;
            // The request up to its blank line (or what arrives in a moment).
            QByteArray request;
            char buffer[4096];
            pollfd wait{connection, POLLIN, 0};
            // The request is only drained, never parsed: reading stops at the blank line, at end
            // of stream, or when 200 ms pass with nothing new to read.
            while (!request.contains("\r\n\r\n") && ::poll(&wait, 1, 200) > 0) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, got);
            }
            QByteArray answer;
            {
                std::lock_guard lock(mutex_);
                // The answer is copied under the lock, so the slow send below runs unlocked.
                answer = answer_;
            }
            // send may write only part of the data, so it loops until all is sent; MSG_NOSIGNAL
            // stops a client that has already closed from raising SIGPIPE, and any error just
            // drops the rest.
            for (qsizetype sent = 0; sent < answer.size();) {
                const ssize_t put = ::send(connection, answer.constData() + sent,
                                           static_cast<size_t>(answer.size() - sent), MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += put;
            }
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    QByteArray answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    // One listener and thread serve every input; SetAnswer swaps in the bytes this run returns.
    static OneAnswerServer server;
    const QByteArray answer = portlex::fuzz::Bytes(data, size);
    server.SetAnswer(answer);
    // The same bytes also go straight to the date parser, apart from any header.
    portlex::ParseHttpDate(answer);
    // Each answer is read twice, once as a GET with a body written into a buffer and once as a
    // HEAD.
    for (const bool head : {false, true}) {
        portlex::TNewIDHttp client;
        client.ConnectTimeout = 2000;
        client.ReadTimeout = 2000;
        const QString address = QStringLiteral("http://127.0.0.1:%1/x").arg(server.port());
        try {
            if (head) {
                client.Head(address);
            } else {
                QBuffer body;
                body.open(QIODevice::WriteOnly);
                client.Get(address, &body);
            }
        } catch (const portlex::Error&) {                  // the server's answer refused
        } catch (const portlex::platform::SocketError&) {  // the connection ended early
        }
        // Reached whether or not the request threw, so each pass ends on a closed client.
        client.Disconnect();
    }
    return 0;
}
