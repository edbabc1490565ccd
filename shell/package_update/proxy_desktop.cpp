/*
 * Reads the proxy from http_proxy and no_proxy, trying the lowercase name first, and matches hosts
 * against the no_proxy entries.
 */
#include "shell/package_update/proxy_desktop.h"

#include <QByteArray>
#include <QtGlobal>

namespace portlex {
namespace {

QString Variable(const char* lower, const char* upper) {
    QString value = qEnvironmentVariable(lower).trimmed();
    if (value.isEmpty()) value = qEnvironmentVariable(upper).trimmed();
    return value;
}

}  // namespace

DesktopProxy ReadDesktopProxy() {
    DesktopProxy proxy;
    QString text = Variable("http_proxy", "HTTP_PROXY");
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        if (text.left(schemeEnd).compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
            return proxy;
        }
        text = text.mid(schemeEnd + 3);
    }
    const qsizetype slash = text.indexOf(u'/');
    if (slash >= 0) text.truncate(slash);
    const qsizetype at = text.lastIndexOf(u'@');
    if (at >= 0) text = text.mid(at + 1);
    // An empty host, as in "user@:8080", gives no proxy.
    if (text.isEmpty() || text.startsWith(u':')) return proxy;
    proxy.set = true;
    proxy.server = text;
    for (const QString& entry : Variable("no_proxy", "NO_PROXY").split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty()) proxy.noProxy.append(trimmed);
    }
    return proxy;
}

bool NoProxyCovers(const QStringList& noProxy, const QString& host) {
    if (host.isEmpty()) return false;
    const QString name = host.toLower();
    for (QString entry : noProxy) {
        entry = entry.trimmed().toLower();
        if (entry == u'*') return true;
        const qsizetype colon = entry.lastIndexOf(u':');
        // A single colon after the first character marks a port and is cut, so "b:8080" becomes
        // "b"; an entry with several colons keeps all of them.
        if (colon > 0 && entry.count(u':') == 1) entry.truncate(colon);
        while (entry.startsWith(u'*')) entry.remove(0, 1);
        while (entry.startsWith(u'.')) entry.remove(0, 1);
        if (entry.isEmpty()) continue;
        // Matching goes by whole labels: "corp" covers "corp" and "srv.corp" but not "mycorp".
        if (name == entry || name.endsWith(u'.' + entry)) return true;
    }
    return false;
}

}  // namespace portlex
