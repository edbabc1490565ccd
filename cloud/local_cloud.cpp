/*
 * Runs an HTTP server on a background thread that records each request and then acts as a proxy or
 * serves the request. A request is served by the best-matching page handler or by static files,
 * optionally altered by an injected fault. Start binds, widens the listen backlog and waits until
 * the server runs; Stop wakes stalled requests and joins the thread. Pages, faults, recorded
 * requests, service actions, posts and callbacks live in State and are shared between the caller
 * and the serving threads under one mutex. Callbacks are copied under that mutex and called
 * outside it.
 */
#include "cloud/local_cloud.h"

#include <httplib.h>
#include <sys/socket.h>

#include <QUrlQuery>
#include <QUuid>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "cloud/cloud_pages.h"
#include "foundation/secret_mask.h"

namespace portlex::cloud {

namespace {

// Size of the pool that runs handlers; a stalled answer keeps its thread until it is released.
constexpr size_t kServingThreads = 48;
// A client may open all its connections at once (a chunked download opens dozens): the
// listener takes them all. The library listens with a backlog of 5, and a handshake beyond
// it waits for the client's retry a second later.
constexpr int kListenBacklog = SOMAXCONN;

// Copies by explicit length, so embedded zero bytes are kept.
QByteArray ToBytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// True when the path ends in '/' plus the name. For example, "/a/login.aspx" names "login.aspx",
// but "/a/xlogin.aspx" does not.
bool PathNamesPage(const std::string& path, const QString& name) {
    const QByteArray suffix = '/' + name.toUtf8();
    return QByteArray::fromStdString(path).endsWith(suffix);
}

void ApplyBodyFault(CloudFault::Kind kind, std::string& body) {
    switch (kind) {
        case CloudFault::Kind::ShortChunk:
            // When the body ends in the 0x03 marker, the byte just before it is removed and the
            // marker stays.
            if (body.size() >= 2 && body.back() == '\x03') body.erase(body.size() - 2, 1);
            break;
        case CloudFault::Kind::WrongBytes: {
            // The first 0x03 counts as the start marker. The byte three places after it is flipped
            // only when it lies before the last byte.
            const size_t start = body.find('\x03');
            // marker, flag, status, then the first data byte
            if (start != std::string::npos && start + 3 < body.size() - 1) body[start + 3] ^= 0x5A;
            break;
        }
        case CloudFault::Kind::NoEndMarker:
            // Only the closing 0x03 is removed.
            if (!body.empty() && body.back() == '\x03') body.pop_back();
            break;
        case CloudFault::Kind::NoStartMarker:
            // The whole body is replaced by an HTML page.
            body = "<html><body>Service unavailable</body></html>";
            break;
        default:
            break;
    }
}

// Fetches an absolute "http://host:port/path" target from its server.
void Forward(const httplib::Request& request, httplib::Response& response) {
    // Only plain http targets match, with the port defaulting to 80 and the path to "/". A target
    // not in that form answers 400, and a server that gives no result answers 502.
    static const std::regex absolute(R"(^http://([^/:]+)(?::(\d+))?(/.*)?$)", std::regex::icase);
    std::smatch parts;
    if (!std::regex_match(request.target, parts, absolute)) {
        response.status = 400;
        return;
    }
    httplib::Client server(parts[1].str(), parts[2].matched ? std::stoi(parts[2].str()) : 80);
    const std::string path = parts[3].matched ? parts[3].str() : "/";
    // Only POST is forwarded as a POST, with its body sent as octet-stream; every other method
    // becomes a GET, and request headers are not passed on.
    httplib::Result answer = request.method == "POST"
                                 ? server.Post(path, request.body, "application/octet-stream")
                                 : server.Get(path);
    if (!answer) {
        response.status = 502;
        return;
    }
    response.status = answer->status;
    // The server's Content-Type is kept, or text/plain when it sends none.
    response.set_content(answer->body, answer->has_header("Content-Type")
                                           ? answer->get_header_value("Content-Type")
                                           : "text/plain");
}

}  // namespace

// Names compare without case; the first match wins, and a missing header gives an empty array.
QByteArray CloudRequest::Header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

QByteArray CloudRequest::Param(const QByteArray& name) const {
    const QUrlQuery q(QString::fromLatin1(query));
    // The value is fully percent-decoded; a missing parameter gives an empty array.
    return q.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toUtf8();
}

struct LocalCloud::State {
    httplib::Server server;
    int listener = -1;  // the server's socket once bound
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable stallReleased;
    // Raised to release every waiting stall; a waiter leaves once the value differs from the one
    // it saw.
    quint64 stallGeneration = 0;
    bool stopping = false;
    QList<std::pair<QString, PageHandler>> pages;
    QList<CloudFault> faults;
    QList<CloudRequest> requests;
    // Recorded requests beyond this count are dropped, oldest first.
    int requestRecordLimit = 1000;
    std::function<void(const CloudRequest&)> requestLog;
    QList<std::pair<QString, ServiceHandler>> serviceActions;  // "service/action"
    QList<ServicePost> servicePosts;
    std::function<void(const ServicePost&)> servicePostLog;
    ProxyGate proxyGate;
    // A random value made once for each instance.
    QByteArray sessionCookie = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
};

LocalCloud::LocalCloud(const QString& dataFolder) : data_(dataFolder), state_(new State) {
    state_->server.set_keep_alive_timeout(2);
    state_->server.set_keep_alive_max_count(kKeepAliveRequests);
    // A kept-alive connection holds its thread: room for several clients with several
    // connections each, and for stalled answers.
    state_->server.new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };
    state_->server.set_tcp_nodelay(true);
    // Records the socket the server sets options on, which Start then listens on again with the
    // larger backlog.
    state_->server.set_socket_options([state = state_.get()](int socket) {
        httplib::default_socket_options(socket);
        state->listener = socket;
    });
    // Request bodies of up to 64 << 20 bytes (64 MiB) are accepted.
    state_->server.set_payload_max_length(64 << 20);
    const auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response);
    };
    // Every GET and POST path goes to Dispatch, where the routing happens.
    state_->server.Get(".*", dispatch);
    state_->server.Post(".*", dispatch);
    // AddPage replaces by name, so a page added later under a standard name overrides it.
    AddStandardPages(*this);
}

LocalCloud::~LocalCloud() { Stop(); }

int LocalCloud::Start(const QString& host, int port) {
    const std::string address = host.toStdString();
    if (port == 0) {
        // Port 0 lets the server pick a free port, which is returned. Any failure to bind returns
        // 0.
        port_ = state_->server.bind_to_any_port(address);
        if (port_ <= 0) return port_ = 0;
    } else {
        if (!state_->server.bind_to_port(address, port)) return 0;
        port_ = port;
    }
    // Listening again on a listening socket sets its backlog.
    ::listen(state_->listener, kListenBacklog);
    state_->thread = std::thread([this] { state_->server.listen_after_bind(); });
    // A Stop() before the server runs would not reach it; wait until it listens.
    while (!state_->server.is_running()) std::this_thread::yield();
    return port_;
}

void LocalCloud::Stop() {
    {
        std::lock_guard lock(state_->mutex);
        // stopping stays set, so any later stall returns at once; raising the generation wakes
        // waits already in progress.
        state_->stopping = true;
        ++state_->stallGeneration;
    }
    state_->stallReleased.notify_all();
    state_->server.stop();
    // The join runs only while the thread is joinable, so the destructor's call after an explicit
    // Stop does not join a second time.
    if (state_->thread.joinable()) state_->thread.join();
}

QString LocalCloud::BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

// A page added again under the same name replaces its handler in place.
void LocalCloud::AddPage(const QString& name, PageHandler handler) {
    std::lock_guard lock(state_->mutex);
    for (auto& page : state_->pages) {
        if (page.first == name) {
            page.second = std::move(handler);
            return;
        }
    }
    state_->pages.append({name, std::move(handler)});
}

void LocalCloud::AddFault(const CloudFault& fault) {
    std::lock_guard lock(state_->mutex);
    // Faults are tried in the order added, and Dispatch uses the first one that applies.
    state_->faults.append(fault);
}

void LocalCloud::ClearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void LocalCloud::ServeAsProxy(ProxyGate gate) {
    std::lock_guard lock(state_->mutex);
    state_->proxyGate = std::move(gate);
}

// Wakes every stall waiting now; stalls that start later wait for the next release.
void LocalCloud::ReleaseStalls() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->stallGeneration;
    }
    state_->stallReleased.notify_all();
}

QList<CloudRequest> LocalCloud::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void LocalCloud::ClearRequests() {
    std::lock_guard lock(state_->mutex);
    // Clears both the recorded requests and the service posts.
    state_->requests.clear();
    state_->servicePosts.clear();
}

void LocalCloud::SetRequestRecordLimit(int limit) {
    std::lock_guard lock(state_->mutex);
    // Limits below 1 are raised to 1, and existing records beyond the limit are dropped, oldest
    // first.
    state_->requestRecordLimit = qMax(1, limit);
    while (state_->requests.size() > state_->requestRecordLimit) state_->requests.removeFirst();
}

QString RequestLogLine(const CloudRequest& request) {
    QString line = QString::fromUtf8(request.method + ' ' + request.path);
    if (!request.query.isEmpty()) line += u'?' + QString::fromUtf8(request.query);
    // Method, path and query pass through MaskSecrets before they form the line.
    return MaskSecrets(line);
}

void LocalCloud::SetRequestLog(std::function<void(const CloudRequest&)> log) {
    std::lock_guard lock(state_->mutex);
    state_->requestLog = std::move(log);
}

QByteArray LocalCloud::SessionCookie() const { return state_->sessionCookie; }

void LocalCloud::AddServiceAction(const QString& service, const QString& action,
                                  ServiceHandler handler) {
    // Keys are the lower-cased "service/action", so lookups ignore case; adding the same key again
    // replaces its handler.
    const QString key = service.toLower() + u'/' + action.toLower();
    std::lock_guard lock(state_->mutex);
    for (auto& entry : state_->serviceActions) {
        if (entry.first == key) {
            entry.second = std::move(handler);
            return;
        }
    }
    state_->serviceActions.append({key, std::move(handler)});
}

ServiceHandler LocalCloud::FindServiceAction(const QString& service, const QString& action) const {
    const QString key = service.toLower() + u'/' + action.toLower();
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->serviceActions) {
        if (entry.first == key) return entry.second;
    }
    // Gives an empty handler when nothing is registered under that key.
    return {};
}

void LocalCloud::LogServicePost(const ServicePost& post) const {
    std::function<void(const ServicePost&)> log;
    {
        std::lock_guard lock(state_->mutex);
        state_->servicePosts.append(post);
        log = state_->servicePostLog;
    }
    // The callback runs without the mutex held, after the post has been stored.
    if (log) log(post);
}

QList<ServicePost> LocalCloud::ServicePosts() const {
    std::lock_guard lock(state_->mutex);
    return state_->servicePosts;
}

void LocalCloud::SetServicePostLog(std::function<void(const ServicePost&)> log) {
    std::lock_guard lock(state_->mutex);
    state_->servicePostLog = std::move(log);
}

void LocalCloud::Dispatch(const httplib::Request& request, httplib::Response& response) {
    CloudRequest record;
    record.method = ToBytes(request.method);
    record.path = ToBytes(request.path);
    const size_t question = request.target.find('?');
    // The query is taken raw from the target, without decoding.
    if (question != std::string::npos) record.query = ToBytes(request.target.substr(question + 1));
    for (const auto& [name, value] : request.headers) {
        record.headers.append({ToBytes(name), ToBytes(value)});
    }
    record.body = ToBytes(request.body);
    record.remotePort = request.remote_port;

    std::function<void(const CloudRequest&)> requestLog;
    {
        std::lock_guard lock(state_->mutex);
        // Requests are recorded before the proxy check and any fault, so refused and faulted
        // requests are recorded too.
        state_->requests.append(record);
        while (state_->requests.size() > state_->requestRecordLimit) state_->requests.removeFirst();
        requestLog = state_->requestLog;
    }
    if (requestLog) requestLog(record);

    ProxyGate gate;
    {
        std::lock_guard lock(state_->mutex);
        gate = state_->proxyGate;
    }
    // In proxy mode, pages and faults are bypassed: the gate either refuses with 407 and its
    // Proxy-Authenticate schemes, or the request is forwarded.
    if (gate) {
        if (const std::optional<ProxyRefusal> refusal = gate(record)) {
            response.status = 407;
            for (const QByteArray& scheme : refusal->authenticate) {
                response.headers.emplace("Proxy-Authenticate", scheme.toStdString());
            }
            if (refusal->close) response.set_header("Connection", "close");
            response.set_content("proxy authentication required", "text/plain");
        } else {
            Forward(request, response);
        }
        return;
    }

    PageHandler handler;
    std::optional<CloudFault> fault;
    {
        std::unique_lock lock(state_->mutex);
        QString pageName;
        // The longest matching name wins; for "/x/a/b.aspx", a page "a/b.aspx" beats "b.aspx".
        for (const auto& [name, page] : state_->pages) {
            if (PathNamesPage(request.path, name) && name.size() > pageName.size()) {
                pageName = name;
                handler = page;
            }
        }
        // A fault applies while times is not 0, its page (if set) matches and its filePos (if not
        // negative) equals the filepos parameter. A negative times is never decremented, so it
        // applies every time. Each request uses only the first fault that applies.
        for (CloudFault& f : state_->faults) {
            if (f.times == 0 || (!f.page.isEmpty() && !PathNamesPage(request.path, f.page)) ||
                (f.filePos >= 0 && record.Param("filepos") != QByteArray::number(f.filePos))) {
                continue;
            }
            if (f.times > 0) --f.times;
            fault = f;
            break;
        }
        // A stall releases the mutex while waiting until ReleaseStalls or Stop changes the
        // generation; the page and the fault were chosen before the wait.
        if (fault && fault->kind == CloudFault::Kind::Stall) {
            const quint64 generation = state_->stallGeneration;
            state_->stallReleased.wait(
                lock, [&] { return state_->stopping || state_->stallGeneration != generation; });
        }
    }

    // A Status fault answers without running the page, and 401 or 407 adds a Basic challenge.
    if (fault && fault->kind == CloudFault::Kind::Status) {
        response.status = fault->status;
        if (fault->status == 401) response.set_header("WWW-Authenticate", "Basic realm=\"cloud\"");
        if (fault->status == 407)
            response.set_header("Proxy-Authenticate", "Basic realm=\"cloud\"");
        response.set_content("fault " + std::to_string(fault->status), "text/plain");
        return;
    }
    if (handler) {
        handler(request, response);
    } else {
        ServeStatic(*this, request, response);
    }
    // Drop announces one byte more than the page produced, and the provider then fails at once, so
    // the connection ends before a full body is sent.
    if (fault && fault->kind == CloudFault::Kind::Drop) {
        const size_t length = response.body.size() + 1;
        response.body.clear();
        response.set_content_provider(length, "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    // Other kinds alter the finished body; Stall and any unhandled kind leave it as it is.
    if (fault) ApplyBodyFault(fault->kind, response.body);
}

}  // namespace portlex::cloud
