/*
 * Drives TNewIDHttp against a LoopbackServer on 127.0.0.1. The server's handler sees each raw
 * request and returns a raw reply, and it records each request's head, request line, headers, body
 * and connection number. The tests compare what went out, how bodies are framed and read, when
 * connections are reused, how redirects and a 401 hand-over go, and how the idle hook and
 * time-outs end a request. Memory gives a read-write QBuffer as the output stream, ReplyErrorOf
 * turns a raised HttpProtocolError into its code, and SlowNameServer holds name lookups until it
 * is released.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryFile>

#include "foundation/http_client.h"
#include "foundation/http_errors.h"
#include "tests/foundation/loopback_server.h"
#include "tests/foundation/scoped_settings.h"

#include <netdb.h>

#include <condition_variable>
#include <mutex>

namespace portlex {
namespace {

using test::LoopbackServer;
using test::RawReply;
using test::RawRequest;

RawReply Ok(const QByteArray& body, const QByteArray& headers = {}) {
    return {LoopbackServer::Answer("200 OK", body, headers)};
}

// The buffer is opened at construction so it can be handed straight to a request as its output
// stream; data() reads back everything written.
struct Memory {
    Memory() { buffer.open(QIODevice::ReadWrite); }
    QByteArray data() const { return buffer.data(); }
    QBuffer buffer;
};

// Runs the call and returns the reply code of the HttpProtocolError it raises (0: none).
template <typename Call>
int ReplyErrorOf(Call call) {
    try {
        call();
    } catch (const HttpProtocolError& e) {
        return e.replyCode();
    }
    // Any exception other than HttpProtocolError passes through to the test.
    return 0;
}

TEST(HttpClientRequestTest, GetSendsRequestLineHostAndKnownHeadersInOrder) {
    LoopbackServer server([](const RawRequest&) { return Ok("x"); });
    TNewIDHttp http;
    http.Request.AcceptCharSet = "utf-8";
    http.Request.AcceptEncoding = "identity";
    http.Request.AcceptLanguage = "zh-cn";
    http.Request.From = "a@b";
    http.Request.Referer = "http://r/";
    http.Request.Connection = "keep-alive";
    http.Request.ContentVersion = "1";
    http.Request.ContentEncoding = "e";
    http.Request.ContentLanguage = "l";
    http.Request.ContentType = "text/plain";
    http.Request.ContentRangeStart = 100;
    http.Request.ExtraHeaders.Add("rnvcookie", "c1");
    Memory out;
    // The fragment after '#' stays off the request line, and the query keeps its percent escape as
    // given. The header order checked below is fixed: Range is built from ContentRangeStart alone
    // as "bytes=100-", and the extra header comes last.
    http.Get(server.Url(QStringLiteral("/a/b.jsp?x=1&y=%202#mark")), &out.buffer);

    const QByteArray expected =
        "GET /a/b.jsp?x=1&y=%202 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) +
        "\r\nAccept: text/html, */*\r\nAccept-Charset: utf-8\r\nAccept-Encoding: identity\r\n"
        "Accept-Language: zh-cn\r\nFrom: a@b\r\nReferer: http://r/\r\n"
        "User-Agent: Mozilla/3.0 (compatible;Super Indy Library)\r\nConnection: keep-alive\r\n"
        "Content-Version: 1\r\nContent-Encoding: e\r\nContent-Language: l\r\n"
        "Content-Type: text/plain\r\nRange: bytes=100-\r\nrnvcookie: c1\r\n";
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0].head.toStdString(), expected.toStdString());
    EXPECT_EQ(out.data(), "x");
}

TEST(HttpClientRequestTest, RangeWithEndAndPlainDefaults) {
    LoopbackServer server([](const RawRequest&) { return Ok(""); });
    TNewIDHttp http;
    http.Request.ContentRangeStart = 0;
    http.Request.ContentRangeEnd = 99;
    // An empty path goes out as "/", and with start 0 and end 99 the Range header is "bytes=0-99".
    http.Get(server.Url(QStringLiteral("")), nullptr);
    EXPECT_EQ(server.Requests()[0].requestLine, "GET / HTTP/1.1");
    EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=0-99");
}

TEST(HttpClientRequestTest, PostGoesOutAsHttp10OnAFreshConnectionClosedAfterTheAnswer) {
    LoopbackServer server([](const RawRequest&) { return Ok("done"); });
    TNewIDHttp http;
    http.Get(server.Url(QStringLiteral("/first")), nullptr);
    // The earlier GET leaves a kept-alive connection open, so the POST below can show that it
    // opens a fresh one (connection 2) instead.
    ASSERT_TRUE(http.Connected());

    QBuffer source;
    source.setData("0123456789");
    source.open(QIODevice::ReadOnly);
    source.seek(4);  // the whole stream goes out, from its start
    Memory out;
    http.Post(server.Url(QStringLiteral("/post")), &source, &out.buffer);

    const RawRequest post = server.Requests().at(1);
    EXPECT_EQ(post.requestLine, "POST /post HTTP/1.0");
    // Ten bytes, not the 6 that remain after position 4.
    EXPECT_EQ(post.Header("Content-Length"), "10");
    EXPECT_EQ(post.body, "0123456789");
    EXPECT_EQ(post.connection, 2);
    EXPECT_FALSE(http.Connected());
    // The POST goes out as HTTP/1.0, but the client's ProtocolVersion setting stays pv1_1, and the
    // connection is closed after the answer.
    EXPECT_EQ(http.ProtocolVersion, TNewIDHttpProtocolVersion::pv1_1);
    EXPECT_EQ(out.data(), "done");
}

TEST(HttpClientRequestTest, PostOfLinesSendsEachLineWithCrLf) {
    LoopbackServer server([](const RawRequest&) { return Ok(""); });
    TNewIDHttp http;
    http.Post(server.Url(QStringLiteral("/p")), QList<QByteArray>{"a", "bc"}, nullptr);
    // Each line gets CR LF: 1+2 plus 2+2 makes 7 bytes.
    EXPECT_EQ(server.Requests()[0].body, "a\r\nbc\r\n");
    EXPECT_EQ(server.Requests()[0].Header("Content-Length"), "7");
}

TEST(HttpClientRequestTest, PostWithoutSourceIsRefused) {
    TNewIDHttp http;
    try {
        // The cast picks the stream overload of Post, so it is the null source that gets refused.
        http.Post(QStringLiteral("http://127.0.0.1:1/"), static_cast<QIODevice*>(nullptr), nullptr);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Object type not supported."));
    }
}

TEST(HttpClientRequestTest, HttpsIsRefusedWithoutTouchingTheNetwork) {
    TNewIDHttp http;
    try {
        // Nothing listens on port 1, so getting this text rather than a socket error shows the
        // https address is refused before any connection is tried. With a proxy set it is still
        // refused.
        http.Get(QStringLiteral("https://127.0.0.1:1/"), nullptr);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Intercept value is not valid"));
    }
    http.Request.ProxyServer = "127.0.0.1";
    http.Request.ProxyPort = 1;
    EXPECT_THROW(http.Get(QStringLiteral("https://h/"), nullptr), Error);
}

TEST(HttpClientRequestTest, UserInformationAndLineBreaksAreRefusedBeforeAnythingGoesOut) {
    // "localhost" is where a reader that takes the host after "@" would connect.
    LoopbackServer other([](const RawRequest&) { return Ok("other"); });
    const QString port = QString::number(other.port());
    // The other two addresses try to add a header line through CR LF in the path or a lone LF in
    // the query.
    const QString addresses[] = {
        QStringLiteral("http://127.0.0.1:1@localhost:") + port + u'/',
        QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/a\r\nX-Injected: 1"),
        QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/a?entcode=e\nX: 1"),
    };
    for (const QString& address : addresses) {
        TNewIDHttp http;
        EXPECT_THROW(http.Get(address, nullptr), Error) << address.toStdString();
    }

    // Header values: the request is refused whole, the connection never made.
    const auto setters = std::initializer_list<std::function<void(TNewIdHeaderInfo&)>>{
        [](TNewIdHeaderInfo& r) { r.Referer = "http://r/\r\nX-Injected: 1"; },
        [](TNewIdHeaderInfo& r) { r.UserAgent = QByteArray("a\0b", 3); },
        [](TNewIdHeaderInfo& r) { r.ExtraHeaders.Add("rnvcookie", "c\nX-Injected: 1"); },
    };
    for (const auto& set : setters) {
        TNewIDHttp http;
        set(http.Request);
        EXPECT_THROW(http.Get(other.Url(QStringLiteral("/")), nullptr), Error);
    }
    // None of the addresses or header values above led to a connection with this server.
    EXPECT_EQ(other.Connections(), 0);
}

TEST(HttpClientRequestTest, RefusedConnectionNamesTheCause) {
    int port;
    {
        // The server is made and destroyed only to get a port on which nothing listens any more.
        LoopbackServer closed([](const RawRequest&) { return RawReply{}; });
        port = closed.port();
    }
    TNewIDHttp http;
    try {
        http.Get(QStringLiteral("http://127.0.0.1:%1/").arg(port), nullptr);
        FAIL();
    } catch (const platform::SocketError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Connection refused"))) << e.what();
    }
}

// Body framing: each answer is followed by a second request on the same connection, so a
// client that reads too little or too much (or waits for a close) fails the second one.
struct BodyCase {
    // `answer` is the raw reply to the first request, and `body` is what the stream must receive
    // from it.
    const char* name;
    QByteArray answer;
    HttpMethod method;
    QByteArray body;
};

class HttpClientBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBodyTest, ReadsExactlyTheBodyAndKeepsTheConnection) {
    const BodyCase& c = GetParam();
    // Only the first request gets the case's answer; later ones get a plain 200 "next". A single
    // connection in all shows that the first body was read to its exact end.
    int served = 0;
    LoopbackServer server(
        [&](const RawRequest&) { return ++served == 1 ? RawReply{c.answer} : Ok("next"); });
    TNewIDHttp http;
    Memory out;
    http.DoRequest(c.method, server.Url(QStringLiteral("/a")), &out.buffer, {});
    EXPECT_EQ(out.data(), c.body);
    Memory second;
    http.Get(server.Url(QStringLiteral("/b")), &second.buffer);
    EXPECT_EQ(second.data(), "next");
    EXPECT_EQ(server.Connections(), 1);
}

// The cases are a fixed length; chunked with hex size 1a = 26; chunk extensions after ';', a size
// with a trailing space and a trailer line; zero length; a 204 with no length; and a HEAD answer
// whose Content-Length of 100 must not be read as a body.
INSTANTIATE_TEST_SUITE_P(
    Modes, HttpClientBodyTest,
    ::testing::Values(
        BodyCase{"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", HttpMethod::Get,
                 "hello"},
        BodyCase{"chunked",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n" +
                     QByteArray(26, 'z') + "\r\n0\r\n\r\n",
                 HttpMethod::Get, QByteArray(26, 'z')},
        BodyCase{
            "chunkedExtensionsAndTrailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n2 \r\nde\r\n0\r\n"
            "T: 1\r\n\r\n",
            HttpMethod::Get, "abcde"},
        BodyCase{"zeroLength", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", HttpMethod::Get, ""},
        BodyCase{"noContent", "HTTP/1.1 204 No Content\r\n\r\n", HttpMethod::Get, ""},
        BodyCase{"headIgnoresLength", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
                 HttpMethod::Head, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientBodyModeTest, BodyUntilCloseAndLargeBodyIntoAFile) {
    // At 3 MiB plus 17 bytes the body reaches the file over many reads, and the last Read count
    // from OnWork must equal its size.
    const QByteArray big(3 * 1024 * 1024 + 17, 'q');
    LoopbackServer server([&](const RawRequest& r) {
        if (r.requestLine.contains("/close")) {
            // The reply's second field makes the server close after this answer. With no length
            // given, the body runs until the close, which leaves the client disconnected.
            return RawReply{"HTTP/1.1 200 OK\r\n\r\nuntil the end", true};
        }
        return Ok(big);
    });
    TNewIDHttp http;
    Memory out;
    http.Get(server.Url(QStringLiteral("/close")), &out.buffer);
    EXPECT_EQ(out.data(), "until the end");
    EXPECT_FALSE(http.Connected());

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    qint64 lastCount = 0;
    http.OnWork = [&](HttpWorkMode mode, qint64 count) {
        if (mode == HttpWorkMode::Read) lastCount = count;
    };
    http.Get(server.Url(QStringLiteral("/big")), &file);
    EXPECT_EQ(file.size(), big.size());
    EXPECT_EQ(lastCount, big.size());
}

TEST(HttpClientBodyModeTest, AnUnreadableStatusLineIsAnErrorNotThePreviousCode) {
    int served = 0;
    LoopbackServer server([&](const RawRequest&) {
        if (++served == 1) return Ok("first");
        // This status line has no code, and the test expects an Error rather than a request that
        // keeps the 200 of the first answer.
        return RawReply{"HTTP/1.1 Service Unavailable\r\nContent-Length: 0\r\n\r\n"};
    });
    TNewIDHttp http;
    http.Get(server.Url(QStringLiteral("/1")), nullptr);
    ASSERT_EQ(http.ResponseCode(), 200);
    EXPECT_THROW(http.Get(server.Url(QStringLiteral("/2")), nullptr), Error);
    EXPECT_EQ(served, 2);
}

// A header line (its CR included) may take 64 KiB, whether it arrives in one piece or several.
TEST(HttpClientResponseTest, HeaderLinesAreBoundedHoweverTheyArrive) {
    struct Case {
        qsizetype lineBytes;
        bool accepted;
    };
    // 64 KiB is the longest line accepted; one byte more, 100000 bytes and 127 KiB are all
    // refused.
    for (const Case& c : {Case{64 * 1024, true}, Case{64 * 1024 + 1, false}, Case{100'000, false},
                          Case{127 * 1024, false}}) {
        SCOPED_TRACE(c.lineBytes);
        // "X-Long: " is 8 bytes, and the 9 subtracted also counts the CR added below, so the line
        // with its CR is exactly lineBytes long.
        const QByteArray header = "X-Long: " + QByteArray(c.lineBytes - 9, 'a');
        LoopbackServer server([&](const RawRequest&) { return Ok("body", header + "\r\n"); });
        TNewIDHttp http;
        Memory sink;
        if (c.accepted) {
            ASSERT_NO_THROW(http.Get(server.Url(QStringLiteral("/")), &sink.buffer));
            EXPECT_EQ(sink.data(), QByteArray("body"));
        } else {
            EXPECT_THROW(http.Get(server.Url(QStringLiteral("/")), &sink.buffer), Error);
            // A refused header means the body is never reached, so the stream stays empty.
            EXPECT_TRUE(sink.data().isEmpty());
        }
    }
}

TEST(HttpClientBodyModeTest, ABodyOverTheLimitEndsTheRequestInEveryFraming) {
    const QByteArray big(100, 'x');
    // The same 100-byte body is framed by length, as one chunk of 0x64 = 100 bytes, and by close.
    // With MaxBodySize 99 each framing is refused, and with 100 each is read whole.
    const QByteArray answers[] = {
        LoopbackServer::Answer("200 OK", big),
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + big + "\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big,
    };
    for (const QByteArray& answer : answers) {
        LoopbackServer server([&](const RawRequest&) { return RawReply{answer, true}; });
        TNewIDHttp http;
        http.MaxBodySize = 99;
        Memory out;
        EXPECT_THROW(http.Get(server.Url(QStringLiteral("/")), &out.buffer), Error)
            << answer.left(60).toStdString();
        EXPECT_THROW(http.Get(server.Url(QStringLiteral("/")), nullptr), Error)
            << "also when the body goes into no stream";
        EXPECT_LE(out.data().size(), 99);
        http.MaxBodySize = 100;
        // Seeking back to 0 lets the full body overwrite whatever part of the refused body was
        // written.
        out.buffer.seek(0);
        http.Get(server.Url(QStringLiteral("/")), &out.buffer);
        EXPECT_EQ(out.data(), big);
    }
}

TEST(HttpClientBodyModeTest, UnreadableChunkSizeIsAnErrorNotTheEnd) {
    LoopbackServer server([](const RawRequest&) {
        // "zz" is not a hex size, so the body must end in an error rather than being taken as
        // complete after "abc".
        return RawReply{
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore\r\n"};
    });
    TNewIDHttp http;
    Memory out;
    EXPECT_THROW(http.Get(server.Url(QStringLiteral("/")), &out.buffer), Error);
}

TEST(HttpClientBodyModeTest, ErrorAnswerBodyReachesTheStreamAndRaisesItsCode) {
    LoopbackServer server([](const RawRequest&) {
        return RawReply{LoopbackServer::Answer("404 Not Found", "missing")};
    });
    TNewIDHttp http;
    Memory out;
    try {
        http.Get(server.Url(QStringLiteral("/")), &out.buffer);
        FAIL();
    } catch (const HttpProtocolError& e) {
        EXPECT_EQ(e.replyCode(), 404);
        // The error text is the status code and reason, and the error body still goes to the
        // stream.
        EXPECT_EQ(e.text(), QStringLiteral("404 Not Found"));
    }
    EXPECT_EQ(http.ResponseCode(), 404);
    EXPECT_EQ(out.data(), "missing");
}

TEST(HttpClientResponseTest, HeadersGoToTheirFieldsAndTheRestToExtraHeaders) {
    LoopbackServer server([](const RawRequest&) {
        // The spaces around rnvcookie's value must be trimmed to "k1", and "bytes 10-20/100" gives
        // start 10 and end 20. Unknown names land in ExtraHeaders and are found there under a
        // lower-case name ("set-cookie"), while known names such as Server do not land there.
        return Ok("abc",
                  "Server: s\r\nContent-Type: text/xml\r\nrnvcookie:  k1 \r\n"
                  "Content-Range: bytes 10-20/100\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                  "Set-Cookie: UpgradeParams=1\r\n");
    });
    TNewIDHttp http;
    Memory out;
    http.Get(server.Url(QStringLiteral("/")), &out.buffer);
    const TNewIdHeaderInfo& r = http.Response();
    EXPECT_EQ(http.ResponseCode(), 200);
    EXPECT_EQ(http.ResponseText(), "200 OK");
    EXPECT_EQ(r.Server, "s");
    EXPECT_EQ(r.ContentType, "text/xml");
    EXPECT_EQ(r.ContentLength, 3);
    EXPECT_EQ(r.ContentRangeStart, 10);
    EXPECT_EQ(r.ContentRangeEnd, 20);
    EXPECT_EQ(r.Date.toUTC(), QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC));
    EXPECT_EQ(r.ExtraHeaders.Value("rnvcookie"), "k1");
    EXPECT_EQ(r.ExtraHeaders.Value("set-cookie"), "UpgradeParams=1");
    EXPECT_FALSE(r.ExtraHeaders.Contains("Server"));
}

TEST(HttpClientConnectionTest, KeepAliveReusesAndReconnectsAfterTheServerCloses) {
    int served = 0;
    LoopbackServer server([&](const RawRequest&) {
        // The second answer closes the connection without saying so.
        return RawReply{LoopbackServer::Answer("200 OK", "x"), ++served == 2};
    });
    TNewIDHttp http;
    // Four GETs: the first two share connection 1, and the second answer silently closes it. The
    // third request must therefore reconnect, and the third and fourth share connection 2.
    for (int i = 0; i < 4; ++i) http.Get(server.Url(QStringLiteral("/")), nullptr);
    EXPECT_EQ(server.Connections(), 2);
    const QList<RawRequest> requests = server.Requests();
    EXPECT_EQ(requests[1].connection, 1);
    EXPECT_EQ(requests[2].connection, 2);
}

TEST(HttpClientConnectionTest, ConnectionCloseAndHttp10AnswersEndTheConnection) {
    LoopbackServer server([](const RawRequest& r) {
        const QByteArray version = r.requestLine.contains("/old") ? "HTTP/1.0" : "HTTP/1.1";
        const QByteArray close = r.requestLine.contains("/old") ? "" : "Connection: close\r\n";
        return RawReply{version + " 200 OK\r\n" + close + "Content-Length: 0\r\n\r\n"};
    });
    // Both "Connection: close" on an HTTP/1.1 answer and an HTTP/1.0 answer with no connection
    // header leave the client disconnected.
    for (const char* path : {"/", "/old"}) {
        TNewIDHttp http;
        http.Get(server.Url(QString::fromLatin1(path)), nullptr);
        EXPECT_FALSE(http.Connected()) << path;
    }
}

// Redirects.
class HttpClientRedirectTest : public ::testing::Test {
  protected:
    // /moved answers 302 to the member `location`, which a test may change before its first
    // request. /located is a 200 that carries a Location header, /same is a 304, and every other
    // path gets "short".
    HttpClientRedirectTest()
        : server([this](const RawRequest& r) {
              if (r.requestLine.startsWith("GET /moved")) {
                  return RawReply{LoopbackServer::Answer("302 Found",
                                                         "a redirect body that is long",
                                                         "Location: " + location + "\r\n")};
              }
              if (r.requestLine.startsWith("GET /located")) {
                  return RawReply{LoopbackServer::Answer("200 OK", "body", "Location: /new\r\n")};
              }
              if (r.requestLine.startsWith("GET /same")) {
                  return RawReply{LoopbackServer::Answer("304 Not Modified", "")};
              }
              return Ok("short");
          }) {}
    // Declared before `server` so it is set up first; the handler reads it at each request.
    QByteArray location = "/new";
    LoopbackServer server;
};

TEST_F(HttpClientRedirectTest, NotFollowedRaisesTheRedirectCode) {
    TNewIDHttp http;
    EXPECT_EQ(ReplyErrorOf([&] { http.Get(server.Url(QStringLiteral("/moved")), nullptr); }), 302);
    // Without HandleRedirects, a 200 that carries a Location is raised with its code, and so are
    // the 302 and the 304.
    EXPECT_EQ(ReplyErrorOf([&] { http.Get(server.Url(QStringLiteral("/located")), nullptr); }),
              200);
    EXPECT_EQ(ReplyErrorOf([&] { http.Get(server.Url(QStringLiteral("/same")), nullptr); }), 304);
}

TEST_F(HttpClientRedirectTest, FollowedDestinationReplacesTheFirstBodyWholly) {
    TNewIDHttp http;
    http.HandleRedirects = true;
    Memory out;
    http.Get(server.Url(QStringLiteral("/moved")), &out.buffer);
    // "short" replaces the longer redirect body, and nothing of that body is left in the buffer.
    EXPECT_EQ(out.data(), "short");
    EXPECT_EQ(server.Requests().last().requestLine, "GET /new HTTP/1.1");
}

TEST_F(HttpClientRedirectTest, OnRedirectCanChangeTheDestinationOrStop) {
    TNewIDHttp http;
    // The hook rewrites the destination and marks it handled.
    http.OnRedirect = [](TNewIDHttp&, QString& destination, int&, bool& handled) {
        destination = QStringLiteral("/elsewhere");
        handled = true;
    };
    // Not following by itself: the agreed destination is stored, nothing is fetched.
    http.Get(server.Url(QStringLiteral("/moved")), nullptr);
    EXPECT_EQ(http.Response().Location, "/elsewhere");
    EXPECT_EQ(server.Requests().size(), 1);

    http.HandleRedirects = true;
    http.Get(server.Url(QStringLiteral("/moved")), nullptr);
    EXPECT_EQ(server.Requests().last().requestLine, "GET /elsewhere HTTP/1.1");
}

TEST_F(HttpClientRedirectTest, StopsAtTheRedirectMaximum) {
    location = "/moved";
    TNewIDHttp http;
    http.HandleRedirects = true;
    // With `location` pointing back at /moved the redirects would never end; the maximum stops
    // them after 3 requests, and the last 302 is raised.
    http.RedirectMaximum = 3;
    EXPECT_EQ(ReplyErrorOf([&] { http.Get(server.Url(QStringLiteral("/moved")), nullptr); }), 302);
    EXPECT_EQ(server.Requests().size(), 3);
}

TEST_F(HttpClientRedirectTest, HostOffTheAllowListIsNotFollowed) {
    // The .invalid host is not on the allow list, so the 302 is raised and no second request is
    // made.
    location = "http://elsewhere.invalid/x";
    TNewIDHttp http;
    http.HandleRedirects = true;
    EXPECT_EQ(ReplyErrorOf([&] { http.Get(server.Url(QStringLiteral("/moved")), nullptr); }), 302);
    EXPECT_EQ(server.Requests().size(), 1);
}

TEST(HttpClientRedirectPortTest, ARedirectToAnotherPortIsCheckedLikeAnyAddress) {
    LoopbackServer target([](const RawRequest&) { return Ok("elsewhere"); });
    LoopbackServer first([&](const RawRequest&) {
        return RawReply{LoopbackServer::Answer(
            "302 Found", "", "Location: " + target.Url(QStringLiteral("/x")).toLatin1() + "\r\n")};
    });
    {
        test::ScopedSettings settings({QStringLiteral("cloud/allowed_hosts=cloud.example")});
        TNewIDHttp http;
        http.HandleRedirects = true;
        EXPECT_EQ(ReplyErrorOf([&] { http.Get(first.Url(QStringLiteral("/")), nullptr); }), 302);
        EXPECT_EQ(target.Connections(), 0) << "same host, other port, not on the list";
    }
    test::ScopedSettings settings({QStringLiteral("cloud/allowed_hosts=127.0.0.1")});
    TNewIDHttp http;
    http.HandleRedirects = true;
    EXPECT_EQ(http.GetAsString(first.Url(QStringLiteral("/"))), "elsewhere");
}

TEST(HttpClientLoginTest, A401IsHandedOverOnceWithCredentialsOnlyAfterTheServerAsks) {
    int protectedHits = 0;
    LoopbackServer server([&](const RawRequest& r) {
        if (r.requestLine.startsWith("GET / ")) {
            if (r.Header("Authorization") == "Basic " + QByteArray("u:p").toBase64())
                return Ok("in");
            return RawReply{LoopbackServer::Answer("401 Unauthorized", "",
                                                   "WWW-Authenticate: Basic realm=\"r\"\r\n")};
        }
        // Every path other than "/" gets a bare 401 the first time and "data" after that.
        return ++protectedHits == 1 ? RawReply{LoopbackServer::Answer("401 Unauthorized", "")}
                                    : Ok("data");
    });
    TNewIDHttp http;
    http.Request.Username = "u";
    http.Request.Password = "p";
    Memory out;
    // The four requests, as the server's answers imply: /doc gets the bare 401; the hand-over to
    // "/" goes without credentials and gets the Basic challenge; its repeat with credentials gets
    // "in"; and /doc is asked again without credentials and gets "data".
    http.Get(server.Url(QStringLiteral("/doc")), &out.buffer);
    EXPECT_EQ(out.data(), "data");
    const QList<RawRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_FALSE(requests[1].HasHeader("Authorization"));
    EXPECT_TRUE(requests[2].HasHeader("Authorization"));
    EXPECT_FALSE(requests[3].HasHeader("Authorization"));
}

TEST(HttpClientLoginTest, SecondAnswer401Raises) {
    // Every request gets a bare 401, so the repeat fails too and its 401 is raised.
    LoopbackServer server(
        [](const RawRequest&) { return RawReply{LoopbackServer::Answer("401 Unauthorized", "")}; });
    TNewIDHttp http;
    EXPECT_EQ(ReplyErrorOf([&] { http.Get(server.Url(QStringLiteral("/doc")), nullptr); }), 401);
    // the request, the hand-over and the repeat
    EXPECT_EQ(server.Requests().size(), 3);
}

TEST(HttpClientIdleTest, DisconnectFromTheIdleHookEndsAStalledRequestSafely) {
    LoopbackServer server([](const RawRequest&) {
        // The reply's third field leaves the answer stalled after the status line, so the client
        // waits for headers that never come.
        return RawReply{"HTTP/1.1 200 OK\r\n", false, true};
    });
    TNewIDHttp http;
    int calls = 0;
    http.SetIdleHook([&] {
        // Disconnecting from inside the hook on its third call must end the wait with a
        // Disconnected SocketError.
        if (++calls == 3) http.Disconnect();
    });
    Memory out;
    try {
        http.Get(server.Url(QStringLiteral("/")), &out.buffer);
        FAIL();
    } catch (const platform::SocketError& e) {
        EXPECT_EQ(e.kind(), platform::SocketError::Kind::Disconnected);
    }
    EXPECT_FALSE(http.Connected());
    EXPECT_GE(calls, 3);
}

TEST(HttpClientIdleTest, AStalledAnswerTimesOut) {
    LoopbackServer server([](const RawRequest&) { return RawReply{{}, false, true}; });
    TNewIDHttp http;
    // A short read time-out, against an answer that never starts.
    http.ReadTimeout = 100;
    try {
        http.Get(server.Url(QStringLiteral("/")), nullptr);
        FAIL();
    } catch (const platform::SocketError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Connection timed out")));
    }
}

TEST(HttpClientIdleTest, NetworkFailuresAreErrorsLikeEveryOther) {
    int port;
    {
        LoopbackServer closed([](const RawRequest&) { return RawReply{}; });
        port = closed.port();
    }
    TNewIDHttp http;
    EXPECT_THROW(http.Get(QStringLiteral("http://127.0.0.1:%1/").arg(port), nullptr), Error);
    // Both a refused connection and a name under .invalid, which does not resolve, are raised as
    // Error.
    EXPECT_THROW(http.Get(QStringLiteral("http://no-such-host.invalid/"), nullptr), Error);
}

// A name server that answers only when told to.
class SlowNameServer {
  public:
    SlowNameServer() {
        platform::SetNameLookup([this](const QByteArray&, const QByteArray& service,
                                       const addrinfo& hints, addrinfo** result) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
            return ::getaddrinfo("127.0.0.1", service.constData(), &hints, result);
        });
    }
    // Releasing before the lookup is removed lets any call still waiting in it return.
    ~SlowNameServer() {
        Release();
        platform::SetNameLookup({});
    }
    void Release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

TEST(HttpClientIdleTest, NameLookupKeepsTheLoopRunningAndEndsAtTheConnectTimeOut) {
    LoopbackServer server([](const RawRequest&) { return Ok("found"); });
    const QString address = QStringLiteral("http://cloud.example:%1/").arg(server.port());
    SlowNameServer names;
    {
        TNewIDHttp http;
        // The lookup never returns, so only ConnectTimeout can end this request; at least 3 idle
        // calls show the lookup did not block the caller's loop.
        http.ConnectTimeout = 200;
        int idle = 0;
        http.SetIdleHook([&] { ++idle; });
        try {
            http.Get(address, nullptr);
            FAIL() << "a lookup that never answers must end";
        } catch (const platform::SocketError& e) {
            EXPECT_EQ(e.kind(), platform::SocketError::Kind::TimedOut);
        }
        EXPECT_GE(idle, 3) << "the event loop ran while the name was looked up";
    }
    TNewIDHttp http;
    int idle = 0;
    http.SetIdleHook([&] {
        // Releasing from the second idle call lets this lookup finish, so the same address now
        // yields "found".
        if (++idle == 2) names.Release();
    });
    EXPECT_EQ(http.GetAsString(address), "found");
}

TEST(HttpClientIdleTest, ARequestFromInsideTheHookIsRefused) {
    LoopbackServer server([](const RawRequest&) { return Ok("x"); });
    TNewIDHttp http;
    bool refused = false;
    // The hook tries a nested Get on the same client while the outer Get runs; the nested one must
    // raise Error, and the outer one still completes.
    http.SetIdleHook([&] {
        try {
            http.Get(server.Url(QStringLiteral("/inner")), nullptr);
        } catch (const Error&) {
            refused = true;
        }
    });
    http.Get(server.Url(QStringLiteral("/")), nullptr);
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace portlex
