#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The one reading of an address that decides both where a request goes and whether its host
// is allowed. Every road checks hosts through IsAllowedAddress / IsAllowedServerHost, and the
// HTTP client connects to what ParseUrlAddress gives, so the two can never disagree.
namespace portlex {

struct UrlAddress {
    QByteArray scheme;  // empty for a relative address ("/path?query")
    QByteArray host;    // a name, an IPv4 address or "[IPv6]"; empty for a relative address
    int port = 0;       // 0 when the address names none
    QByteArray target;  // path and query, at least "/"; the bookmark is dropped

    bool isRelative() const { return host.isEmpty(); }
    // The port a connection uses: the named one, else 443 for "https" and 80 otherwise.
    int EffectivePort() const;
    // Host, plus ":" and the port when the address names one (the Host line of a request).
    QByteArray HostText() const;
};

// Reads "scheme://host[:port][/path][?query][#bookmark]", or a relative "/path?query" (no
// "://" before the first "/" or "?"). Nothing for an address holding a control character
// (CR, LF, NUL, ...) or a blank before its path, user information ("a@b"), an empty or
// malformed host, or a port that is not 1 to 65535.
std::optional<UrlAddress> ParseUrlAddress(const QByteArray& text);
std::optional<UrlAddress> ParseUrlAddress(const QString& text);

// True for an absolute address whose host is on the allow-list.
bool IsAllowedAddress(const QString& address);
// True for a bare "host[:port]" (an "ip=" value, the cloud host) on the allow-list; any
// other text (a path, user information, a malformed port) is refused.
bool IsAllowedServerHost(const QString& hostAndPort);

// A value percent-encoded for a query ("a b&c" -> "a%20b%26c"), from its UTF-8 bytes.
QString EncodeQueryValue(const QString& value);

}  // namespace portlex
