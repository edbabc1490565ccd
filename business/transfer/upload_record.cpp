/*
 * Turns an upload's resume record into a semicolon-separated text and back, and keeps it in the
 * per-user registry store, one value per local file. Reading, writing and deleting do nothing when
 * the current upload key is empty, and reading then gives nullopt.
 */
#include "business/transfer/upload_record.h"

#include "foundation/registry.h"
#include "foundation/sys_vars.h"

namespace portlex {

QString UploadRecord::Text() const {
    // The state is inverted: a done record starts with "0". For example, done, time T, size 10,
    // crc 5 and name "a;b" gives "0;T;10;5;a;b".
    return (done ? QStringLiteral("0;") : QStringLiteral("1;")) + fileTime + u';' +
           QString::number(size) + u';' + QString::number(crc32) + u';' + tempName;
}

std::optional<UploadRecord> UploadRecord::Parse(const QString& text) {
    const QStringList parts = text.split(u';');
    if (parts.size() < 5) return std::nullopt;
    if (parts[0] != QLatin1String("0") && parts[0] != QLatin1String("1")) return std::nullopt;
    UploadRecord record;
    record.done = parts[0] == QLatin1String("0");
    record.fileTime = parts[1];
    bool sizeOk = false, crcOk = false;
    record.size = parts[2].toLongLong(&sizeOk);
    record.crc32 = parts[3].toInt(&crcOk);
    if (!sizeOk || !crcOk || record.size < 0) return std::nullopt;
    // Splitting "0;T;10;5;a;b" gives six parts, and joining parts 4 and 5 gives back "a;b", so a
    // name that holds ';' survives the round trip.
    record.tempName = parts.mid(4).join(u';');
    return record;
}

std::optional<UploadRecord> ReadUploadRecord(const QString& localFile) {
    const QString key = GetCurUpRegisterKey();
    if (key.isEmpty()) return std::nullopt;
    // An empty text splits into one part and so reads as no record.
    return UploadRecord::Parse(ReadRegistryString(kHKeyCurrentUser, key, localFile, false));
}

void WriteUploadRecord(const QString& localFile, const UploadRecord& record) {
    const QString key = GetCurUpRegisterKey();
    if (!key.isEmpty()) WriteRegistryString(kHKeyCurrentUser, key, localFile, record.Text());
}

void DeleteUploadRecord(const QString& localFile) {
    const QString key = GetCurUpRegisterKey();
    if (!key.isEmpty()) DeleteRegistryValue(kHKeyCurrentUser, key, localFile);
}

}  // namespace portlex
