#include "update/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>

namespace portlex {
namespace {

QString WithSlash(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

// Opens the folders of `parts` below `folder`, creating missing ones; -1 on failure.
int OpenFoldersBelow(const QString& folder, const QStringList& parts) {
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString& part : parts) {
        if (fd < 0) return -1;
        const QByteArray native = QFile::encodeName(part);
        if (::mkdirat(fd, native.constData(), 0777) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        const int next =
            ::openat(fd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

}  // namespace

bool PassesLinkOrFile(const QString& folder, const QString& relativePath) {
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    QString path = WithSlash(folder);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += parts[i];
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
        if (S_ISLNK(info.st_mode)) return true;
        if (i + 1 < parts.size() && !S_ISDIR(info.st_mode)) return true;
        path += u'/';
    }
    return false;
}

bool CreateFoldersBelow(const QString& folder, const QString& relativePath) {
    const int fd = OpenFoldersBelow(folder, relativePath.split(u'/', Qt::SkipEmptyParts));
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

StagedFile::~StagedFile() {
    Discard();
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool StagedFile::Create(const QString& folder, const QString& relativePath, bool executable) {
    QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || folderFd_ >= 0) return false;
    targetPath_ = WithSlash(folder) + parts.join(u'/');
    const QString name = parts.takeLast();
    folderFd_ = OpenFoldersBelow(folder, parts);
    if (folderFd_ < 0) return false;
    targetName_ = QFile::encodeName(name);
    for (int attempt = 0; attempt < 100 && fileFd_ < 0; ++attempt) {
        temporaryName_ = '.' + targetName_ + '.' +
                         QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fileFd_ = ::openat(folderFd_, temporaryName_.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           executable ? 0777 : 0666);
        if (fileFd_ < 0 && errno != EEXIST) break;
    }
    if (fileFd_ < 0) {
        temporaryName_.clear();
        return false;
    }
    temporaryPath_ =
        targetPath_.left(targetPath_.size() - name.size()) + QFile::decodeName(temporaryName_);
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
    if (temporaryName_.isEmpty() || !Close()) return false;
    if (::renameat(folderFd_, temporaryName_.constData(), folderFd_, targetName_.constData()) != 0)
        return false;
    temporaryName_.clear();
    return true;
}

void StagedFile::Discard() {
    if (fileFd_ >= 0) {
        ::close(fileFd_);
        fileFd_ = -1;
    }
    if (!temporaryName_.isEmpty()) {
        ::unlinkat(folderFd_, temporaryName_.constData(), 0);
        temporaryName_.clear();
    }
}

}  // namespace portlex
