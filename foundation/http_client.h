#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

#include "foundation/http_auth.h"
#include "foundation/http_headers.h"
#include "platform/settings.h"
#include "platform/tcp_socket.h"

namespace portlex {

// Milliseconds; 0 or less waits without limit.
inline constexpr platform::SettingKey kHttpConnectTimeout{"http/connect_timeout_ms", "30000"};
inline constexpr platform::SettingKey kHttpReadTimeout{"http/read_timeout_ms", "60000"};
// The longest answer of a page request read into memory (application information, the probe
// of an address, a checksum page).
inline constexpr platform::SettingKey kPageAnswerMaxBytes{"http/max_page_answer_bytes", "1048576"};

enum class TNewIDHttpProtocolVersion { pv1_0, pv1_1 };
enum class HttpMethod { Head, Get, Post };
enum class HttpWorkMode { Read, Write };
enum class HttpLogDirection { Sent, Received };

// The body of a POST: the lines of a text list (each followed by CR LF) or a whole stream.
struct HttpRequestSource {
    enum class Kind { None, Lines, Stream } kind = Kind::None;
    QList<QByteArray> lines;
    QIODevice* stream = nullptr;
};

// The HTTP client of both programs. Synchronous: every call returns when the answer is read,
// while the socket's idle hook keeps the caller's event loop running. One request at a time;
// a request started from inside the idle hook of a running one is refused. Every failure is
// an Error: HttpProtocolError for a final answer that is not 2xx, platform::SocketError for
// network failures and time-outs, StreamError for a response stream that refuses bytes.
// Addresses are read by ParseUrlAddress: one with user information, a malformed host or
// port, or a control character is refused before anything goes out, as is a header value
// holding CR, LF or NUL. "https" addresses are refused: no TLS layer is attached.
class TNewIDHttp {
  public:
    TNewIDHttp();
    ~TNewIDHttp();
    TNewIDHttp(const TNewIDHttp&) = delete;
    TNewIDHttp& operator=(const TNewIDHttp&) = delete;

    // Connection: Host is the server the client talks to (not the proxy).
    QByteArray Host;
    int Port = 80;
    bool HandleRedirects = false;
    TNewIDHttpProtocolVersion ProtocolVersion = TNewIDHttpProtocolVersion::pv1_1;
    int RedirectMaximum = 15;
    TNewIdHeaderInfo Request;
    int ConnectTimeout;  // from kHttpConnectTimeout; bounds the name lookup too
    int ReadTimeout;     // from kHttpReadTimeout
    // The most body bytes an answer may have (also when they are read into no stream);
    // 0 = no limit. A longer answer ends the request with an Error.
    qint64 MaxBodySize = 0;

    // Asked before a redirect is followed; may change the destination, the count and the
    // decision (which starts as HandleRedirects).
    std::function<void(TNewIDHttp& sender, QString& destination, int& count, bool& handled)>
        OnRedirect;
    // Progress: Write while the request goes out (count = request bytes), Read while a body
    // is read (expected count = Content-Length, 0 when unknown).
    std::function<void(HttpWorkMode mode, qint64 expected)> OnWorkBegin;
    std::function<void(HttpWorkMode mode, qint64 count)> OnWork;
    std::function<void(HttpWorkMode mode)> OnWorkEnd;
    // Status texts of the connection ("Chunk Started").
    std::function<void(const QString& text)> OnStatus;
    // Every byte sent or received on the connection, in the order of the wire.
    std::function<void(HttpLogDirection direction, QByteArrayView bytes)> OnLog;

    // Runs between the short waits of every socket call (see platform::TcpSocket). It may
    // call Disconnect(): the request in progress then fails with SocketError.
    void SetIdleHook(platform::IdleHook hook);
    // Runs that hook (or the process-wide one) once, as a wait of a request would: for a
    // caller that waits for work of other threads on this client's behalf.
    void RunIdleHook() { socket_.RunIdleHook(); }

    void Head(const QString& address);
    void Get(const QString& address, QIODevice* response);
    // Always HTTP/1.0 on a fresh connection, closed after the answer.
    void Post(const QString& address, QIODevice* source, QIODevice* response);
    void Post(const QString& address, const QList<QByteArray>& lines, QIODevice* response);
    QByteArray GetAsString(const QString& address);
    void DoRequest(HttpMethod method, const QString& address, QIODevice* response,
                   const HttpRequestSource& source);
    bool DoOnRedirect(QString& destination, int count);

    int ResponseCode() const { return responseCode_; }
    const QByteArray& ResponseText() const { return responseText_; }
    const TNewIdHeaderInfo& Response() const { return response_; }

    bool Connected() const { return socket_.IsOpen(); }
    void Disconnect();

  private:
    void PostOnFreshConnection(const QString& address, const HttpRequestSource& body,
                               QIODevice* response);
    struct Target;

    void RunRequest(HttpMethod method, const QString& address, QIODevice* response,
                    const HttpRequestSource& source);
    // The steps of one request: where it goes, what is sent, the answer's head, then a repeat
    // for a login, a redirect or the end with the answer's body.
    Target ExchangeHead(HttpMethod method, const QString& address, const HttpRequestSource& source);
    Target SetHostAndPort(const QString& address);
    void BuildRequest(HttpMethod method, const HttpRequestSource& source, Target& target);
    // Connects unless a usable connection is open; true when it made a new one.
    bool Connect();
    void SendRequest(HttpMethod method, const Target& target, const HttpRequestSource& source);
    QByteArray BuildHeaders() const;
    bool RepeatForServerLogin(const Target& target, bool& handedOver);
    bool RepeatForProxyLogin(HttpMethod method);
    bool IsRedirectAnswer() const;
    bool MayRedirectTo(const QString& destination) const;
    void FollowRedirect(HttpMethod method, QIODevice* response, const HttpRequestSource& source);
    void EndWithAnswer(HttpMethod method, QIODevice* response);
    [[noreturn]] void ThrowReplyError();
    [[noreturn]] void ThrowBodyTooLarge();
    void ReadStatusAndHeaders();
    void ProcessHeaders(QList<QByteArray> raw);
    void ReadBody(HttpMethod method, QIODevice* response);
    void ReadChunked(QIODevice* sink, qint64& count);
    void HandOverLogin(const Target& target);
    bool RetryForServerLogin();
    void Finish();

    // Buffered reading from the socket.
    void Fill();
    QByteArray ReadLine();
    void ReadExact(qint64 length, QIODevice* sink, qint64& count);
    void ReadToClose(QIODevice* sink, qint64& count);
    void Deliver(QIODevice* sink, const char* data, qint64 size, qint64& count);
    void SendBytes(const char* data, qsizetype size);

    platform::TcpSocket socket_;
    QByteArray connectedHost_;
    int connectedPort_ = 0;
    QByteArray inBuffer_;
    qsizetype inPos_ = 0;

    QByteArray scheme_ = "http";
    QByteArray hostText_;
    QByteArray targetHost_;  // the server the request is for (also behind a proxy)
    int targetPort_ = 0;
    bool serverSpeaks10_ = false;
    bool answerStarted_ = false;
    int attempts_ = 0;
    int depth_ = 0;

    int responseCode_ = 0;
    QByteArray responseText_;
    TNewIdHeaderInfo response_;

    AuthExchange proxyAuth_;      // NTLM state mirrored from Request; Basic once named
    bool loginHandOver_ = false;  // this client runs the login hand-over of a 401
    AuthExchange serverAuth_;
};

// Bounds the client's answers to `maxBytes` while it lives; the client's own bound is back
// afterwards.
class ScopedMaxBodySize {
  public:
    ScopedMaxBodySize(TNewIDHttp& http, qint64 maxBytes)
        : http_(http), previous_(std::exchange(http.MaxBodySize, maxBytes)) {}
    ~ScopedMaxBodySize() { http_.MaxBodySize = previous_; }
    ScopedMaxBodySize(const ScopedMaxBodySize&) = delete;
    ScopedMaxBodySize& operator=(const ScopedMaxBodySize&) = delete;

  private:
    TNewIDHttp& http_;
    qint64 previous_;
};

}  // namespace portlex
