#pragma once

#include <QByteArray>
#include <QString>

// The CRC-32 of zip files (reflected, polynomial 0xEDB88320); the same value as zlib's crc32.
namespace portlex {

// Continues a running CRC over `size` bytes; start with 0.
quint32 UpdateCrc32(quint32 crc, const void* data, qsizetype size);

// The CRC of bytes as the signed 32-bit number the update lists carry.
qint32 Crc32OfBytes(const QByteArray& bytes);

// The CRC of a whole file, read in blocks of 10,240 bytes, as a signed 32-bit number; an
// empty file gives 0. A file that does not exist gives -1 (`CalcFileCrc32`) or 0
// (`CalcFileCrc32Shared`). A file that exists but cannot be read raises Error.
qint32 CalcFileCrc32(const QString& path);
qint32 CalcFileCrc32Shared(const QString& path);

}  // namespace portlex
