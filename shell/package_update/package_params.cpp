/*
 * Decodes the package update's Base64 parameter text, given in the legacy code page, into its
 * "&"-separated name=value items; checks that a company id is a plain file-name part; and derives
 * the package server's base address from the server URL.
 */
#include "shell/package_update/package_params.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include "platform/code_page.h"

namespace portlex {

std::optional<PackageUpdateParams> DecodePackageParams(const QString& parameterText) {
    const QString text = platform::FromLegacy(QByteArray::fromBase64(parameterText.toLatin1()));
    // The four keys are looked up as case-sensitive substrings of the whole text before it is
    // split, so a value that contains "langid=" also passes this test.
    for (const char* key : {"compid=", "serverurl=", "langid=", "filesinfo="}) {
        if (!text.contains(QLatin1String(key))) return std::nullopt;
    }
    PackageUpdateParams params;
    QStringList seen;
    for (const QString& item : text.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        // Names are lowercased and the first occurrence wins: "compid=a&COMPID=b" gives compId
        // "a".
        const QString name = (equals < 0 ? item : item.left(equals)).toLower();
        if (seen.contains(name)) continue;
        seen.append(name);
        // An item without "=" has an empty value; a value keeps any further "=" signs, as in
        // Base64 padding.
        const QString value = equals < 0 ? QString() : item.mid(equals + 1);
        if (name == QLatin1String("compid"))
            params.compId = value;
        else if (name == QLatin1String("serverurl"))
            params.serverUrl = value;
        else if (name == QLatin1String("langid"))
            params.langId = value;
        else if (name == QLatin1String("filesinfo"))
            params.filesInfo = value;
        else if (name == QLatin1String("islocal"))
            params.isLocal = value;
    }
    return params;
}

bool IsPlainCompId(const QString& compId) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // "." and ".." fit the character pattern, yet as path parts they name folders, so they are
    // refused separately.
    return compId != QLatin1String(".") && compId != QLatin1String("..") &&
           shape.match(compId).hasMatch();
}

QString PackageServerUrlOf(const QString& serverUrl) {
    QString url = serverUrl;
    if (!url.endsWith(u'/')) url += u'/';
    url.remove(QStringLiteral("activex/"), Qt::CaseSensitive);
    if (!url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        url.prepend(QStringLiteral("http://"));
    return url;
}

}  // namespace portlex
