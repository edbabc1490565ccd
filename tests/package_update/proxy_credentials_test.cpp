#include <gtest/gtest.h>

#include "foundation/error.h"
#include "foundation/http_client.h"
#include "foundation/short_string_cipher.h"
#include "shell/package_update/proxy_credentials.h"
#include "tests/common/qt_printers.h"
#include "tests/package_update/proxy_store.h"

namespace portlex {
namespace {

using test::ProxyStore;

TEST(ProxyUserListTest, SplitMarkAndRebuild) {
    struct Case {
        const char* stored;
        QStringList items;
        const char* marked;
        const char* chosen;
        const char* rebuilt;
    };
    const Case cases[] = {
        {"alice;~bob;carol", {"alice", "~bob", "carol"}, "bob", "alice", "~alice;bob;carol;"},
        {"alice,~bob,carol", {"alice", "~bob", "carol"}, "bob", "dave", "~dave;alice;bob;carol;"},
        {"~bob;;carol;", {"~bob", "carol"}, "bob", "carol", "~carol;bob;"},
        {"a;b,c", {"a", "b", "c"}, "", "a", "~a;b;c;"},  // "," once no ";" is left
        {"", {}, "", "x", "~x;"},
    };
    for (const Case& c : cases) {
        const QStringList items = SplitProxyUserList(QString::fromUtf8(c.stored));
        EXPECT_EQ(items, c.items) << c.stored;
        EXPECT_EQ(MarkedProxyUser(items), QString::fromUtf8(c.marked)) << c.stored;
        QStringList plain;
        for (const QString& item : items) plain.append(item.startsWith(u'~') ? item.mid(1) : item);
        EXPECT_EQ(BuildProxyUserList(QString::fromUtf8(c.chosen), plain),
                  QString::fromUtf8(c.rebuilt))
            << c.stored;
    }
}

class ApplyProxyTest : public test::ProxyTestBase {
  protected:
    TNewIDHttp client;
};

TEST_F(ApplyProxyTest, StoredPasswordDecipheredOrPlain) {
    const QString enciphered = EncryptShortString("s3cret");
    const std::pair<QString, QString> cases[] = {
        {enciphered, QStringLiteral("s3cret")},
        {QStringLiteral("plain123"), QStringLiteral("plain123")},
        {QString(32, u'Z'), QString(32, u'Z')},  // 32 characters that do not decipher
        {QString(), QString()},
    };
    for (const auto& [stored, plain] : cases) {
        SavedProxyUser.clear();
        test::WriteProxyStore(test::ProxyStore()
                                  .Server(QStringLiteral("proxy1:8080"))
                                  .UserList(QStringLiteral("alice;~bob"))
                                  .Password(stored));
        ApplyIEProxy(QStringLiteral("srv"), &client);
        EXPECT_EQ(client.Request.ProxyServer, "proxy1");
        EXPECT_EQ(client.Request.ProxyPort, 8080);
        EXPECT_EQ(client.Request.ProxyUsername, "bob");
        EXPECT_EQ(QString::fromLatin1(client.Request.ProxyPassword), plain) << stored.toStdString();
        EXPECT_EQ(SavedProxyPassword, plain);
    }
}

TEST_F(ApplyProxyTest, SavedCredentialsOutliveStoreChanges) {
    test::WriteProxyStore(test::ProxyStore()
                              .Server(QStringLiteral("proxy1"))
                              .UserList(QStringLiteral("~bob"))
                              .Password(QStringLiteral("first")));
    ApplyIEProxy(QStringLiteral("srv"), nullptr);
    EXPECT_EQ(SavedProxyUser, "bob");
    test::WriteProxyStore(test::ProxyStore()
                              .Server(QStringLiteral("proxy2:81"))
                              .UserList(QStringLiteral("~carol"))
                              .Password(QStringLiteral("second")));
    ApplyIEProxy(QStringLiteral("srv"), &client);
    EXPECT_EQ(client.Request.ProxyServer, "proxy2");
    EXPECT_EQ(client.Request.ProxyPort, 81);
    EXPECT_EQ(client.Request.ProxyUsername, "bob");
    EXPECT_EQ(client.Request.ProxyPassword, "first");
}

TEST_F(ApplyProxyTest, NoProxyLeavesTheClientAlone) {
    client.Request.ProxyServer = "own";
    client.Request.ProxyPort = 3128;
    for (const ProxyStore& store :
         {test::ProxyStore().Enable(quint32(0)).Server(QStringLiteral("proxy1:8080")),
          test::ProxyStore()
              .Server(QStringLiteral("proxy1:8080"))
              .Override(QStringLiteral("SRV"))}) {
        test::WriteProxyStore(store);
        ApplyIEProxy(QStringLiteral("srv"), &client);
        EXPECT_EQ(client.Request.ProxyServer, "own");
        EXPECT_EQ(client.Request.ProxyPort, 3128);
        EXPECT_TRUE(SavedProxyUser.isEmpty());
    }
    // A server without a port: port 80.
    test::WriteProxyStore(test::ProxyStore().Server(QStringLiteral("proxy1")));
    ApplyIEProxy(QStringLiteral("srv"), &client);
    EXPECT_EQ(client.Request.ProxyServer, "proxy1");
    EXPECT_EQ(client.Request.ProxyPort, 80);
}

TEST_F(ApplyProxyTest, PasswordsTheCipherCannotTakeAreRefusedBeforeAnythingIsStored) {
    test::WriteProxyStore(
        test::ProxyStore().UserList(QStringLiteral("~bob")).Password(QStringLiteral("old")));
    EXPECT_TRUE(ProxyPasswordFits(QString(15, u'x')));
    EXPECT_TRUE(ProxyPasswordFits(QStringLiteral("密码密码密码密")));     // 14 bytes
    EXPECT_FALSE(ProxyPasswordFits(QStringLiteral("密码密码密码密码")));  // 16 bytes
    EXPECT_THROW(StoreProxyCredentials(QStringLiteral("~carol;bob;"), QString(16, u'x')), Error);
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), "~bob");
    EXPECT_EQ(test::StoredProxyValue("ProxyPassword"), "old");
}

}  // namespace
}  // namespace portlex
