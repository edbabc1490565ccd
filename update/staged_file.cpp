#include "update/staged_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

namespace portlex {

bool PassesLinkOrFile(const QString& folder, const QStringList& parts) {
    SafeFolder current = SafeFolder::OpenBase(folder, false);
    for (qsizetype i = 0; i < parts.size() && current.valid(); ++i) {
        struct stat status {};
        if (!current.Stat(parts[i], status)) return false;  // the rest is created later
        if (S_ISLNK(status.st_mode)) return true;
        if (i + 1 == parts.size()) break;
        if (!S_ISDIR(status.st_mode)) return true;
        current = current.Descend({parts[i]}, false);
    }
    return false;
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Create(const QString& folder, const SafeEntryPath& path, bool executable) {
    if (fileFd_ >= 0 || !temporaryName_.isEmpty()) return false;
    folder_ = SafeFolder::OpenBase(folder, true).Descend(path.folder, true);
    if (!folder_.valid()) return false;
    targetName_ = path.name;
    fileFd_ = folder_.CreateUniqueFile(QLatin1Char('.') + path.name + QLatin1Char('.'),
                                       executable ? 0777 : 0666, temporaryName_);
    if (fileFd_ < 0) return false;
    QString base = folder;
    if (!base.endsWith(u'/')) base += u'/';
    for (const QString& part : path.folder) base += part + u'/';
    temporaryPath_ = base + temporaryName_;
    crc_ = static_cast<quint32>(::crc32(0L, Z_NULL, 0));
    return true;
}

bool StagedFile::Write(QByteArrayView bytes) {
    if (fileFd_ < 0) return false;
    crc_ = static_cast<quint32>(::crc32(crc_, reinterpret_cast<const Bytef*>(bytes.data()),
                                        static_cast<uInt>(bytes.size())));
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fileFd_, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool StagedFile::Close() {
    if (fileFd_ < 0) return !temporaryName_.isEmpty();
    const bool synced = ::fsync(fileFd_) == 0;
    const bool closed = ::close(fileFd_) == 0;
    fileFd_ = -1;
    return synced && closed;
}

bool StagedFile::Commit() {
    if (temporaryName_.isEmpty() || !Close() || !folder_.Replace(temporaryName_, targetName_))
        return false;
    temporaryName_.clear();
    temporaryPath_.clear();
    return true;
}

void StagedFile::Discard() {
    if (fileFd_ >= 0) {
        ::close(fileFd_);
        fileFd_ = -1;
    }
    if (!temporaryName_.isEmpty()) {
        folder_.RemoveFile(temporaryName_);
        temporaryName_.clear();
        temporaryPath_.clear();
    }
}

}  // namespace portlex
