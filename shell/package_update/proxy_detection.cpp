/*
 * Decides whether a proxy applies to a URL, from the registry store's browser settings or, when
 * that key is absent, from the environment proxy.
 */
#include "shell/package_update/proxy_detection.h"

#include <QStringList>

#include "foundation/ie_proxy.h"
#include "shell/package_update/proxy_desktop.h"
#include "shell/package_update/proxy_url.h"

namespace portlex {

bool IsNumericText(const QString& text) {
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

bool DetectIEProxy(const QString& url, QString& host, int& port) {
    const IEProxySettings settings = ReadIEProxySettings();
    if (!settings.keyFound) {
        const DesktopProxy desktop = ReadDesktopProxy();
        // With no key and no environment proxy, the result is true with host and port untouched,
        // which callers read as a direct connection.
        if (!desktop.set) return true;
        if (NoProxyCovers(desktop.noProxy, ExtractUrlHost(url))) return false;
        return ParseProxyServer(desktop.server, host, port);
    }
    if (!settings.enabled || !settings.hasServer) return false;
    if (!ParseProxyServer(settings.server, host, port)) return false;
    // Each bypass entry counts if it equals the whole url (case ignored) or if IsProxyBypassed
    // matches it.
    for (const QString& entry : settings.override.split(u';')) {
        if (entry.compare(url, Qt::CaseInsensitive) == 0 || IsProxyBypassed(url, entry)) {
            return false;
        }
    }
    return true;
}

}  // namespace portlex
