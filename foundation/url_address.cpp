/*
 * Turns address text into a UrlAddress and answers allow-list questions from that one result.
 * ParseUrlAddress screens out control characters, drops the bookmark, and decides between absolute
 * and relative by where "://" falls. For an absolute address it splits off the authority and hands
 * it to SplitAuthority, which checks the host and port with the small character tests above it.
 * IsAllowedAddress and IsAllowedServerHost both go through ParseUrlAddress and HostText.
 */
#include "foundation/url_address.h"

#include <QUrl>

#include "platform/settings.h"

namespace portlex {
namespace {

// A blank counts here, unlike in IsControl, so blanks are refused in the authority but may stand
// in the target.
bool IsControlOrBlank(char c) { return static_cast<uchar>(c) <= 0x20 || c == 0x7f; }

bool IsControl(char c) { return (static_cast<uchar>(c) < 0x20 || c == 0x7f); }

// ASCII only, so a percent sign or any non-ASCII byte makes a host malformed.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// A letter first, then letters, digits, "+", "-" or ".".
bool IsValidScheme(QByteArrayView scheme) {
    if (scheme.isEmpty() || !std::isalpha(static_cast<uchar>(scheme.front()))) return false;
    for (const char c : scheme) {
        if (!std::isalnum(static_cast<uchar>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool IsValidHost(QByteArrayView host) {
    if (host.isEmpty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (const char c : host.sliced(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<uchar>(c)) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (const char c : host) {
        if (!IsNameCharacter(c)) return false;
    }
    return true;
}

// 1 to 65535 written in at most five digits; 0 for anything else.
int PortValue(QByteArrayView text) {
    // At most five digits keeps the value at 99999 or less, so it cannot overflow; "000080" is
    // refused, while "00080" gives 80.
    if (text.isEmpty() || text.size() > 5) return 0;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value <= 65535 ? value : 0;
}

// Splits "host[:port]"; false when either part is malformed.
bool SplitAuthority(QByteArrayView authority, UrlAddress& out) {
    // An "@" anywhere in the authority is refused, not split off as user information.
    if (authority.contains('@')) return false;
    qsizetype colon = authority.lastIndexOf(':');
    // For "[::1]" the last colon lies inside the brackets, so there is no port; for "[::1]:8080"
    // the "]" comes before the colon, so the port is 8080.
    if (colon >= 0 && authority.front() == '[' && authority.indexOf(']') > colon) colon = -1;
    const QByteArrayView host = colon >= 0 ? authority.first(colon) : authority;
    if (!IsValidHost(host)) return false;
    out.host = host.toByteArray();
    if (colon >= 0) {
        out.port = PortValue(authority.sliced(colon + 1));
        if (out.port == 0) return false;
    }
    return true;
}

}  // namespace

int UrlAddress::EffectivePort() const {
    if (port != 0) return port;
    // The scheme is compared ignoring case, and any other scheme, including an empty one, gives
    // 80.
    return scheme.compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

QByteArray UrlAddress::HostText() const {
    return port != 0 ? host + ':' + QByteArray::number(port) : host;
}

std::optional<UrlAddress> ParseUrlAddress(const QByteArray& text) {
    for (const char c : text) {
        if (IsControl(c)) return std::nullopt;
    }
    QByteArrayView rest(text);
    // The bookmark is cut first, so nothing after "#" can take part in the scheme or host tests.
    if (const qsizetype hash = rest.indexOf('#'); hash >= 0) rest = rest.first(hash);
    UrlAddress address;
    qsizetype pathStart = rest.size();
    for (const char c : {'/', '?'}) {
        const qsizetype at = rest.indexOf(c);
        if (at >= 0 && at < pathStart) pathStart = at;
    }
    const qsizetype schemeEnd = rest.indexOf("://");
    if (schemeEnd >= 0 && schemeEnd < pathStart) {
        const QByteArrayView scheme = rest.first(schemeEnd);
        if (!IsValidScheme(scheme)) return std::nullopt;
        address.scheme = scheme.toByteArray();
        rest = rest.sliced(schemeEnd + 3);
        qsizetype end = rest.size();
        // A backslash also ends the authority, and a backslash just after the authority makes the
        // whole address refused.
        for (const char c : {'/', '?', '\\'}) {
            const qsizetype at = rest.indexOf(c);
            if (at >= 0 && at < end) end = at;
        }
        const QByteArrayView authority = rest.first(end);
        for (const char c : authority) {
            if (IsControlOrBlank(c)) return std::nullopt;
        }
        if (!SplitAuthority(authority, address)) return std::nullopt;
        rest = rest.sliced(end);
        if (rest.startsWith('\\')) return std::nullopt;
    }
    address.target = rest.toByteArray();
    if (!address.target.startsWith('/')) address.target.prepend('/');
    return address;
}

std::optional<UrlAddress> ParseUrlAddress(const QString& text) {
    // Non-ASCII characters become bytes of 0x80 and up; these pass the control test but fail the
    // host tests.
    return ParseUrlAddress(text.toUtf8());
}

bool IsAllowedAddress(const QString& address) {
    const std::optional<UrlAddress> parsed = ParseUrlAddress(address);
    // The allow-list sees the host together with any port the address names.
    return parsed && !parsed->isRelative() &&
           platform::IsAllowedHost(QString::fromLatin1(parsed->HostText()));
}

bool IsAllowedServerHost(const QString& hostAndPort) {
    const std::optional<UrlAddress> parsed =
        ParseUrlAddress(QStringLiteral("http://") + hostAndPort + u'/');
    return parsed && parsed->target == "/" &&
           QString::fromLatin1(parsed->HostText()) == hostAndPort &&
           platform::IsAllowedHost(hostAndPort);
}

QString EncodeQueryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace portlex
