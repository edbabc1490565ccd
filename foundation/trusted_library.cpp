#include "foundation/trusted_library.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "platform/unique_fd.h"

namespace portlex {

namespace {

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Why the folder, or one above it, could be changed by someone else; empty when none can.
QString FolderChainRefusal(const QString& folder) {
    QString current = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        struct stat info {};
        if (::stat(QFile::encodeName(current).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return QStringLiteral("文件夹\"%1\"无法读取").arg(current);
        if (!TrustedOwner(info.st_uid))
            return QStringLiteral("文件夹\"%1\"属于其他用户（%2）").arg(current).arg(info.st_uid);
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
            return QStringLiteral("文件夹\"%1\"可被其他用户写入").arg(current);
        if (current == QLatin1String("/")) return {};
        current = QFileInfo(current).path();
    }
}

}  // namespace

QString LibraryRefusal(const QString& path, const std::optional<LibraryRecord>& record) {
    const QByteArray native = QFile::encodeName(path);
    const platform::UniqueFd fd(
        ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int openError = errno;
    struct stat info {};
    if (!fd.valid()) {
        return openError == ELOOP ? QStringLiteral("文件\"%1\"是链接").arg(path)
                                  : QStringLiteral("文件\"%1\"无法打开").arg(path);
    }
    if (::fstat(fd.get(), &info) != 0) return QStringLiteral("文件\"%1\"无法读取").arg(path);
    if (!S_ISREG(info.st_mode)) return QStringLiteral("\"%1\"不是普通文件").arg(path);
    if (!TrustedOwner(info.st_uid))
        return QStringLiteral("文件\"%1\"属于其他用户（%2）").arg(path).arg(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("文件\"%1\"可被其他用户写入").arg(path);
    // The folders as named and as they really are (a link in the path leads elsewhere).
    const QFileInfo file(path);
    for (const QString& folder : {file.absolutePath(), file.canonicalPath()}) {
        const QString refusal = FolderChainRefusal(folder);
        if (!refusal.isEmpty()) return refusal;
    }
    if (record) {
        const qint32 crc = CalcFileCrc32(path);
        if (info.st_size != record->size || crc != record->crc32) {
            return QStringLiteral(
                       "文件\"%1\"与服务器的记录不符（大小 %2，应为 %3；CRC %4，应为 %5）")
                .arg(path)
                .arg(qint64(info.st_size))
                .arg(record->size)
                .arg(crc)
                .arg(record->crc32);
        }
    }
    return {};
}

void* OpenTrustedLibrary(const QString& path, int flags,
                         const std::optional<LibraryRecord>& record) {
    const QString refusal = LibraryRefusal(path, record);
    if (!refusal.isEmpty()) throw Error(refusal + QStringLiteral("，未加载！"));
    void* handle = ::dlopen(QFile::encodeName(path).constData(), flags);
    if (handle == nullptr) throw Error(QString::fromLocal8Bit(::dlerror()));
    return handle;
}

}  // namespace portlex
