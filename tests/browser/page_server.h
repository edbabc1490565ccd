/*
 * Pages are stored by exact request path. Each connection's bytes are gathered until the blank
 * line that ends the headers. The second space-separated word of the request is taken as the path,
 * recorded in `requested`, and answered with the page or a 404, after which the socket is closed.
 * All work happens in slots, so a running Qt event loop is needed for anything to be served.
 */
#pragma once

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

namespace portlex::test {

// A tiny HTTP server on a loopback port chosen by the system, serving fixed pages from the
// test's own event loop.
class PageServer {
  public:
    struct Page {
        QByteArray body;
        QByteArrayList headers;  // extra header lines
    };

    PageServer() {
        // Port 0 lets the system choose. Url reads the port actually bound.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
    }

    void Add(const QByteArray& path, Page page) { pages_.insert(path, std::move(page)); }
    QString Url(const QByteArray& path) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) +
               QString::fromLatin1(path);
    }
    // Every requested path in arrival order, including ones answered with 404.
    QByteArrayList requested;

  private:
    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                buffers_.remove(socket);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request can arrive over several readyRead signals, so the bytes are kept per
                // socket until the header end shows up.
                QByteArray& request = buffers_[socket];
                request += socket->readAll();
                if (!request.contains("\r\n\r\n")) return;
                // value(1) gives an empty path when the request line has no space. A query string
                // stays part of the path and so must be part of the registered key.
                const QByteArray path = request.split(' ').value(1);
                buffers_.remove(socket);
                Answer(socket, path);
            });
        }
    }

    void Answer(QTcpSocket* socket, const QByteArray& path) {
        requested << path;
        const auto found = pages_.constFind(path);
        QByteArray reply;
        if (found == pages_.constEnd()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
            // Extra headers are written before Content-Length. A page can add Set-Cookie lines
            // this way.
            for (const QByteArray& header : found->headers) reply += header + "\r\n";
            reply += "Content-Length: " + QByteArray::number(found->body.size()) +
                     "\r\nConnection: close\r\n\r\n" + found->body;
        }
        socket->write(reply);
        // Closing after every answer matches the Connection: close header. The disconnected slot
        // then frees the socket.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QByteArray, Page> pages_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace portlex::test
