#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// A local stand-in for the cloud's web server and the platform behind it: it answers the
// pages and services the programs call from a folder of data (layout in cloud_pages.h).
// Tests run it on a loopback port 0 and switch faults on; the run script starts it on the
// configured cloud host. Like a production server it keeps connections open for up to
// kKeepAliveRequests requests.
namespace portlex::cloud {

inline constexpr int kKeepAliveRequests = 100;

// A fault the next matching answers carry.
struct CloudFault {
    enum class Kind {
        Status,         // answer `status` (401 names Basic, 407 names Basic for the proxy)
        ShortChunk,     // the framed payload loses its last byte
        WrongBytes,     // the first data byte after the status byte is changed
        NoEndMarker,    // the closing 0x03 is left off
        NoStartMarker,  // the body holds no 0x03 at all
        Stall,          // the answer waits until ReleaseStalls() or Stop()
        Drop,           // the connection closes after the headers, before the body
    };
    Kind kind = Kind::Status;
    QString page;      // page name ("fileupgrade.jsp"); empty = every page
    int status = 500;  // for Kind::Status
    int times = -1;    // answers it hits; -1 = all
    // Only requests whose "filepos" parameter is this position (one chunk of a chunked
    // download); -1 = any request.
    qint64 filePos = -1;
};

// One request as it arrived.
struct CloudRequest {
    QByteArray method;
    QByteArray path;
    QByteArray query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int remotePort = 0;  // tells the connections apart
    QByteArray Header(const QByteArray& name) const;
    QByteArray Param(const QByteArray& name) const;  // a query parameter, decoded
};

using PageHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// "GET /path?query" for a request log, every password, login GUID and token masked (also
// inside percent-encoded values).
QString RequestLogLine(const CloudRequest& request);

// One service post as the cloud read it: framing and compression undone, the UTF-16 body
// decoded, its secrets masked (platform_services.h).
struct ServicePost {
    QString service;  // "docman" for ".../jsp/docman.jsp"
    QString classId;
    QString action;
    QByteArray branch;  // "branch" header
    QByteArray cookie;  // "rnvcookie" header
    QString user;       // of the post's "loginguid" (SessionUser); empty when not known
    QString body;       // masked
};

// Answers one service action: the post as read and its unmasked body text; returns the
// answer document (UTF-8 XML), which the cloud frames.
using ServiceHandler = std::function<QByteArray(const ServicePost& post, const QString& body)>;

// How a cloud serving as a forward proxy refuses a request: 407 with these
// "Proxy-Authenticate" values, closing the connection when `close` is set.
struct ProxyRefusal {
    QList<QByteArray> authenticate;
    bool close = false;
};
// Decides on each request that reaches the proxy: nullopt lets it through.
using ProxyGate = std::function<std::optional<ProxyRefusal>(const CloudRequest&)>;

class LocalCloud {
  public:
    explicit LocalCloud(const QString& dataFolder);
    ~LocalCloud();
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    // Binds (port 0 = any free port) and serves on a thread of its own; returns the port,
    // or 0 when the address cannot be bound.
    int Start(const QString& host = QStringLiteral("127.0.0.1"), int port = 0);
    void Stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    QString BaseUrl() const;
    const QDir& data() const { return data_; }

    // A page answers every request whose path ends in "/" + name (any prefix before it),
    // for GET, HEAD and POST. A later page of the same name replaces the earlier one.
    void AddPage(const QString& name, PageHandler handler);

    void AddFault(const CloudFault& fault);
    void ClearFaults();

    // Serves as an HTTP forward proxy instead of as the cloud: every request (absolute
    // "http://" target) is shown to `gate`; one it lets through is fetched from its server
    // and the answer handed back, any other target is answered 400.
    void ServeAsProxy(ProxyGate gate);
    void ReleaseStalls();

    // The requests as they arrived, the latest ones up to the record limit.
    QList<CloudRequest> Requests() const;
    void ClearRequests();
    // How many requests Requests() keeps (default 1000); older ones are dropped first.
    void SetRequestRecordLimit(int limit);
    // Called on a serving thread with each request as it arrives, before it is answered.
    void SetRequestLog(std::function<void(const CloudRequest&)> log);

    // Value of the "rnvcookie" header of service answers.
    QByteArray SessionCookie() const;

    // Service posts: a handler for a service and action replaces the answer files of
    // services/<service>/<classid>.<action>.xml; every post is logged, masked.
    void AddServiceAction(const QString& service, const QString& action, ServiceHandler handler);
    ServiceHandler FindServiceAction(const QString& service, const QString& action) const;
    void LogServicePost(const ServicePost& post) const;
    QList<ServicePost> ServicePosts() const;
    // Called on a serving thread with each service post, masked.
    void SetServicePostLog(std::function<void(const ServicePost&)> log);

  private:
    struct State;
    void Dispatch(const httplib::Request& request, httplib::Response& response);

    QDir data_;
    int port_ = 0;
    std::unique_ptr<State> state_;
};

}  // namespace portlex::cloud
