/*
 * Builds the 64-character password digest from two MD5 hex strings over the configured word and
 * the inputs.
 */
#include "foundation/password_digest.h"

#include <QCryptographicHash>

#include "platform/code_page.h"

namespace portlex {

QString MD5Hex(QByteArrayView bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString PasswordDigest(QByteArrayView first, QByteArrayView second, QByteArrayView third) {
    const QByteArray word = platform::ToLegacy(platform::SettingText(kDigestWord));
    const QString d1 = MD5Hex(QByteArray(word).append(first).append(second));
    const QString d2 = MD5Hex(QByteArray(word).append(second).append(third));
    QString result;
    result.reserve(64);
    // Interleaves d1 forward with d2 backward: i = 0 appends d1[0] then d2[31], and the last pair
    // is d1[31], d2[0].
    for (qsizetype i = 0; i < 32; ++i) {
        result += d1[i];
        result += d2[31 - i];
    }
    return result;
}

}  // namespace portlex
