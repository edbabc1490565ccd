/*
 * Turns a download's resume record into one text and reads it back, and keeps that text in the
 * per-user registry under the current download key, named by the local path. When there is no
 * download key, reading gives nullopt, and writing and deleting do nothing.
 */
#include "business/transfer/download_record.h"

#include "foundation/registry.h"
#include "foundation/sys_vars.h"

namespace portlex {

QString DownloadRecord::Text() const {
    // The token's length goes before the token, so a token holding ';' still reads back. Size 10,
    // token "a;b" and server "s" give "10;3;a;b;s".
    return QString::number(size) + u';' + QString::number(token.size()) + u';' + token + u';' +
           serverName;
}

std::optional<DownloadRecord> DownloadRecord::Parse(const QString& text) {
    const qsizetype first = text.indexOf(u';');
    const qsizetype second = first < 0 ? -1 : text.indexOf(u';', first + 1);
    if (second < 0) return std::nullopt;
    bool sizeOk = false, lengthOk = false;
    DownloadRecord record;
    record.size = text.left(first).toLongLong(&sizeOk);
    const qsizetype tokenLength = text.mid(first + 1, second - first - 1).toLongLong(&lengthOk);
    const qsizetype tokenStart = second + 1;
    // The token must end inside the text and be followed by ';'. For "10;3;a;b;s": first is 2,
    // second is 4, tokenStart is 5, and text[8] is ';', so the token is "a;b". An empty server
    // name after the final ';' is accepted.
    if (!sizeOk || !lengthOk || record.size < 0 || tokenLength < 0 ||
        tokenLength >= text.size() - tokenStart || text.at(tokenStart + tokenLength) != u';') {
        return std::nullopt;
    }
    record.token = text.mid(tokenStart, tokenLength);
    record.serverName = text.mid(tokenStart + tokenLength + 1);
    return record;
}

std::optional<DownloadRecord> ReadDownloadRecord(const QString& localFile) {
    const QString key = GetCurDownRegisterKey();
    if (key.isEmpty()) return std::nullopt;
    return DownloadRecord::Parse(ReadRegistryString(kHKeyCurrentUser, key, localFile, false));
}

void WriteDownloadRecord(const QString& localFile, const DownloadRecord& record) {
    const QString key = GetCurDownRegisterKey();
    if (!key.isEmpty()) WriteRegistryString(kHKeyCurrentUser, key, localFile, record.Text());
}

void DeleteDownloadRecord(const QString& localFile) {
    const QString key = GetCurDownRegisterKey();
    if (!key.isEmpty()) DeleteRegistryValue(kHKeyCurrentUser, key, localFile);
}

}  // namespace portlex
