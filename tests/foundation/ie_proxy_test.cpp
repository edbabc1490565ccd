/*
 * Tests GetIEProxy, which reads the browser proxy settings from the user registry store and
 * reports whether a proxy applies to a server, and which host and port it uses. Each case rewrites
 * the settings key through SetProxyValues. The fixture's destructor removes the key and clears
 * LocalHostName, so no settings leak from one test into the next.
 */
#include <gtest/gtest.h>

#include <optional>

#include "foundation/ie_proxy.h"
#include "foundation/sys_vars.h"
#include "platform/registry_store.h"

namespace portlex {
namespace {

using platform::RegistryTree;

// Writes the browser's proxy values (a missing optional leaves the value out); without any
// the key itself is removed.
void SetProxyValues(std::optional<platform::RegistryValue> enable,
                    std::optional<QString> server = std::nullopt,
                    std::optional<QString> override = std::nullopt, bool key = true) {
    ASSERT_TRUE(platform::RegistryStore::User().Update([&](RegistryTree& tree) {
        const QString path = QLatin1String(kInternetSettingsKey);
        // Deleting the key first drops values left by the previous case, so an absent optional
        // really means the value is missing.
        tree.DeleteKey(path);
        if (!key) return true;
        tree.CreateKey(path);
        if (enable) tree.SetValue(path, QStringLiteral("ProxyEnable"), *enable);
        if (server) tree.SetValue(path, QStringLiteral("ProxyServer"), *server);
        if (override) tree.SetValue(path, QStringLiteral("ProxyOverride"), *override);
        return true;
    }));
}

struct Outcome {
    bool applies;
    QString host;
    int port;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.applies << " " << o.host.toStdString() << ":" << o.port;
}

Outcome Ask(const QString& serverHost) {
    // Starting from an empty host and port 0 lets cases whose out-values stay untouched compare
    // equal to "" and 0.
    Outcome o{false, QString(), 0};
    o.applies = GetIEProxy(serverHost, o.host, o.port);
    return o;
}

class IEProxyTest : public ::testing::Test {
  protected:
    ~IEProxyTest() override {
        LocalHostName.clear();
        SetProxyValues(std::nullopt, std::nullopt, std::nullopt, false);
    }
};

TEST_F(IEProxyTest, ProxyServerValues) {
    struct Case {
        const char* server;
        Outcome outcome;
    } cases[] = {
        {"proxy", {true, "proxy", 0}},
        {"proxy:8080", {true, "proxy", 8080}},
        {"proxy:abc", {true, "proxy:abc", 0}},
        {"proxy:", {false, "", 0}},
        // Per protocol: the "http=" entry, whatever its place.
        {"http=a:1;https=b:2", {true, "a", 1}},
        {"https=b:2;HTTP=a:3", {true, "a", 3}},
        {"https=b:2;ftp=c:3", {false, "", 0}},
        {"fe80::1:3128", {true, "fe80::1", 3128}},
        {"a:b:c", {false, "", 0}},
    };
    // A host without a port gives port 0, a non-numeric port stays in the host, and an empty port
    // is rejected. An http= entry is found at any position and in any case. In "fe80::1:3128" the
    // last colon splits off the port, while "a:b:c" is rejected.
    for (const Case& c : cases) {
        SetProxyValues(quint32(1), QString::fromLatin1(c.server));
        EXPECT_EQ(Ask(QStringLiteral("server")), c.outcome) << c.server;
    }
}

TEST_F(IEProxyTest, EnableSwitchAndMissingValues) {
    SetProxyValues(quint32(0), QStringLiteral("proxy:8080"));
    EXPECT_FALSE(Ask(QStringLiteral("server")).applies);
    // ProxyEnable must be stored as a number; the string "1" does not enable the proxy.
    SetProxyValues(QStringLiteral("1"), QStringLiteral("proxy:8080"));  // not a number
    EXPECT_FALSE(Ask(QStringLiteral("server")).applies);
    SetProxyValues(std::nullopt, QStringLiteral("proxy:8080"));
    EXPECT_FALSE(Ask(QStringLiteral("server")).applies);
    SetProxyValues(quint32(1));
    EXPECT_FALSE(Ask(QStringLiteral("server")).applies);
    // No settings key: the answer is yes with nothing filled in, so transfers go direct.
    SetProxyValues(std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_EQ(Ask(QStringLiteral("server")), (Outcome{true, "", 0}));
}

TEST_F(IEProxyTest, BypassList) {
    struct Case {
        const char* name;
        const char* list;
        const char* host;
        const char* localHost;
        bool applies;
    } cases[] = {
        {"server named, other case", "intranet;SERVER.example", "server.example", "", false},
        {"comma separated, blanks", "a, server", "server", "", false},
        {"not named", "a;b", "server", "", true},
        {"empty host matches nothing", "a;<local>", "", "", true},
        {"empty host matches no empty entry", ";;", "", "", true},
        {"<local> counts with a local host name", "<LOCAL>", "server", "me", false},
        {"<local> without a local host name", "<local>", "server", "", true},
        {"the local host itself", "a", "Me", "me", false},
    };
    // Names match regardless of case, and entries split on ';' or ',' with blanks ignored. Empty
    // entries match nothing. <local> bypasses only while LocalHostName is set, and the local
    // host's own name bypasses even when it is not listed.
    for (const Case& c : cases) {
        SetProxyValues(quint32(1), QStringLiteral("proxy:3128"), QString::fromLatin1(c.list));
        LocalHostName = QString::fromLatin1(c.localHost);
        EXPECT_EQ(Ask(QString::fromLatin1(c.host)).applies, c.applies) << c.name;
    }
}

}  // namespace
}  // namespace portlex
