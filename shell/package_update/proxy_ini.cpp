/*
 * Turns proxy settings into the bytes of proxy.ini and back, and writes or reads the file.
 * Encoding builds the [info] text and stores it as UTF-16LE behind a byte-order mark. Decoding
 * accepts that form or legacy code-page text, then reads only the keys of the info section.
 */
#include "shell/package_update/proxy_ini.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <cerrno>

#include "foundation/error.h"
#include "foundation/short_string_cipher.h"
#include "platform/code_page.h"
#include "platform/file_replacement.h"
#include "platform/system_error_text.h"

namespace portlex {
namespace {

// Reading stops at 64 KiB, so a longer file is decoded from its first part only.
constexpr qint64 kMaxFileSize = 64 * 1024;

QByteArray Utf16LeWithBom(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // The low byte comes first: "A" (U+0041) is written as 0x41 followed by 0x00.
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

QString DecodeFileText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QString text;
        text.reserve((bytes.size() - 2) / 2);
        // Pairs are read from offset 2, and an odd trailing byte is ignored.
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            text.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
        }
        return text;
    }
    return platform::FromLegacy(bytes);
}

}  // namespace

QByteArray EncodeProxyIni(const ProxyIniValues& values) {
    const QString cipherText = EncryptShortString(platform::ToLegacy(values.password));
    const QString text = QStringLiteral("[info]\r\n") + QStringLiteral("proxyserver=") +
                         values.server + QStringLiteral("\r\nproxyport=") +
                         QString::number(values.port) + QStringLiteral("\r\nproxyuser=") +
                         values.user + QStringLiteral("\r\nproxypassword=") + cipherText +
                         QStringLiteral("\r\n");
    return Utf16LeWithBom(text);
}

ProxyIniValues DecodeProxyIni(const QByteArray& bytes) {
    QHash<QString, QString> keys;  // the first occurrence of a key counts
    bool inInfo = false;
    for (QString line : DecodeFileText(bytes).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Any bracketed line switches the section. Keys count only while the last header named
            // info, with case and surrounding blanks inside the brackets ignored.
            inInfo = close > 0 && line.mid(1, close - 1)
                                          .trimmed()
                                          .compare(QLatin1String("info"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines without "=", or starting with it, are skipped, as are keys outside info; for
        // example " ProxyPort = 8080 " stores proxyport as "8080".
        if (!inInfo || equals <= 0) continue;
        const QString key = line.left(equals).trimmed().toLower();
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    ProxyIniValues values;
    values.server = keys.value(QStringLiteral("proxyserver"));
    bool ok = false;
    values.port = keys.value(QStringLiteral("proxyport")).toInt(&ok);
    // A missing or non-numeric port, such as "abc" or an empty value, reads as 80.
    if (!ok) values.port = 80;
    values.user = keys.value(QStringLiteral("proxyuser"));
    const QString password = keys.value(QStringLiteral("proxypassword"));
    try {
        // An empty password stays empty without deciphering; one that throws Error while
        // deciphering is cleared.
        if (!password.isEmpty()) {
            values.password = platform::FromLegacy(DecryptShortString(password));
        }
    } catch (const Error&) {
        values.password.clear();
    }
    return values;
}

void WriteProxyIni(const QString& path, const ProxyIniValues& values) {
    if (const int error = platform::ReplaceFileContent(path, EncodeProxyIni(values), 0600);
        error != 0) {
        // A nonzero system error code from the replacement becomes the Error text, after the path.
        throw Error(QStringLiteral("%1: %2").arg(path, platform::SystemErrorText(error)));
    }
}

std::optional<ProxyIniValues> ReadProxyIni(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return DecodeProxyIni(file.read(kMaxFileSize));
}

}  // namespace portlex
