// The browser proxy settings of the per-user store ("ProxyServer", "ProxyOverride") and the
// environment's "http_proxy", which stands in for them when the store has no settings key:
// read as the transfer component and the package updater read them. The input is the server
// value, the bypass list, the "http_proxy" value and the server's host, cut at lines "----".
#include <QStringList>

#include <cstdlib>

#include "foundation/ie_proxy.h"
#include "foundation/registry.h"
#include "platform/registry_store.h"
#include "shell/package_update/proxy_detection.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const QList<QByteArray> pieces = fuzz::Pieces(fuzz::Bytes(data, size), 4);
    const QString server = QString::fromUtf8(pieces[0]);
    const QString overrideList = QString::fromUtf8(pieces[1]);
    const QString host = QString::fromUtf8(pieces[3]);
    qputenv("http_proxy", pieces[2]);

    // Without the settings key: the environment decides.
    const QString key = QLatin1String(kInternetSettingsKey);
    DeleteRegistryKey(kHKeyCurrentUser, key);
    QString proxyHost;
    int proxyPort = 80;
    fuzz::Require(EvaluateIEProxy(ReadIEProxySettings(), host, proxyHost, proxyPort));
    fuzz::Require(proxyHost.isEmpty() && proxyPort == 80);
    DetectIEProxy(host, proxyHost, proxyPort);

    // With it: what the store holds is read back as it was written.
    platform::RegistryStore::User().Update([&](platform::RegistryTree& tree) {
        tree.SetValue(key, QStringLiteral("ProxyEnable"), quint32(1));
        tree.SetValue(key, QStringLiteral("ProxyServer"), server);
        tree.SetValue(key, QStringLiteral("ProxyOverride"), overrideList);
        return true;
    });
    const IEProxySettings settings = ReadIEProxySettings();
    fuzz::Require(settings.keyFound && settings.enabled && settings.hasServer);
    fuzz::Require(settings.server == server && settings.override == overrideList);

    QString parsedHost = QStringLiteral("unchanged");
    int parsedPort = -1;
    if (ParseProxyServer(server, parsedHost, parsedPort)) {
        // A plain value is the host itself, its port untouched.
        if (!server.contains(u':') && !server.contains(u'=')) {
            fuzz::Require(parsedHost == server && parsedPort == -1);
        }
    } else {
        fuzz::Require(parsedHost == QLatin1String("unchanged") && parsedPort == -1);
    }
    proxyHost.clear();
    proxyPort = 80;
    const bool applies = EvaluateIEProxy(settings, host, proxyHost, proxyPort);
    // A host the bypass list names (as a whole entry) never goes through the proxy.
    if (!host.isEmpty() && host == host.trimmed() && !host.contains(u';') && !host.contains(u',') &&
        overrideList.split(u';').contains(host)) {
        fuzz::Require(!applies);
    }
    DetectIEProxy(host, proxyHost, proxyPort);
    return 0;
}
