/*
 * Reads and writes the small INI-style record kept beside a partial download, holding the size and
 * CRC that the partial bytes belong to.
 */
#include "update/resume_file.h"

#include <QByteArray>
#include <QFile>

#include "foundation/error.h"

namespace portlex {

OrzInfo ReadOrz(const QString& path) {
    OrzInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return info;
    bool inInfo = false, haveSize = false, haveCrc = false;
    // Keys count only inside an [info] section; a later section header with another name switches
    // reading off again, and a key met twice keeps its last value.
    for (const QByteArray& raw : file.read(64 * 1024).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inInfo = line.compare("[info]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inInfo || equals < 0) continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key.compare("filesize", Qt::CaseInsensitive) == 0) {
            info.fileSize = value.toLongLong(&haveSize);
        } else if (key.compare("crc", Qt::CaseInsensitive) == 0) {
            info.crc = value.toInt(&haveCrc);
        }
    }
    // Both keys must parse as numbers; "crc=abc" leaves haveCrc false, so ok is false even when
    // the size is valid.
    info.ok = haveSize && haveCrc;
    return info;
}

void WriteOrz(const QString& path, qint64 fileSize, qint32 crc) {
    QFile file(path);
    const QByteArray text = "[info]\r\nfilesize=" + QByteArray::number(fileSize) +
                            "\r\ncrc=" + QByteArray::number(crc) + "\r\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw Error(QStringLiteral("Unable to write to %1").arg(path));
}

}  // namespace portlex
