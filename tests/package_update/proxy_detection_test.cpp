#include <gtest/gtest.h>

#include "shell/package_update/proxy_detection.h"
#include "tests/common/qt_printers.h"
#include "tests/package_update/proxy_store.h"

namespace portlex {
namespace {

using test::ProxyStore;

struct Detected {
    bool applies;
    QString host;
    int port;
    bool operator==(const Detected&) const = default;
};

void PrintTo(const Detected& d, std::ostream* os) {
    *os << d.applies << " " << d.host.toStdString() << ":" << d.port;
}

// Detection with the caller's host "unset" and port 1, so untouched outputs show.
Detected Detect(const QString& url) {
    Detected d{false, QStringLiteral("unset"), 1};
    d.applies = DetectIEProxy(url, d.host, d.port);
    return d;
}

class ProxyDetectionTest : public test::ProxyTestBase {};

TEST_F(ProxyDetectionTest, FormsOfTheStoredServer) {
    struct Case {
        ProxyStore store;
        Detected expected;
    };
    const Case cases[] = {
        {test::ProxyStore().Server(QStringLiteral("proxy1:8080")),
         {true, QStringLiteral("proxy1"), 8080}},
        {test::ProxyStore().Server(QStringLiteral("proxy1:web")),
         {true, QStringLiteral("proxy1:web"), 1}},
        {test::ProxyStore().Server(QStringLiteral("proxy1:")), {false, QStringLiteral("unset"), 1}},
        {test::ProxyStore().Server(QStringLiteral("proxy1")), {true, QStringLiteral("proxy1"), 1}},
        {test::ProxyStore().Server(QStringLiteral("http=a:81;https=b:2")),
         {true, QStringLiteral("a"), 81}},
        {test::ProxyStore().Server(QStringLiteral("[::1]:3128")),
         {true, QStringLiteral("[::1]"), 3128}},
        {test::ProxyStore().Enable(quint32(0)).Server(QStringLiteral("proxy1:8080")),
         {false, QStringLiteral("unset"), 1}},
        {test::ProxyStore().Enable(std::nullopt).Server(QStringLiteral("proxy1:8080")),
         {false, QStringLiteral("unset"), 1}},
        {test::ProxyStore().Enable(QStringLiteral("1")).Server(QStringLiteral("proxy1:8080")),
         {false, QStringLiteral("unset"), 1}},                            // a text is not a number
        {test::ProxyStore(), {false, QStringLiteral("unset"), 1}},        // no server
        {test::ProxyStore::NoKey(), {true, QStringLiteral("unset"), 1}},  // no key: direct
    };
    for (const Case& c : cases) {
        test::WriteProxyStore(c.store);
        EXPECT_EQ(Detect(QStringLiteral("srv")), c.expected)
            << (c.store.server ? c.store.server->toStdString() : "no server");
    }
}

TEST_F(ProxyDetectionTest, BypassListOfTheStore) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.7", false},  {"SRV", false},     {"srv2", true},
        {"110.1.2.34", true}, {"srv.corp", true}, {"", true},
    };
    test::WriteProxyStore(test::ProxyStore()
                              .Server(QStringLiteral("proxy1:8080"))
                              .Override(QStringLiteral("10.*;srv;<local>;*.corp;0.1.2.3")));
    for (const auto& [host, applies] : cases) {
        EXPECT_EQ(Detect(QString::fromUtf8(host)).applies, applies) << host;
    }
}

TEST_F(ProxyDetectionTest, DesktopProxyStandsInOnlyWithoutTheKey) {
    SetDesktopProxy("http://user:pw@proxy.lan:3128/", "localhost, .corp,example.org:8080");
    test::WriteProxyStore(test::ProxyStore::NoKey());
    EXPECT_EQ(Detect(QStringLiteral("cloud.example")),
              (Detected{true, QStringLiteral("proxy.lan"), 3128}));
    for (const char* host : {"localhost", "srv.corp", "corp", "EXAMPLE.org", "a.example.org"}) {
        EXPECT_FALSE(Detect(QString::fromUtf8(host)).applies) << host;
    }
    EXPECT_TRUE(Detect(QStringLiteral("notcorp")).applies);

    // The store's own settings win, even when they switch the proxy off.
    test::WriteProxyStore(
        test::ProxyStore().Enable(quint32(0)).Server(QStringLiteral("proxy1:8080")));
    EXPECT_FALSE(Detect(QStringLiteral("cloud.example")).applies);
}

TEST_F(ProxyDetectionTest, DesktopProxyForms) {
    struct Case {
        const char* httpProxy;
        const char* noProxy;
        Detected expected;
    };
    const Case cases[] = {
        {"proxy.lan:8080", "", {true, QStringLiteral("proxy.lan"), 8080}},
        {"proxy.lan", "", {true, QStringLiteral("proxy.lan"), 1}},
        {"HTTP://proxy.lan:8080", "", {true, QStringLiteral("proxy.lan"), 8080}},
        {"socks5://proxy.lan:1080", "", {true, QStringLiteral("unset"), 1}},
        {"proxy.lan:8080", "*", {false, QStringLiteral("unset"), 1}},
        {"", "", {true, QStringLiteral("unset"), 1}},
    };
    test::WriteProxyStore(test::ProxyStore::NoKey());
    for (const Case& c : cases) {
        SetDesktopProxy(c.httpProxy, c.noProxy);
        EXPECT_EQ(Detect(QStringLiteral("cloud.example")), c.expected) << c.httpProxy;
    }
    // Reading never creates the key, so the desktop's setting keeps standing in.
    EXPECT_FALSE(
        platform::RegistryStore::User().Read().HasKey(QLatin1String(kInternetSettingsKey)));
}

TEST(ProxyDetectionText, NumericText) {
    EXPECT_TRUE(IsNumericText(QString()));
    EXPECT_TRUE(IsNumericText(QStringLiteral("0123")));
    EXPECT_FALSE(IsNumericText(QStringLiteral("12a")));
    EXPECT_FALSE(IsNumericText(QStringLiteral("-1")));
    EXPECT_FALSE(IsNumericText(QStringLiteral("１２")));  // full-width digits
}

}  // namespace
}  // namespace portlex
