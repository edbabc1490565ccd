/*
 * Maps POSIX file modes and names to attribute bits with lstat, and sets or clears read-only
 * through chmod.
 */
#include "platform/file_attributes.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace portlex::platform {

std::optional<quint32> FileAttributes(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Each entry gets exactly one of Directory or Archive; a symbolic link to a folder gets
    // Archive.
    quint32 bits = S_ISDIR(info.st_mode) ? kFileAttrDirectory : kFileAttrArchive;
    if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0) bits |= kFileAttrReadOnly;
    // Looks at the last name only: "/home/u/.cfg" is hidden.
    if (QFileInfo(path).fileName().startsWith(u'.')) bits |= kFileAttrHidden;
    return bits;
}

bool SetReadOnly(const QString& path, bool readOnly) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    // Clearing read-only adds only the owner's write bit; group and other write stay off.
    const mode_t mode =
        readOnly ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (info.st_mode | S_IWUSR);
    // The mask drops the file-type bits from st_mode before chmod.
    return ::chmod(native.constData(), mode & 07777) == 0;
}

}  // namespace portlex::platform
