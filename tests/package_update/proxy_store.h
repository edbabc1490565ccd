/*
 * Test helpers for the per-user registry store. ProxyStore describes the browser's Internet
 * Settings values through chained setters. WriteProxyStore replaces the key with those values, and
 * StoredProxyValue reads one string value back. ProxyTestBase clears the desktop proxy variables
 * and the saved proxy credentials before each test and clears the variables again after it.
 */
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <optional>

#include "foundation/ie_proxy.h"
#include "platform/registry_store.h"
#include "shell/package_update/proxy_credentials.h"

namespace portlex::test {

// The browser's proxy values and the stored proxy credentials, as a test sets them.
struct ProxyStore {
    bool key = true;  // false: no "Internet Settings" key at all
    // Defaults to ProxyEnable = 1; setting the optional to empty leaves the value out.
    std::optional<platform::RegistryValue> enable = quint32(1);
    // An empty optional here and in the members below means that value is not written at all.
    std::optional<QString> server;
    std::optional<QString> override;
    std::optional<QString> userList;
    std::optional<QString> password;

    static ProxyStore NoKey() {
        ProxyStore store;
        store.key = false;
        return store;
    }
    ProxyStore& Enable(std::optional<platform::RegistryValue> value) {
        enable = std::move(value);
        return *this;
    }
    ProxyStore& Server(const QString& value) {
        server = value;
        return *this;
    }
    ProxyStore& Override(const QString& value) {
        override = value;
        return *this;
    }
    ProxyStore& UserList(const QString& value) {
        userList = value;
        return *this;
    }
    ProxyStore& Password(const QString& value) {
        password = value;
        return *this;
    }
};

inline void WriteProxyStore(const ProxyStore& store) {
    ASSERT_TRUE(platform::RegistryStore::User().Update([&](platform::RegistryTree& tree) {
        const QString path = QLatin1String(kInternetSettingsKey);
        // Deleting the key first ensures that no value from an earlier test survives.
        tree.DeleteKey(path);
        if (!store.key) return true;
        tree.CreateKey(path);
        const auto set = [&](const char* name, const auto& value) {
            // Writes only the members that hold a value, under the registry name given.
            if (value) tree.SetValue(path, QString::fromLatin1(name), *value);
        };
        set("ProxyEnable", store.enable);
        set("ProxyServer", store.server);
        set("ProxyOverride", store.override);
        set("ProxyUserName", store.userList);
        set("ProxyPassword", store.password);
        // Both branches return true; the assertion fails the calling test if Update reports
        // failure.
        return true;
    }));
}

inline QString StoredProxyValue(const char* name) {
    const platform::RegistryTree tree = platform::RegistryStore::User().Read();
    const platform::RegistryValue* value =
        tree.Value(QLatin1String(kInternetSettingsKey), QString::fromLatin1(name));
    // A missing value, or one that is not a string (such as a quint32 ProxyEnable), reads as an
    // empty QString.
    const QString* text = value ? std::get_if<QString>(value) : nullptr;
    return text ? *text : QString();
}

// Sets or clears the desktop's proxy variables for one test and forgets the credentials
// saved by earlier tests, as a new process would start.
class ProxyTestBase : public ::testing::Test {
  protected:
    ProxyTestBase() {
        // Running this in both the constructor and the destructor keeps one test's proxy variables
        // from reaching the next.
        SetDesktopProxy({}, {});
        SavedProxyUser.clear();
        SavedProxyPassword.clear();
    }
    ~ProxyTestBase() override { SetDesktopProxy({}, {}); }

    static void SetDesktopProxy(const QByteArray& httpProxy, const QByteArray& noProxy) {
        // Both lower- and upper-case names are unset, so only the lower-case variables set below
        // remain, and an empty argument leaves its variable unset.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
            qunsetenv(name);
        }
        if (!httpProxy.isEmpty()) qputenv("http_proxy", httpProxy);
        if (!noProxy.isEmpty()) qputenv("no_proxy", noProxy);
    }
};

}  // namespace portlex::test
