/*
 * Assembles the ordered key/value items of a launch text, with the user id and password encoded by
 * MimeBase64. It offers lookup by key and a display form that masks the password. MimeBase64
 * converts to the legacy code page, encodes and breaks the result into 76-character lines;
 * FromMimeBase64 decodes Base64 back through the legacy code page.
 */
#include "shell/start/launch_text.h"

#include "platform/code_page.h"

namespace portlex {

LaunchText LaunchText::Build(const QString& exePath, const QString& appUrl, const QString& userId,
                             const QString& password, const QString& entCode,
                             const QString& otherParam) {
    LaunchText text;
    text.items_ = {{QStringLiteral("exepath"), exePath},
                   {QStringLiteral("appurl"), appUrl},
                   {QStringLiteral("userid"), MimeBase64(userId)},
                   {QStringLiteral("userpass"), MimeBase64(password)}};
    // entcode and otherparam follow the four fixed items, and only when they are not empty.
    if (!entCode.isEmpty()) text.items_.append({QStringLiteral("entcode"), entCode});
    if (!otherParam.isEmpty()) text.items_.append({QStringLiteral("otherparam"), otherParam});
    return text;
}

QString LaunchText::value(const QString& key) const {
    // Lookup is linear and the first match wins; a missing key gives an empty text, the same as an
    // empty value, which is why has() exists.
    for (const Item& item : items_)
        if (item.first == key) return item.second;
    return {};
}

bool LaunchText::has(const QString& key) const {
    for (const Item& item : items_)
        if (item.first == key) return true;
    return false;
}

QString LaunchText::ToDisplayText() const {
    QStringList parts;
    for (const Item& item : items_) {
        const bool secret = item.first == QLatin1String("userpass");
        // Only userpass is masked; userid shows its Base64 form.
        parts << item.first + u'=' + (secret ? QStringLiteral("******") : item.second);
    }
    return parts.join(u'&');
}

QString MimeBase64(const QString& text) {
    const QByteArray encoded = platform::ToLegacy(text).toBase64();
    QString result;
    // Room is reserved for one CRLF per full 76-character line; 200 encoded characters get 2
    // breaks, at 76 and 152.
    result.reserve(encoded.size() + encoded.size() / 76 * 2);
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        // No CRLF comes before the first line or after the last.
        if (at > 0) result += QStringLiteral("\r\n");
        result += QString::fromLatin1(encoded.mid(at, 76));
    }
    return result;
}

QString FromMimeBase64(const QString& text) {
    return platform::FromLegacy(QByteArray::fromBase64(text.toLatin1()));
}

}  // namespace portlex
