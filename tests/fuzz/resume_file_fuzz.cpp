// The ".orz" file beside a partial download, which anyone who can write the download folder
// can change: read, and what it reads writes and reads back the same.
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "tests/fuzz/fuzz_support.h"
#include "update/resume_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    static const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.zip.orz"));
    // A new file each time: rewriting a truncated one waits for the disk.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();

    const OrzInfo info = ReadOrz(path);
    if (!info.ok) return 0;
    QFile::remove(path);
    WriteOrz(path, info.fileSize, info.crc);
    const OrzInfo again = ReadOrz(path);
    if (!again.ok || again.fileSize != info.fileSize || again.crc != info.crc) std::abort();
    return 0;
}
