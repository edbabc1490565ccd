#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace portlex::bench {

// Writes `size` bytes of a repeating pattern to `path`; a non-empty `alsoAt` gets a hard link
// to the same file, so one body can be served by two pages.
inline void WriteBenchFile(const QString& path, qint64 size, const QString& alsoAt = {}) {
    QFile body(path);
    body.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i) block[i] = char(i * 31);
    for (qint64 written = 0; written < size; written += block.size()) body.write(block);
    body.close();
    if (!alsoAt.isEmpty())
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(alsoAt).constData());
}

}  // namespace portlex::bench
