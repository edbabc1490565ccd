/*
 * A blocking HTTP/1.x client over a platform socket, without TLS. Each public call goes through
 * DoRequest, which refuses re-entry and traces. It then calls RunRequest, which loops over
 * ExchangeHead (parse the address, build, connect, send, read status and headers) and then chooses
 * a server-login hand-over, a proxy-login repeat, a redirect, or reading the body. Incoming bytes
 * pass through one buffer, inBuffer_ with read position inPos_, shared by ReadLine, ReadExact,
 * ReadChunked and ReadToClose; Disconnect empties it. Connections are kept between requests unless
 * HTTP/1.0 or "Connection: close" is in play.
 */
#include "foundation/http_client.h"

#include <QBuffer>
#include <QFileDevice>
#include <QUrl>

#include <cctype>

#include "foundation/exception_text.h"
#include "foundation/http_errors.h"
#include "foundation/url_address.h"
#include "platform/code_page.h"
#include "platform/trace.h"

namespace portlex {
namespace {

// Size of each socket read and of each stream block sent in a POST.
constexpr qsizetype kBlockSize = 64 * 1024;
// Bound on one status, header, chunk-size or trailer line, enforced in ReadLine.
constexpr qsizetype kMaxLineLength = 64 * 1024;
// Bound on header lines per answer and on trailer lines after a chunked body.
constexpr int kMaxHeaderLines = 1000;

// Text for an error message: control characters shown as "\xNN".
QString Printable(const QByteArray& text) {
    // Each control byte becomes four characters; a CR (13) shows as "\x0d".
    QString out;
    for (const char c : text) {
        if (static_cast<uchar>(c) < 0x20 || c == 0x7f)
            out += QStringLiteral("\\x%1").arg(static_cast<uchar>(c), 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    return out;
}

bool HoldsLineBreakOrNul(const QByteArray& value) {
    return value.contains('\r') || value.contains('\n') || value.contains('\0');
}

// A host name as the socket wants it: IPv6 without its brackets.
QByteArray ConnectableHost(const QByteArray& host) {
    // "[::1]" connects as "::1"; a name without brackets passes unchanged.
    return host.startsWith('[') && host.endsWith(']') ? host.mid(1, host.size() - 2) : host;
}

bool SameHost(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Empties a response stream before a redirect's destination is written into it.
void ResetStream(QIODevice* stream) {
    if (stream == nullptr) return;
    // A buffer or a file is truncated, so a shorter destination answer leaves no tail of the
    // redirect's body. Any other device is only rewound.
    if (auto* buffer = qobject_cast<QBuffer*>(stream)) {
        buffer->seek(0);
        buffer->buffer().clear();
    } else if (auto* file = qobject_cast<QFileDevice*>(stream)) {
        file->seek(0);
        file->resize(0);
    } else {
        stream->seek(0);
    }
}

[[noreturn]] void ThrowClosedGracefully() {
    throw platform::SocketError(platform::SocketError::Kind::ClosedGracefully, 0,
                                QStringLiteral("Connection Closed Gracefully."));
}

// "http-GET http://host/path" for the trace: no user information, query or fragment, which may
// carry secrets.
QString TraceRequestText(HttpMethod method, const QString& address) {
    const char* name = method == HttpMethod::Get    ? "http-GET "
                       : method == HttpMethod::Post ? "http-POST "
                                                    : "http-HEAD ";
    return QLatin1String(name) +
           QUrl(address).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace

// Built on each attempt by SetHostAndPort and BuildRequest, and reused unchanged when ExchangeHead
// resends on a new connection.
struct TNewIDHttp::Target {
    QByteArray requestTarget;  // what goes after the method
    QByteArray head;           // request line, Host line, header lines and the empty line
    QByteArray body;           // the lines of a POST of lines
    // Length of the POST body: the joined lines' size, or the stream's size, else 0. BuildRequest
    // copies it into Request.ContentLength.
    qint64 bodySize = 0;
};

TNewIDHttp::TNewIDHttp()
    : ConnectTimeout(platform::SettingInt(kHttpConnectTimeout)),
      ReadTimeout(platform::SettingInt(kHttpReadTimeout)) {}

TNewIDHttp::~TNewIDHttp() = default;

void TNewIDHttp::SetIdleHook(platform::IdleHook hook) { socket_.SetIdleHook(std::move(hook)); }

// Dropping the buffered bytes along with the socket keeps leftovers of one connection from being
// read as the next answer.
void TNewIDHttp::Disconnect() {
    socket_.Close();
    inBuffer_.clear();
    inPos_ = 0;
}

void TNewIDHttp::Head(const QString& address) { DoRequest(HttpMethod::Head, address, nullptr, {}); }

void TNewIDHttp::Get(const QString& address, QIODevice* response) {
    DoRequest(HttpMethod::Get, address, response, {});
}

void TNewIDHttp::Post(const QString& address, QIODevice* source, QIODevice* response) {
    HttpRequestSource body;
    body.kind = HttpRequestSource::Kind::Stream;
    body.stream = source;
    PostOnFreshConnection(address, body, response);
}

void TNewIDHttp::Post(const QString& address, const QList<QByteArray>& lines, QIODevice* response) {
    HttpRequestSource body;
    body.kind = HttpRequestSource::Kind::Lines;
    body.lines = lines;
    PostOnFreshConnection(address, body, response);
}

void TNewIDHttp::PostOnFreshConnection(const QString& address, const HttpRequestSource& body,
                                       QIODevice* response) {
    // A POST always goes as HTTP/1.0 on a new connection.
    if (Connected()) Disconnect();
    // The caller's version is restored on both the normal and the throwing path, so only this POST
    // changes it.
    const TNewIDHttpProtocolVersion previous = ProtocolVersion;
    ProtocolVersion = TNewIDHttpProtocolVersion::pv1_0;
    try {
        DoRequest(HttpMethod::Post, address, response, body);
    } catch (...) {
        ProtocolVersion = previous;
        throw;
    }
    ProtocolVersion = previous;
}

QByteArray TNewIDHttp::GetAsString(const QString& address) {
    // The buffer must be open for writing before Get, since Deliver writes the body through it.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    Get(address, &buffer);
    return buffer.data();
}

bool TNewIDHttp::DoOnRedirect(QString& destination, int count) {
    // The handler starts from HandleRedirects and may change both the destination and whether the
    // redirect is followed.
    bool handled = HandleRedirects;
    if (OnRedirect) OnRedirect(*this, destination, count, handled);
    return handled;
}

void TNewIDHttp::DoRequest(HttpMethod method, const QString& address, QIODevice* response,
                           const HttpRequestSource& source) {
    // Refuses a nested request, such as one started from a callback during another. depth_ is
    // restored on every exit below.
    if (depth_ > 0) throw Error(QStringLiteral("The HTTP client is busy with another request."));
    if (method == HttpMethod::Post &&
        !(source.kind == HttpRequestSource::Kind::Lines ||
          (source.kind == HttpRequestSource::Kind::Stream && source.stream != nullptr))) {
        throw Error(QStringLiteral("Object type not supported."));
    }
    ++depth_;
    // Answer counts are per request, so the 407s of an earlier request do not use up this one's
    // kMaxAnswers.
    proxyAuth_.answers = 0;
    serverAuth_.answers = 0;
    const bool trace = platform::TraceEnabled(platform::TraceArea::Http);
    if (trace) platform::Trace(platform::TraceArea::Http, TraceRequestText(method, address));
    try {
        RunRequest(method, address, response, source);
    } catch (const std::exception& e) {
        --depth_;
        // attempts_ counts the rounds of one request across login repeats and redirects, so it is
        // cleared whatever the outcome.
        attempts_ = 0;
        if (trace) platform::Trace(platform::TraceArea::Http, "http-failed: " + ExceptionText(e));
        throw;
    }
    --depth_;
    attempts_ = 0;
    if (trace)
        platform::Trace(platform::TraceArea::Http,
                        QStringLiteral("http-answer %1").arg(responseCode_));
}

TNewIDHttp::Target TNewIDHttp::SetHostAndPort(const QString& address) {
    const std::optional<UrlAddress> a = ParseUrlAddress(platform::ToLegacy(address));
    if (!a) {
        throw Error(QStringLiteral("Not a valid address: ") +
                    Printable(platform::ToLegacy(address)));
    }
    // The scheme of the last absolute address is kept, so a relative redirect inherits it.
    if (!a->scheme.isEmpty()) scheme_ = a->scheme;
    // Only plain HTTP is spoken: an https address is refused before any connection.
    if (scheme_.compare("https", Qt::CaseInsensitive) == 0) {
        throw Error(QStringLiteral("Intercept value is not valid"));
    }
    Target target;
    // An address without a host (a relative redirect) stays with the current server.
    if (!a->isRelative()) {
        const int port = a->EffectivePort();
        // With a proxy the socket goes to the proxy, so Host and Port stay as they are and only
        // the target fields change.
        if (Request.ProxyServer.isEmpty()) {
            // An address without an explicit port (port 0) also counts as differing, so it always
            // drops a kept connection.
            const bool differs = !SameHost(a->host, Host) || a->port == 0 || port != Port;
            if (differs && Connected()) Disconnect();
            Host = a->host;
            Port = port;
        }
        targetHost_ = a->host;
        targetPort_ = port;
        hostText_ = a->HostText();
    }
    // Through a proxy the request line carries the absolute form (scheme, "://", host text,
    // target); a direct request carries the target only.
    target.requestTarget =
        Request.ProxyServer.isEmpty() ? a->target : scheme_ + "://" + hostText_ + a->target;
    return target;
}

bool TNewIDHttp::Connect() {
    const bool proxy = !Request.ProxyServer.isEmpty();
    const QByteArray host = proxy ? Request.ProxyServer : Host;
    const int port = proxy ? Request.ProxyPort : Port;
    // A kept connection to another host or port, or one the peer has closed, is dropped first. The
    // result tells ExchangeHead whether this attempt uses a fresh connection.
    if (Connected() && (!SameHost(host, connectedHost_) || port != connectedPort_)) Disconnect();
    if (Connected() && socket_.PeerClosed()) Disconnect();
    if (Connected()) return false;
    if (host.isEmpty()) throw Error(QStringLiteral("No host to connect to."));
    if (port <= 0 || port > 65535) throw Error(QStringLiteral("Invalid port: %1").arg(port));
    socket_.Connect(ConnectableHost(host), quint16(port), ConnectTimeout);
    connectedHost_ = host;
    connectedPort_ = port;
    return true;
}

QByteArray TNewIDHttp::BuildHeaders() const {
    QByteArray out;
    // Empty values are left out, so a request field is dropped from the header by emptying it.
    const auto add = [&out](const char* name, const QByteArray& value) {
        if (value.isEmpty()) return;
        // A line break would end the header and start another one of the value's choosing.
        if (HoldsLineBreakOrNul(value)) {
            throw Error(QStringLiteral("The header value of %1 holds a line break: %2")
                            .arg(QString::fromLatin1(name).chopped(2), Printable(value)));
        }
        out += name + value + "\r\n";
    };
    add("Accept: ", Request.Accept);
    add("Accept-Charset: ", Request.AcceptCharSet);
    add("Accept-Encoding: ", Request.AcceptEncoding);
    add("Accept-Language: ", Request.AcceptLanguage);
    add("From: ", Request.From);
    add("Referer: ", Request.Referer);
    add("User-Agent: ", Request.UserAgent);
    add("Connection: ", Request.Connection);
    add("Content-Version: ", Request.ContentVersion);
    add("Content-Encoding: ", Request.ContentEncoding);
    add("Content-Language: ", Request.ContentLanguage);
    add("Content-Type: ", Request.ContentType);
    // A length of 0 is not sent, so a GET or an empty POST carries no Content-Length.
    if (Request.ContentLength != 0)
        add("Content-Length: ", QByteArray::number(Request.ContentLength));
    // Start 100 with end 0 gives "bytes=100-"; start 0 with end 499 gives "bytes=0-499"; both 0
    // send no Range.
    if (Request.ContentRangeStart != 0 || Request.ContentRangeEnd != 0) {
        QByteArray range = "bytes=" + QByteArray::number(Request.ContentRangeStart) + '-';
        if (Request.ContentRangeEnd != 0) range += QByteArray::number(Request.ContentRangeEnd);
        add("Range: ", range);
    }
    // Proxy credentials go only when a proxy is set. AuthorizationValue stays empty until the
    // proxy has named a scheme, and add then skips the line.
    if (!Request.ProxyServer.isEmpty()) {
        add("Proxy-Authorization: ",
            AuthorizationValue(proxyAuth_, Request.ProxyUsername, Request.ProxyPassword));
    }
    // Server credentials go only from the login hand-over client.
    if (loginHandOver_) {
        add("Authorization: ", AuthorizationValue(serverAuth_, Request.Username, Request.Password));
    }
    for (const QByteArray& line : Request.ExtraHeaders.Lines()) {
        if (HoldsLineBreakOrNul(line)) {
            throw Error(QStringLiteral("A header line holds a line break: ") + Printable(line));
        }
        out += line + "\r\n";
    }
    return out;
}

void TNewIDHttp::SendBytes(const char* data, qsizetype size) {
    // A send is logged only after Send returns.
    socket_.Send(data, size, ReadTimeout);
    if (OnLog) OnLog(HttpLogDirection::Sent, QByteArrayView(data, size));
}

void TNewIDHttp::BuildRequest(HttpMethod method, const HttpRequestSource& source, Target& target) {
    if (method == HttpMethod::Post) {
        if (source.kind == HttpRequestSource::Kind::Lines) {
            // Each line gets CRLF after it: lines "a" and "b" give "a\r\nb\r\n", a bodySize of 6.
            for (const QByteArray& line : source.lines) target.body += line + "\r\n";
            target.bodySize = target.body.size();
        } else if (source.kind == HttpRequestSource::Kind::Stream && source.stream != nullptr) {
            target.bodySize = source.stream->size();
        } else {
            throw Error(QStringLiteral("Object type not supported."));
        }
    }
    // Set on every build, so a GET after a POST sends no length.
    Request.ContentLength = target.bodySize;
    // The proxy exchange is loaded from Request on each build, and RepeatForProxyLogin writes it
    // back, so NTLM state carries across requests and connections.
    proxyAuth_.ntlm = Request.NTLMAuthState;
    proxyAuth_.challenge = Request.ChallengString;

    // Indexed by the value of HttpMethod, so this order must follow its enumerators: Head, Get,
    // Post.
    static const char* const kMethods[] = {"HEAD ", "GET ", "POST "};
    target.head = kMethods[int(method)] + target.requestTarget + " HTTP/" +
                  (ProtocolVersion == TNewIDHttpProtocolVersion::pv1_0 ? "1.0" : "1.1") +
                  "\r\nHost: " + hostText_ + "\r\n" + BuildHeaders() + "\r\n";
}

void TNewIDHttp::SendRequest(HttpMethod method, const Target& target,
                             const HttpRequestSource& source) {
    const QByteArray& head = target.head;
    const QByteArray& body = target.body;
    // The progress total is the head plus the announced body length, in whichever form the body
    // comes.
    const qint64 total = head.size() + target.bodySize;
    if (OnWorkBegin) OnWorkBegin(HttpWorkMode::Write, total);
    SendBytes(head.constData(), head.size());
    qint64 sent = head.size();
    if (OnWork) OnWork(HttpWorkMode::Write, sent);
    if (!body.isEmpty()) {
        SendBytes(body.constData(), body.size());
        sent += body.size();
        if (OnWork) OnWork(HttpWorkMode::Write, sent);
    } else if (method == HttpMethod::Post && source.kind == HttpRequestSource::Kind::Stream) {
        QIODevice* stream = source.stream;
        // Rewinding makes a resend after a closed kept connection, or a repeat after a login
        // answer, send the whole body again.
        if (!stream->seek(0)) throw StreamError(QStringLiteral("Stream read error"));
        QByteArray block(kBlockSize, Qt::Uninitialized);
        qint64 left = target.bodySize;
        while (left > 0) {
            // Reads no more than was announced. A stream that ends early raises an error rather
            // than sending a body shorter than Content-Length.
            const qint64 n = stream->read(block.data(), qMin<qint64>(left, kBlockSize));
            if (n <= 0) throw StreamError(QStringLiteral("Stream read error"));
            SendBytes(block.constData(), n);
            left -= n;
            sent += n;
            if (OnWork) OnWork(HttpWorkMode::Write, sent);
        }
    }
    if (OnWorkEnd) OnWorkEnd(HttpWorkMode::Write);
}

void TNewIDHttp::Fill() {
    // Once every byte is consumed the buffer restarts, so it does not grow over a long body.
    // Unread bytes stay, and new data is appended after them.
    if (inPos_ > 0 && inPos_ == inBuffer_.size()) {
        inBuffer_.resize(0);
        inPos_ = 0;
    }
    const qsizetype old = inBuffer_.size();
    inBuffer_.resize(old + kBlockSize);
    qsizetype n = 0;
    try {
        // A failed receive drops the buffered bytes together with the enlarged space.
        n = socket_.Receive(inBuffer_.data() + old, kBlockSize, ReadTimeout);
    } catch (...) {
        inBuffer_.clear();
        inPos_ = 0;
        throw;
    }
    inBuffer_.resize(old + n);
    // Zero bytes means the peer closed. The typed error lets ReadToClose treat this as the end of
    // the body.
    if (n == 0) {
        Disconnect();
        ThrowClosedGracefully();
    }
    if (OnLog) OnLog(HttpLogDirection::Received, QByteArrayView(inBuffer_.constData() + old, n));
}

QByteArray TNewIDHttp::ReadLine() {
    for (;;) {
        // The bound holds however the bytes arrive: a line end past it is refused too.
        const qsizetype lf = inBuffer_.indexOf('\n', inPos_);
        // The length counts the bytes before the LF, a CR included, and the CR is then cut: "Host:
        // x\r\n" gives "Host: x".
        if (lf >= 0 && lf - inPos_ <= kMaxLineLength) {
            QByteArray line = inBuffer_.mid(inPos_, lf - inPos_);
            inPos_ = lf + 1;
            if (line.endsWith('\r')) line.chop(1);
            return line;
        }
        // An LF beyond the bound, or more than the bound buffered with no LF, fails instead of
        // reading on.
        if (lf >= 0 || inBuffer_.size() - inPos_ > kMaxLineLength) {
            Disconnect();
            throw Error(QStringLiteral("Header line too long."));
        }
        Fill();
    }
}

void TNewIDHttp::Deliver(QIODevice* sink, const char* data, qint64 size, qint64& count) {
    if (size <= 0) return;
    // The limit is checked before writing, so nothing past MaxBodySize reaches the sink; 0 or less
    // turns the limit off.
    if (MaxBodySize > 0 && count + size > MaxBodySize) ThrowBodyTooLarge();
    if (sink != nullptr && sink->write(data, size) != size) {
        throw StreamError(QStringLiteral("Stream write error"));
    }
    count += size;
    // Progress is reported only for a real sink, but bytes discarded with a null sink still count
    // toward the limit.
    if (sink != nullptr && OnWork) OnWork(HttpWorkMode::Read, count);
}

void TNewIDHttp::ThrowBodyTooLarge() {
    Disconnect();
    throw AnswerTooLargeError(
        QStringLiteral("The answer is larger than %1 bytes.").arg(MaxBodySize));
}

void TNewIDHttp::ReadExact(qint64 length, QIODevice* sink, qint64& count) {
    while (length > 0) {
        if (inPos_ < inBuffer_.size()) {
            // Buffered bytes are used first; more is received only when the buffer is drained.
            const qint64 n = qMin<qint64>(length, inBuffer_.size() - inPos_);
            Deliver(sink, inBuffer_.constData() + inPos_, n, count);
            inPos_ += n;
            length -= n;
            continue;
        }
        Fill();
    }
}

void TNewIDHttp::ReadToClose(QIODevice* sink, qint64& count) {
    // Delivers what is buffered, then every receive until the peer closes. A graceful close ends
    // the body; any other socket error goes on to the caller.
    Deliver(sink, inBuffer_.constData() + inPos_, inBuffer_.size() - inPos_, count);
    inBuffer_.clear();
    inPos_ = 0;
    for (;;) {
        try {
            Fill();
        } catch (const platform::SocketError& e) {
            if (e.kind() == platform::SocketError::Kind::ClosedGracefully) return;
            throw;
        }
        Deliver(sink, inBuffer_.constData(), inBuffer_.size(), count);
        inBuffer_.resize(0);
        inPos_ = 0;
    }
}

void TNewIDHttp::ReadChunked(QIODevice* sink, qint64& count) {
    if (OnStatus) OnStatus(QStringLiteral("Chunk Started"));
    for (;;) {
        // Extensions after the size are cut at the first blank, ";" or tab: "1a;name=x" reads as
        // 0x1a, 26 bytes.
        QByteArray sizeText = ReadLine().trimmed();
        for (const char cut : {' ', ';', '\t'}) {
            const qsizetype at = sizeText.indexOf(cut);
            if (at >= 0) sizeText.truncate(at);
        }
        bool ok = false;
        // Base 16 parsing rejects an empty or non-hex size, which fails the whole body.
        const qint64 size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0) {
            Disconnect();
            throw Error(QStringLiteral("Invalid chunk size: ") + QString::fromLatin1(sizeText));
        }
        if (size == 0) break;
        ReadExact(size, sink, count);
        // Consumes the CRLF that follows each chunk's data.
        ReadLine();
    }
    // Trailer lines up to the empty line.
    for (int i = 0; i < kMaxHeaderLines && !ReadLine().isEmpty(); ++i) {
    }
}

void TNewIDHttp::ReadStatusAndHeaders() {
    const QByteArray status = ReadLine();
    // Set as soon as a status line has come. From then on ExchangeHead no longer resends on a new
    // connection.
    answerStarted_ = true;
    // Bytes 5 to 7 of "HTTP/1.0 200 OK" are "1.0", and such a server's connection is closed after
    // the answer.
    serverSpeaks10_ = status.mid(5, 3) == "1.0";
    const qsizetype blank = status.indexOf(' ');
    // The text after the first blank, for example "200 OK".
    responseText_ = blank < 0 ? QByteArray() : status.mid(blank + 1);
    // "HTTP/x.y NNN [reason]": anything else is no answer, never the previous one's code.
    const bool readable = status.startsWith("HTTP/") && responseText_.size() >= 3 &&
                          std::isdigit(uchar(responseText_[0])) &&
                          std::isdigit(uchar(responseText_[1])) &&
                          std::isdigit(uchar(responseText_[2])) &&
                          (responseText_.size() == 3 || responseText_[3] == ' ');
    if (!readable) {
        Disconnect();
        throw Error(QStringLiteral("Not an HTTP status line: ") + Printable(status.left(200)));
    }
    responseCode_ = responseText_.left(3).toInt();

    QList<QByteArray> raw;
    for (;;) {
        const QByteArray line = ReadLine();
        if (line.isEmpty()) break;
        if (raw.size() >= kMaxHeaderLines) {
            Disconnect();
            throw Error(QStringLiteral("Too many header lines."));
        }
        raw.append(line);
    }
    ProcessHeaders(std::move(raw));
}

void TNewIDHttp::ProcessHeaders(QList<QByteArray> raw) {
    TNewIdHeaderInfo& r = response_;
    // take removes the first occurrence of a known header, while peek leaves its line in place.
    // The remaining lines, including repeats and peeked headers, land in ExtraHeaders.
    r.ExtraHeaders.Clear();
    const auto take = [&raw](const char* name) {
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (HttpHeaderList::NameOf(raw[i]).compare(name, Qt::CaseInsensitive) == 0) {
                const QByteArray value = HttpHeaderList::ValueOf(raw[i]);
                raw.removeAt(i);
                return value;
            }
        }
        return QByteArray();
    };
    const auto peek = [&raw](const char* name) {
        for (const QByteArray& line : raw) {
            if (HttpHeaderList::NameOf(line).compare(name, Qt::CaseInsensitive) == 0) {
                return HttpHeaderList::ValueOf(line);
            }
        }
        return QByteArray();
    };
    r.Location = take("Location");
    r.Server = take("Server");
    r.Connection = take("Connection");
    r.ContentVersion = take("Content-Version");
    r.WWWAuthenticate = take("WWW-Authenticate");
    r.ContentEncoding = take("Content-Encoding");
    r.ContentLanguage = take("Content-Language");
    r.ContentType = take("Content-Type");
    const QByteArray length = take("Content-Length");
    bool ok = false;
    const qint64 value = length.toLongLong(&ok);
    // A missing or unparsable length leaves the length unknown, so ReadBody falls back to chunked
    // or read-to-close.
    r.ContentLengthKnown = ok && value >= 0;
    r.ContentLength = r.ContentLengthKnown ? value : 0;

    r.ContentRangeStart = 0;
    r.ContentRangeEnd = 0;
    QByteArray range = peek("Content-Range");
    if (!range.isEmpty()) {
        range = range.mid(range.indexOf(' ') + 1);
        const qsizetype dash = range.indexOf('-');
        const qsizetype slash = range.indexOf('/');
        const QByteArray start = range.left(dash);
        const QByteArray end = range.mid(dash + 1, slash < 0 ? -1 : slash - dash - 1);
        bool okStart = false, okEnd = false;
        r.ContentRangeStart = start.trimmed().toLongLong(&okStart);
        r.ContentRangeEnd = end.trimmed().toLongLong(&okEnd);
        if (dash < 0 || !okStart || !okEnd) {
            Disconnect();
            throw Error(QStringLiteral("'%1' is not a valid Content-Range value")
                            .arg(QString::fromLatin1(peek("Content-Range"))));
        }
    }
    r.Date = ParseHttpDate(peek("Date"));
    r.LastModified = ParseHttpDate(peek("Last-Modified"));
    r.Expires = ParseHttpDate(peek("Expires"));
    // The Proxy-Authenticate lines that TakeProxyAuthenticate passes over are removed from raw, so
    // they never reach ExtraHeaders.
    if (const std::optional<QByteArray> chosen = TakeProxyAuthenticate(raw)) {
        r.ProxyAuthenticate = *chosen;
    }
    for (const QByteArray& line : raw) r.ExtraHeaders.AddLine(line);
}

void TNewIDHttp::ReadBody(HttpMethod method, QIODevice* response) {
    const int code = responseCode_;
    // These answers carry no body by HTTP's rules, so nothing is read and the connection stays in
    // step.
    if (method == HttpMethod::Head || (code >= 100 && code < 200) || code == 204 || code == 304) {
        return;
    }
    qint64 count = 0;
    const bool report = response != nullptr;
    // ContentLength is 0 when the length is unknown, so progress then starts without a total.
    if (report && OnWorkBegin) OnWorkBegin(HttpWorkMode::Read, response_.ContentLength);
    if (response_.ContentLengthKnown) {
        // A declared length over the limit fails before any byte is read.
        if (MaxBodySize > 0 && response_.ContentLength > MaxBodySize) ThrowBodyTooLarge();
        ReadExact(response_.ContentLength, response, count);
    } else if (response_.ExtraHeaders.Value("Transfer-Encoding").toLower().contains("chunked")) {
        ReadChunked(response, count);
    } else {
        ReadToClose(response, count);
    }
    if (report && OnWorkEnd) OnWorkEnd(HttpWorkMode::Read);
}

void TNewIDHttp::Finish() {
    // HTTP/1.0 on either side always closes, and so does "Connection: close". Otherwise a kept
    // connection is closed only when all its bytes are read and the peer has already closed.
    if (ProtocolVersion == TNewIDHttpProtocolVersion::pv1_0 || serverSpeaks10_) {
        Disconnect();
    } else if (response_.Connection.trimmed().compare("close", Qt::CaseInsensitive) == 0) {
        if (Connected()) Disconnect();
    } else if (Connected() && inPos_ == inBuffer_.size() && socket_.PeerClosed()) {
        Disconnect();
    }
    attempts_ = 0;
}

// A separate client with its own socket sends a GET for "/" with the credentials and answers the
// server's 401s through RetryForServerLogin. RunRequest then repeats the original request.
void TNewIDHttp::HandOverLogin(const Target&) {
    TNewIDHttp login;
    login.loginHandOver_ = true;
    login.Request.Username = Request.Username;
    login.Request.Password = Request.Password;
    login.ConnectTimeout = ConnectTimeout;
    login.ReadTimeout = ReadTimeout;
    login.OnLog = OnLog;
    login.Host = Host;
    login.Port = Port;
    try {
        // HttpProtocolError only means that the login GET ended with an error status; socket and
        // other errors still go on to the caller.
        login.Get(QString::fromLatin1(scheme_ + "://" + hostText_ + "/"), nullptr);
    } catch (const HttpProtocolError&) {
        // Its outcome is not examined; only a failure to talk to the server ends the request.
    }
}

bool TNewIDHttp::RetryForServerLogin() {
    // The scheme the server names: NTLM (with or without challenge) before Basic.
    QList<QByteArray> offered{response_.WWWAuthenticate};
    offered += response_.ExtraHeaders.Values("WWW-Authenticate");
    QByteArray scheme;
    // The first NTLM value wins and stops the search. A Basic value holds only until an NTLM one
    // appears, so "Basic realm=x" followed by "NTLM" picks "NTLM".
    for (const QByteArray& value : offered) {
        if (value.left(4).compare("NTLM", Qt::CaseInsensitive) == 0) {
            scheme = value;
            break;
        }
        if (scheme.isEmpty() && value.left(5).compare("Basic", Qt::CaseInsensitive) == 0) {
            scheme = value;
        }
    }
    switch (OnAuthRequired(serverAuth_, scheme, Request.Username)) {
        case AuthRepeat::None:
            return false;
        case AuthRepeat::NewConnection:
            Disconnect();
            return true;
        case AuthRepeat::SameConnection:
            // The 401's body is read and thrown away, so the repeat can go on the same connection.
            ReadBody(HttpMethod::Get, nullptr);
            if (response_.Connection.trimmed().compare("close", Qt::CaseInsensitive) == 0 ||
                serverSpeaks10_) {
                Disconnect();
            }
            return true;
    }
    return false;
}

TNewIDHttp::Target TNewIDHttp::ExchangeHead(HttpMethod method, const QString& address,
                                            const HttpRequestSource& source) {
    Target target = SetHostAndPort(address);
    BuildRequest(method, source, target);  // refuses a bad header before anything goes out
    const bool fresh = Connect();
    // Cleared before sending, so the catch below can tell whether any status line came back.
    answerStarted_ = false;
    try {
        SendRequest(method, target, source);
        ReadStatusAndHeaders();
    } catch (const platform::SocketError& e) {
        Disconnect();
        // A kept connection the server closed just before the request: once more on a new
        // one, as long as nothing of an answer came.
        const bool closedByServer = e.kind() == platform::SocketError::Kind::Reset ||
                                    e.kind() == platform::SocketError::Kind::ClosedGracefully;
        // A fresh connection that fails this way is a real failure; only a reused one gets the
        // single retry.
        if (fresh || answerStarted_ || !closedByServer) throw;
        Connect();
        try {
            SendRequest(method, target, source);
            ReadStatusAndHeaders();
        } catch (...) {
            Disconnect();
            throw;
        }
    } catch (...) {
        Disconnect();
        throw;
    }
    // Any answer other than 407 marks an NTLM proxy exchange in progress as done, and later builds
    // answer from the kept challenge.
    if (responseCode_ != 407 && Request.NTLMAuthState != TNTLMAuthState::nsNone) {
        Request.NTLMAuthState = TNTLMAuthState::nsDone;
    }
    return target;
}

// A 401 to the main client leads to at most one hand-over per RunRequest call; the hand-over
// client itself moves its own server exchange on instead.
bool TNewIDHttp::RepeatForServerLogin(const Target& target, bool& handedOver) {
    if (responseCode_ != 401) return false;
    if (loginHandOver_) return RetryForServerLogin();
    if (handedOver) return false;
    handedOver = true;
    Disconnect();
    HandOverLogin(target);
    return true;
}

bool TNewIDHttp::RepeatForProxyLogin(HttpMethod method) {
    if (responseCode_ != 407) return false;
    // Without a proxy a 407 cannot be answered, so it ends as a reply error.
    const AuthRepeat repeat =
        Request.ProxyServer.isEmpty()
            ? AuthRepeat::None
            : OnAuthRequired(proxyAuth_, response_.ProxyAuthenticate, Request.ProxyUsername);
    // The exchange state is copied back into Request even when no repeat follows, so the next
    // BuildRequest starts from it.
    Request.NTLMAuthState = proxyAuth_.ntlm;
    Request.ChallengString = proxyAuth_.challenge;
    switch (repeat) {
        case AuthRepeat::None:
            return false;
        case AuthRepeat::NewConnection:
            Disconnect();
            return true;
        case AuthRepeat::SameConnection:
            // The answer's body must be off the connection before the next request.
            ReadBody(method, nullptr);
            if (serverSpeaks10_ ||
                response_.Connection.trimmed().compare("close", Qt::CaseInsensitive) == 0) {
                Disconnect();
            }
            return true;
    }
    return false;
}

bool TNewIDHttp::IsRedirectAnswer() const {
    const int code = responseCode_;
    // A Location header alone makes any status a redirect, a 201 with Location included; 304 is
    // left out.
    return (code >= 300 && code < 400 && code != 304) || !response_.Location.isEmpty();
}

void TNewIDHttp::EndWithAnswer(HttpMethod method, QIODevice* response) {
    ReadBody(method, response);
    Finish();
    // The body is read and the connection settled before a non-2xx answer raises, so a kept
    // connection stays usable.
    if (responseCode_ < 200 || responseCode_ >= 300) ThrowReplyError();
}

void TNewIDHttp::ThrowReplyError() {
    throw HttpProtocolError(responseCode_, QString::fromLatin1(responseText_));
}

// A relative address, or the same host and port, may always be followed; any other address goes
// through IsAllowedAddress.
bool TNewIDHttp::MayRedirectTo(const QString& destination) const {
    const std::optional<UrlAddress> next = ParseUrlAddress(platform::ToLegacy(destination));
    if (!next) return false;
    if (next->isRelative()) return true;  // the same server
    if (SameHost(next->host, targetHost_) && next->EffectivePort() == targetPort_) return true;
    return IsAllowedAddress(destination);
}

void TNewIDHttp::FollowRedirect(HttpMethod method, QIODevice* response,
                                const HttpRequestSource& source) {
    // The redirect's body goes to the response stream first, and ResetStream discards it when the
    // redirect is followed.
    ReadBody(method, response);
    QString destination = platform::FromLegacy(response_.Location);
    // attempts_ grows with each round, nested and login rounds included. With RedirectMaximum 5
    // and no logins, the fifth redirect answer in a row fails, so four are followed.
    if (HandleRedirects && attempts_ < RedirectMaximum) {
        if (DoOnRedirect(destination, attempts_)) {
            if (!MayRedirectTo(destination)) {
                Finish();
                ThrowReplyError();
            }
            ResetStream(response);
            if (ProtocolVersion == TNewIDHttpProtocolVersion::pv1_0 || serverSpeaks10_) {
                Disconnect();
            }
            // The destination's answer is read, finished and, when it is not 2xx, raised inside
            // this call.
            RunRequest(method, destination, response, source);
        }
        Finish();
        return;
    }
    // A redirect chain that reaches the maximum is a failure, not the last redirect's body.
    if (HandleRedirects || !DoOnRedirect(destination, attempts_)) {
        Finish();
        ThrowReplyError();
    }
    // Reached only with HandleRedirects off and a handler that marked the redirect handled. The
    // destination, possibly changed, is left in Location and no error is raised.
    response_.Location = platform::ToLegacy(destination);
    Finish();
}

void TNewIDHttp::RunRequest(HttpMethod method, const QString& address, QIODevice* response,
                            const HttpRequestSource& source) {
    // handedOver lasts across the loop's repeats, so a second 401 after a hand-over ends as a
    // reply error.
    bool handedOver = false;
    for (;;) {
        ++attempts_;
        const Target target = ExchangeHead(method, address, source);
        // Login repeats restart the whole exchange with the same address.
        if (RepeatForServerLogin(target, handedOver)) continue;
        if (RepeatForProxyLogin(method)) continue;
        if (IsRedirectAnswer()) {
            FollowRedirect(method, response, source);
        } else {
            EndWithAnswer(method, response);
        }
        return;
    }
}

}  // namespace portlex
