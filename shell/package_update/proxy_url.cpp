/*
 * Decides whether a URL's host is on a semicolon-separated proxy bypass list. IsProxyBypassed
 * takes the host of the URL and of each list entry with ExtractUrlHost, in upper case, and
 * compares the names. When the URL host is an IPv4 address, it also tries each entry as a mask
 * through MatchIPMask. MatchIPMask checks both sides with IsIPAddress and then turns the mask into
 * an anchored regular expression.
 */
#include "shell/package_update/proxy_url.h"

#include <QRegularExpression>
#include <QStringList>

namespace portlex {

bool IsIPAddress(const QString& text, bool allowWildcard) {
    static const QRegularExpression plain(QStringLiteral(R"(\d+\.\d+\.\d+\.\d+)"));
    // Three alternatives at the top level, as the bypass lists have always been read.
    static const QRegularExpression wildcard(
        QStringLiteral(R"(\d+\.(\d+|\*)|\.(\d+|\*)|\.(\d+|\*))"));
    return (allowWildcard ? wildcard : plain).match(text).hasMatch();
}

bool MatchIPMask(const QString& address, const QString& mask) {
    if (!IsIPAddress(address, false) || !IsIPAddress(mask, true)) return false;
    // Characters with a meaning in regular expressions are escaped, so the dots of 192.168.* match
    // only dots.
    static const QString special = QStringLiteral("^$.[()|?+*\\{]}");
    QString pattern;
    for (const QChar c : mask) {
        if (c == u'*') {
            pattern += QLatin1String(R"(\d+(?:\.\d+)*)");
        } else {
            if (special.contains(c)) pattern += u'\\';
            pattern += c;
        }
    }
    // Anchored: a mask covers whole addresses only.
    const QRegularExpression expression(u'^' + pattern + u'$');
    // A mask that still yields an invalid expression matches nothing.
    return expression.isValid() && expression.match(address).hasMatch();
}

QString ExtractUrlHost(const QString& url) {
    static const QRegularExpression shape(
        QStringLiteral(R"(^((http|ftp):\/\/)?(.*?:.*?@)?([\w|\*|\.|-]+)(:\d+)?(\/.*?)?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = shape.match(url);
    return match.hasMatch() ? match.captured(4) : QString();
}

bool IsProxyBypassed(const QString& url, const QString& overrideList) {
    QString list = overrideList.trimmed();
    list.remove(QLatin1String("\r\n"));
    // Line breaks and tabs are removed, so they never end up inside an entry.
    list.remove(u'\t');
    const QString host = ExtractUrlHost(url).toUpper();
    // A URL without a recognisable host is never bypassed.
    if (host.isEmpty()) return false;
    // A host that is not an address is matched by name only.
    const bool isAddress = IsIPAddress(host, false);
    for (const QString& item : list.split(u';', Qt::SkipEmptyParts)) {
        const QString entryHost = ExtractUrlHost(item.trimmed().toUpper());
        // Entries that give no host, such as <local>, are skipped.
        if (entryHost.isEmpty()) continue;
        if (host.compare(entryHost, Qt::CaseInsensitive) == 0) return true;
        if (isAddress && MatchIPMask(host, entryHost)) return true;
    }
    return false;
}

}  // namespace portlex
