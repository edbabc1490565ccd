/*
 * Reads the user's proxy settings from the registry store and decides whether a host's requests go
 * through a proxy. ReadIEProxySettings takes each value only when it has the expected type.
 * ParseProxyServer picks the "http=" entry of a per-protocol list and splits it into host and
 * port. EvaluateIEProxy combines these with the override list, and GetIEProxy runs the chain on
 * freshly read settings.
 */
#include "foundation/ie_proxy.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <variant>

#include "foundation/sys_vars.h"
#include "platform/registry_store.h"

namespace portlex {
namespace {

bool AllDigits(const QString& text) {
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

bool ToPort(const QString& text, int& port) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // The port is written only when the text reads as an int, so a failed read keeps the caller's
    // value.
    if (ok) port = value;
    return ok;
}

// "host", "host:port", or with more colons cut at the last one.
bool SplitServer(const QString& server, QString& host, int& port) {
    // "proxy:8080" gives "proxy" and 8080, and "proxy:web" keeps the whole text as host with the
    // port untouched. "::1:8080" has three colons and is cut at the last one.
    const qsizetype colons = server.count(u':');
    if (colons == 0) {
        host = server;
        return true;
    }
    const qsizetype at = server.lastIndexOf(u':');
    const QString after = server.mid(at + 1);
    if (colons == 1 && !AllDigits(after)) {
        host = server;
        return true;
    }
    // This fails on "proxy:", because AllDigits accepts the empty text but ToPort does not, and on
    // "a:b:c".
    if (!ToPort(after, port)) return false;
    host = server.left(at);
    return true;
}

// The "http=" entry of a per-protocol list; nullopt when it has none.
std::optional<QString> HttpEntry(const QString& server) {
    // For "http=web:80;https=sec:443" this gives "web:80"; entry names are trimmed and compared
    // without regard to case.
    for (const QString& entry : server.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals >= 0 &&
            entry.left(equals).trimmed().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            return entry.mid(equals + 1).trimmed();
        }
    }
    return std::nullopt;
}

bool Bypassed(const QString& overrideList, const QString& host) {
    if (host.isEmpty()) return false;
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    for (QString entry : overrideList.split(separators, Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        // A "<local>" entry bypasses every host whenever LocalHostName is set. A host equal to
        // LocalHostName is bypassed once the list has any entry, and an empty list bypasses
        // nothing.
        if (!LocalHostName.isEmpty() &&
            entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (entry.compare(host, Qt::CaseInsensitive) == 0) return true;
        if (host.compare(LocalHostName, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace

IEProxySettings ReadIEProxySettings() {
    IEProxySettings settings;
    const platform::RegistryTree tree = platform::RegistryStore::User().Read();
    const QString key = QLatin1String(kInternetSettingsKey);
    settings.keyFound = tree.HasKey(key);
    if (!settings.keyFound) return settings;
    if (const platform::RegistryValue* enable = tree.Value(key, QStringLiteral("ProxyEnable"))) {
        const quint32* number = std::get_if<quint32>(enable);
        // Only a nonzero number enables the proxy; a value of another type leaves it disabled.
        settings.enabled = number != nullptr && *number != 0;
    }
    if (const platform::RegistryValue* server = tree.Value(key, QStringLiteral("ProxyServer"))) {
        const QString* text = std::get_if<QString>(server);
        settings.hasServer = text != nullptr;
        if (text != nullptr) settings.server = *text;
    }
    if (const platform::RegistryValue* list = tree.Value(key, QStringLiteral("ProxyOverride"))) {
        if (const QString* text = std::get_if<QString>(list)) settings.override = *text;
    }
    return settings;
}

bool ParseProxyServer(const QString& value, QString& host, int& port) {
    QString server = value;
    if (server.contains(u'=')) {
        const std::optional<QString> entry = HttpEntry(server);
        if (!entry) return false;
        server = *entry;
    }
    QString foundHost;
    // The incoming port is the default, so a server without a port keeps it; host and port change
    // only on success.
    int foundPort = port;
    if (!SplitServer(server, foundHost, foundPort)) return false;
    host = foundHost;
    port = foundPort;
    return true;
}

bool EvaluateIEProxy(const IEProxySettings& settings, const QString& host, QString& proxyHost,
                     int& proxyPort) {
    // With no settings key, the proxy host and port stay as passed and the result is true for any
    // host, since the empty override list bypasses nothing.
    if (settings.keyFound) {
        if (!settings.enabled || !settings.hasServer) return false;
        if (!ParseProxyServer(settings.server, proxyHost, proxyPort)) return false;
    }
    return !Bypassed(settings.override, host);
}

bool GetIEProxy(const QString& host, QString& proxyHost, int& proxyPort) {
    return EvaluateIEProxy(ReadIEProxySettings(), host, proxyHost, proxyPort);
}

}  // namespace portlex
