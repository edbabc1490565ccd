#pragma once

#include <QString>

// The ".orz" file beside a partial download: "[info]" with "filesize" and "crc" of the file
// the partial bytes belong to.
namespace portlex {

struct OrzInfo {
    qint64 fileSize = -1;
    qint32 crc = 0;
    bool ok = false;  // both values were read
};

// The values of the file's "[info]" section (section and key names in any letter case, the
// first 64 KiB read); `ok` is false when the file is missing or lacks one of them.
OrzInfo ReadOrz(const QString& path);

// Replaces the file by one naming `fileSize` and `crc`. Raises Error when it cannot be written.
void WriteOrz(const QString& path, qint64 fileSize, qint32 crc);

}  // namespace portlex
