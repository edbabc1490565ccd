#include "foundation/crc32.h"

#include <zlib.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

#include "foundation/error.h"

namespace portlex {
namespace {

constexpr qint64 kBlockBytes = 10240;

std::optional<qint32> FileCrc(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    quint32 crc = 0;
    char block[kBlockBytes];
    for (;;) {
        const qint64 n = file.read(block, kBlockBytes);
        if (n < 0)
            throw Error(QStringLiteral("Read error in \"%1\". %2").arg(path, file.errorString()));
        if (n == 0) break;
        crc = UpdateCrc32(crc, block, n);
    }
    return static_cast<qint32>(crc);
}

}  // namespace

quint32 UpdateCrc32(quint32 crc, const void* data, qsizetype size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<qsizetype>(size, 1 << 30));
        crc = static_cast<quint32>(::crc32(crc, bytes, piece));
        bytes += piece;
        size -= piece;
    }
    return crc;
}

qint32 Crc32OfBytes(const QByteArray& bytes) {
    return static_cast<qint32>(UpdateCrc32(0, bytes.constData(), bytes.size()));
}

qint32 CalcFileCrc32(const QString& path) { return FileCrc(path).value_or(-1); }

qint32 CalcFileCrc32Shared(const QString& path) { return FileCrc(path).value_or(0); }

}  // namespace portlex
