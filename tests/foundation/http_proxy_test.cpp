/*
 * Tests the HTTP client's proxy authentication against loopback proxies whose handlers answer 407
 * or 200 by looking at the Proxy-Authorization header, and whose request logs the tests inspect
 * afterwards. The NTLM fixture covers a full exchange, refused passwords and a challenge too large
 * to answer. The Basic fixture covers credentials sent only after a Basic challenge, a wrong
 * password and a missing user. A table test checks which Proxy-Authenticate line
 * TakeProxyAuthenticate picks.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "foundation/http_auth.h"
#include "foundation/http_client.h"
#include "foundation/http_errors.h"
#include "foundation/ntlm.h"
#include "tests/common/ntlm_test_challenge.h"
#include "tests/foundation/loopback_server.h"

namespace portlex {
namespace {

using test::LoopbackServer;
using test::RawReply;
using test::RawRequest;

using test::NtlmProvesPassword;
using test::NtlmTestChallenge;

// The close flag says whether the proxy drops the connection after the 407, which decides whether
// the client's next request arrives on a new connection or the same one.
RawReply ProxyDenied(const QByteArray& schemes, bool close) {
    return {
        LoopbackServer::Answer("407 Proxy Authentication Required", "<html>denied</html>", schemes),
        close};
}

// A proxy that asks for NTLM (offering Basic as well) and checks the exchange.
class NtlmProxyTest : public ::testing::Test {
  protected:
    NtlmProxyTest()
        : proxy([this](const RawRequest& r) {
              // Missing or Basic credentials get both schemes and a closed connection, so the
              // client has to choose NTLM and reconnect.
              const QByteArray auth = r.Header("Proxy-Authorization");
              if (auth.isEmpty() || auth.startsWith("Basic ")) {
                  return ProxyDenied(
                      "Proxy-Authenticate: Basic realm=\"p\"\r\nProxy-Authenticate: NTLM\r\n",
                      true);
              }
              // mid(5) skips "NTLM ". The byte after the 8-byte signature is the message type, and
              // type 1 (negotiate) gets the test challenge on an open connection so that the
              // type-3 answer can follow on it.
              const QByteArray message = QByteArray::fromBase64(auth.mid(5));
              if (message.at(8) == 1) {
                  return ProxyDenied(
                      "Proxy-Authenticate: NTLM " + NtlmTestChallenge().toBase64() + "\r\n", false);
              }
              // The answer is checked against the member password, not ProxyPassword, so a test
              // can make the proxy refuse the client's "secret".
              if (NtlmProvesPassword(message, QStringLiteral("u"), QString::fromLatin1(password))) {
                  return RawReply{LoopbackServer::Answer("200 OK", "through " + r.requestLine)};
              }
              return ProxyDenied("Proxy-Authenticate: NTLM\r\n", true);
          }) {
        http.Request.ProxyServer = "127.0.0.1";
        http.Request.ProxyPort = proxy.port();
        http.Request.ProxyUsername = "u";
        http.Request.ProxyPassword = "secret";
    }
    // Declared before proxy, but the handler reads it only when a request arrives, so tests may
    // change it after construction.
    QByteArray password = "secret";
    LoopbackServer proxy;
    TNewIDHttp http;
};

TEST_F(NtlmProxyTest, ThreeRequestsWithoutCredentialsThenType1ThenType3OnOneConnection) {
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    http.Get(QStringLiteral("http://cloud.example:8080/p/q.jsp?a=1"), &out);
    EXPECT_EQ(out.data(), "through GET http://cloud.example:8080/p/q.jsp?a=1 HTTP/1.1");

    // Request 0 carries no credentials and is closed by the 407, request 1 opens a new connection
    // with the negotiate message, and request 2 reuses that connection.
    const QList<RawRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
    EXPECT_EQ(requests[0].Header("Host"), "cloud.example:8080");
    EXPECT_TRUE(requests[1].Header("Proxy-Authorization").startsWith("NTLM "));
    EXPECT_EQ(QByteArray::fromBase64(requests[1].Header("Proxy-Authorization").mid(5)),
              ntlm::NegotiateMessage());
    EXPECT_EQ(requests[2].connection, requests[1].connection);
    EXPECT_NE(requests[1].connection, requests[0].connection);
    EXPECT_EQ(http.Request.NTLMAuthState, TNTLMAuthState::nsDone);
}

TEST_F(NtlmProxyTest, RefusedCredentialsEndWithTheReplyErrorAfterABoundedNumberOfTries) {
    // The proxy now refuses the correct "secret", so every type-3 answer fails and the client must
    // give up rather than loop.
    password = "other";
    try {
        http.Get(QStringLiteral("http://cloud.example/"), nullptr);
        FAIL();
    } catch (const HttpProtocolError& e) {
        EXPECT_EQ(e.replyCode(), 407);
    }
    EXPECT_LE(proxy.Requests().size(), 4);
    EXPECT_EQ(proxy.Requests().at(0).Header("Host"), "cloud.example");
}

// With the proxy's challenge in hand, the client answers a target-info block of 65,487 bytes
// (a 65,535-byte response); at 65,488 bytes the response would not fit its 16-bit length, and
// the request ends with a clear error before anything goes out.
TEST_F(NtlmProxyTest, AChallengeWhoseReplyCannotBeWrittenEndsWithAClearError) {
    const struct Case {
        qsizetype targetInfo;
        bool answered;
    } cases[] = {{65487, true}, {65488, false}, {65535, false}};
    // The proxy is shared by all cases, so request counts are compared with the count taken before
    // each case, and a fresh client keeps NTLM state from carrying over.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.targetInfo << " bytes of target info");
        TNewIDHttp client;
        client.Request.ProxyServer = "127.0.0.1";
        client.Request.ProxyPort = proxy.port();
        client.Request.ProxyUsername = "u";
        client.Request.ProxyPassword = "secret";
        // Starting in the challenge state with the challenge preset makes the first request carry
        // the type-3 answer, so a fitting case costs exactly one request.
        client.Request.NTLMAuthState = TNTLMAuthState::nsChallenge;
        client.Request.ChallengString = test::NtlmChallengeWithTargetInfo(c.targetInfo).toBase64();
        const qsizetype before = proxy.Requests().size();
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        if (c.answered) {
            client.Get(QStringLiteral("http://cloud.example/a"), &out);
            EXPECT_EQ(out.data(), "through GET http://cloud.example/a HTTP/1.1");
            EXPECT_EQ(proxy.Requests().size(), before + 1);
            continue;
        }
        // HttpProtocolError is caught first and counted as a failure: the error has to be the
        // plain Error about the reply, raised while nothing has been sent.
        try {
            client.Get(QStringLiteral("http://cloud.example/a"), &out);
            ADD_FAILURE() << "no error";
        } catch (const HttpProtocolError& e) {
            ADD_FAILURE() << e.text().toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), QStringLiteral("The NTLM challenge cannot be answered: a field of "
                                               "the reply would be longer than 65535 bytes."));
        }
        EXPECT_EQ(proxy.Requests().size(), before) << "no malformed reply went out";
    }
}

class BasicProxyTest : public ::testing::Test {
  protected:
    BasicProxyTest()
        : proxy([](const RawRequest& r) {
              // Only the exact credentials for "u:secret" pass; anything else gets a Basic
              // challenge on a connection kept open.
              if (r.Header("Proxy-Authorization") == "Basic " + QByteArray("u:secret").toBase64()) {
                  return RawReply{LoopbackServer::Answer("200 OK", "ok")};
              }
              return ProxyDenied("Proxy-Authenticate: Basic realm=\"proxy\"\r\n", false);
          }) {
        http.Request.ProxyServer = "127.0.0.1";
        http.Request.ProxyPort = proxy.port();
        http.Request.ProxyUsername = "u";
    }
    LoopbackServer proxy;
    TNewIDHttp http;
};

TEST_F(BasicProxyTest, CredentialsGoOutOnlyAfterTheProxyNamesBasic) {
    http.Request.ProxyPassword = "secret";
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    http.Get(QStringLiteral("http://cloud.example/a"), &out);
    EXPECT_EQ(out.data(), "ok");  // the 407 body was read off the connection, not into the answer
    const QList<RawRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
    EXPECT_EQ(requests[1].connection, requests[0].connection);
}

TEST_F(BasicProxyTest, WrongPasswordRaises407AfterOneRepeat) {
    http.Request.ProxyPassword = "wrong";
    try {
        http.Get(QStringLiteral("http://cloud.example/a"), nullptr);
        FAIL();
    } catch (const HttpProtocolError& e) {
        EXPECT_EQ(e.replyCode(), 407);
    }
    // One request without credentials plus one repeat with them; the second 407 is raised, not
    // retried.
    EXPECT_EQ(proxy.Requests().size(), 2);
}

TEST_F(BasicProxyTest, WithoutAProxyUserThe407IsRaisedAtOnce) {
    http.Request.ProxyUsername.clear();
    EXPECT_THROW(http.Get(QStringLiteral("http://cloud.example/a"), nullptr), HttpProtocolError);
    // Without a user the client does not retry.
    EXPECT_EQ(proxy.Requests().size(), 1);
}

TEST(ProxyAuthenticateTest, PicksTheSchemeAndDropsTheLinesItPasses) {
    struct Case {
        QList<QByteArray> lines;
        std::optional<QByteArray> chosen;
        qsizetype left;  // lines left for ExtraHeaders
    };
    // NTLM wins over an earlier Basic, an NTLM token comes back with the scheme, the scheme's case
    // is kept as sent, and a list with no Proxy-Authenticate line gives no scheme.
    const Case cases[] = {
        {{"Proxy-Authenticate: Basic realm=\"x\"", "Proxy-Authenticate: NTLM", "Via: 1"},
         "NTLM",
         2},
        {{"Proxy-Authenticate: NTLM TlRMTVNTUAAC", "Proxy-Authenticate: Digest"},
         "NTLM TlRMTVNTUAAC",
         0},
        {{"Proxy-Authenticate: basic"}, "basic", 1},
        {{"Server: s"}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        // Copied because TakeProxyAuthenticate removes lines from the list it is given.
        QList<QByteArray> lines = c.lines;
        EXPECT_EQ(TakeProxyAuthenticate(lines), c.chosen) << c.lines.first().toStdString();
        EXPECT_EQ(lines.size(), c.left);
    }
}

}  // namespace
}  // namespace portlex
