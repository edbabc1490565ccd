/*
 * Tests the URL handling in foundation/url_address. ParseUrlAddress must split a request address
 * into host, port and target. It must give no address at all for any text whose host could be read
 * two ways. IsAllowedAddress and IsAllowedServerHost must judge, against the cloud/allowed_hosts
 * setting, only the host a request would really reach. EncodeQueryValue must escape a value so
 * that it cannot end the query or add to it.
 */
#include <gtest/gtest.h>

#include "foundation/url_address.h"
#include "tests/foundation/scoped_settings.h"

namespace portlex {
namespace {

TEST(UrlAddressTest, ReadsWhereARequestGoes) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* target;
    } cases[] = {
        {"http://cloud.example/", "cloud.example", 0, "/"},
        {"http://cloud.example", "cloud.example", 0, "/"},
        {"HTTP://h:8080/a/b.jsp?x=1&u=http://o/#mark", "h", 8080, "/a/b.jsp?x=1&u=http://o/"},
        {"http://h?x=1", "h", 0, "/?x=1"},
        {"http://[::1]:5/x", "[::1]", 5, "/x"},
        {"/relative?to=http://other/", "", 0, "/relative?to=http://other/"},
    };
    for (const Case& c : cases) {
        const std::optional<UrlAddress> a = ParseUrlAddress(QString::fromLatin1(c.text));
        // ASSERT stops at the first address that fails to parse, because the checks after it
        // dereference the optional.
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
        EXPECT_EQ(a->target, c.target) << c.text;
    }
}

// Each text must yield no address rather than a best guess. A parser that settled on one reading
// could send the request to a host other than the one the allow list judged.
TEST(UrlAddressTest, RefusesAddressesThatCouldSayTwoThings) {
    const char* refused[] = {
        "http://allowed:1@other/",      // user information: the host is "other"
        "http://allowed@other/",        //
        "http://@other/",               //
        "http://allowed\\@other/",      // a backslash that some readers take for "/"
        "http:///path",                 // empty host
        "http://:80/",                  //
        "http://h:/",                   // malformed ports
        "http://h:0/",                  //
        "http://h:65536/",              //
        "http://h:80a/",                //
        "http://h:-1/",                 //
        "http://h h/",                  // blank in the host
        "http://h%2eexample/",          // escapes in the host
        "http://h/a\r\nX-Injected: 1",  // line breaks anywhere
        "http://h/\nx",                 //
        "http://h\r\n/",                //
        "ht tp://h/",                   // malformed scheme
        "://h/",                        //
    };
    for (const char* text : refused)
        EXPECT_FALSE(ParseUrlAddress(QString::fromLatin1(text))) << text;
    // The explicit length 12 keeps the NUL and the byte after it, which a plain C string literal
    // would cut off.
    EXPECT_FALSE(ParseUrlAddress(QByteArray("http://h/a\0b", 12))) << "NUL";
}

TEST(UrlAddressTest, AllowListJudgesTheHostTheRequestGoesTo) {
    // Sets the allow list to allowed.example alone for this test, so both loops below judge
    // against that one host.
    test::ScopedSettings settings({QStringLiteral("cloud/allowed_hosts=allowed.example")});
    struct Case {
        const char* text;
        bool allowed;
    } addresses[] = {
        {"http://allowed.example/getAppInfo.jsp", true},
        {"http://ALLOWED.example:8080/", true},
        {"http://allowed.example:1@other.example/", false},
        {"http://other.example/?allowed.example", false},
        {"http://other.example/allowed.example", false},
        {"http://allowed.example.other.example/", false},
        {"/relative", false},
        {"allowed.example", false},
        {"http://allowed.example/\r\nHost: other.example", false},
    };
    for (const Case& c : addresses)
        EXPECT_EQ(IsAllowedAddress(QString::fromLatin1(c.text)), c.allowed) << c.text;

    // IsAllowedServerHost takes a bare host with an optional port. Only the plain host and a valid
    // port pass; a path, user information, a port with letters, a line break or empty text is each
    // refused.
    struct HostCase {
        const char* text;
        bool allowed;
    } hosts[] = {
        {"allowed.example", true},
        {"allowed.example:8080", true},
        {"allowed.example:1@other.example", false},
        {"allowed.example/x", false},
        {"allowed.example:80x", false},
        {"allowed.example\r\n", false},
        {"", false},
    };
    for (const HostCase& c : hosts)
        EXPECT_EQ(IsAllowedServerHost(QString::fromLatin1(c.text)), c.allowed) << c.text;
}

// The blank, the line break and the reserved characters are all percent-escaped, the blank as %20
// rather than "+". So a value such as "a b&c=d" cannot start a new parameter, header line or
// fragment. Letters and digits pass through unchanged.
TEST(UrlAddressTest, QueryValuesAreEncodedWhole) {
    EXPECT_EQ(EncodeQueryValue(QStringLiteral("e1")), QStringLiteral("e1"));
    EXPECT_EQ(EncodeQueryValue(QStringLiteral("a b&c=d\r\nX: 1#")),
              QStringLiteral("a%20b%26c%3Dd%0D%0AX%3A%201%23"));
}

}  // namespace
}  // namespace portlex
