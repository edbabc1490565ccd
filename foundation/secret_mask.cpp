/*
 * Masks secret query values in log text with one case-insensitive pattern, keeping each key and
 * its separator through the first capture group.
 */
#include "foundation/secret_mask.h"

#include <QRegularExpression>

namespace portlex {

QString MaskSecrets(const QString& text) {
    static const QRegularExpression secret(
        QStringLiteral("((?:userpass|password|loginguid|token)(?:=|%3D))"
                       "(?:(?!%26|%7C|%0D|%0A)[^&|\\r\\n])*"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(secret, QStringLiteral("\\1******"));
    return masked;
}

}  // namespace portlex
