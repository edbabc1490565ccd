/*
 * Checks entry names and turns them into relative path parts, then walks those parts from an open
 * base folder one component at a time with openat and O_NOFOLLOW. Each step is resolved relative
 * to a held descriptor, and a symbolic link in place of a folder is refused. SafeFolder owns a
 * descriptor, and its file operations act on names inside it. SafeWriteFile chains the name check,
 * folder creation and a FileReplacement that is committed at the end.
 */
#include "foundation/safe_extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#include "platform/file_replacement.h"
#include "platform/installed_modes.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace portlex {
namespace {

QByteArray Native(const QString& name) { return QFile::encodeName(name); }

}  // namespace

std::optional<QStringList> SafeRelativeParts(QStringView name) {
    if (name.isEmpty() || name.front() == QLatin1Char('/') || name.front() == QLatin1Char('\\'))
        return std::nullopt;
    QStringList parts;
    qsizetype start = 0;
    // The pass at i == size flushes the last part.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != QLatin1Char('/') && name[i] != QLatin1Char('\\'))
            continue;
        const QStringView part = name.sliced(start, i - start);
        start = i + 1;
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':')) ||
            part.contains(QChar(0))) {
            return std::nullopt;
        }
        parts << part.toString();
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts;
}

std::optional<SafeEntryPath> SafeRelativeFile(QStringView name) {
    // A trailing separator would leave a folder, not a file, as the last part.
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) return std::nullopt;
    std::optional<QStringList> parts = SafeRelativeParts(name);
    if (!parts) return std::nullopt;
    SafeEntryPath path;
    path.name = parts->takeLast();
    path.folder = std::move(*parts);
    return path;
}

SafeFolder SafeFolder::OpenBase(const QString& path, bool create, mode_t exactMode) {
    if (path.isEmpty()) return {};
    // MakeFolderPath is used when an exact mode is asked for and mkpath otherwise; either result
    // is ignored because the open below decides.
    if (create && exactMode != 0)
        platform::MakeFolderPath(path, exactMode);
    else if (create)
        QDir().mkpath(path);
    return SafeFolder(::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

SafeFolder SafeFolder::Descend(const QStringList& parts, bool create, mode_t exactMode) const {
    if (!valid()) return {};
    // A duplicate, so the walk never closes this folder's own descriptor.
    platform::UniqueFd current(::fcntl(fd(), F_DUPFD_CLOEXEC, 0));
    for (const QString& part : parts) {
        if (!current.valid()) return {};
        const QByteArray native = Native(part);
        // Parts are checked again because callers may pass lists not built by SafeRelativeParts.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            native.contains('/')) {
            return {};
        }
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), native.constData(), flags);
        if (next < 0 && errno == ENOENT && create) {
            const int made =
                exactMode != 0
                    ? platform::MakeFolderAt(current.get(), native, exactMode)
                    : (::mkdirat(current.get(), native.constData(), 0777) == 0 ? 0 : errno);
            // EEXIST means another creator got there first; the folder is opened anyway, and
            // O_NOFOLLOW still refuses a link.
            if (made == 0 || made == EEXIST)
                next = ::openat(current.get(), native.constData(), flags);
        }
        current = platform::UniqueFd(next);
    }
    return SafeFolder(current.release());
}

bool SafeFolder::Stat(const QString& name, struct stat& status) const {
    // A symbolic link is described as itself, so HasFolder is false for a link to a folder.
    return valid() && ::fstatat(fd(), Native(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SafeFolder::HasFolder(const QString& name) const {
    struct stat status;
    return Stat(name, status) && S_ISDIR(status.st_mode);
}

int SafeFolder::CreateUniqueFile(const QString& prefix, mode_t mode, QString& name) const {
    if (!valid()) return -1;
    return platform::CreateUniqueFileAt(fd(), prefix, u".tmp", mode, name);
}

bool SafeFolder::Replace(const QString& from, const QString& to) const {
    return MoveFile(*this, from, *this, to);
}

bool SafeFolder::WriteNewFile(const QString& name, QByteArrayView bytes) const {
    // O_EXCL with O_NOFOLLOW fails for any existing name, a link included; a failed close also
    // counts as failure.
    platform::UniqueFd file(::openat(fd(), Native(name).constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file.valid() && platform::WriteAll(file.get(), bytes) == 0 && file.Close();
}

QByteArray SafeFolder::ReadSmallFile(const QString& name, qsizetype limit) const {
    platform::UniqueFd file(
        ::openat(fd(), Native(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return {};
    // One byte beyond the limit is read so that an oversized file shows. With limit 4, a 5-byte
    // file gives size 5 and an empty result, the same as a missing file.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += got;
    }
    return size > limit ? QByteArray() : bytes.left(size);
}

bool MoveFile(const SafeFolder& from, const QString& fromName, const SafeFolder& to,
              const QString& toName) {
    // The check runs before rename and refuses any folder already at the target name.
    if (!from.valid() || !to.valid() || to.HasFolder(toName)) return false;
    return ::renameat(from.fd(), Native(fromName).constData(), to.fd(),
                      Native(toName).constData()) == 0;
}

bool SafeFolder::RemoveFile(const QString& name) const {
    if (!valid()) return false;
    // A name that is already gone counts as removed.
    return ::unlinkat(fd(), Native(name).constData(), 0) == 0 || errno == ENOENT;
}

bool SafeWriteFile(const QString& base, QStringView name, QByteArrayView bytes, mode_t mode) {
    const std::optional<SafeEntryPath> path = SafeRelativeFile(name);
    if (!path) return false;
    const SafeFolder root = SafeFolder::OpenBase(base, true);
    // An entry with no folder parts descends to a duplicate of the base itself.
    const SafeFolder folder = root.Descend(path->folder, true);
    if (!folder.valid()) return false;
    platform::FileReplacement file(folder.fd(), path->name, mode);
    return file.error() == 0 && platform::WriteAll(file.fd(), bytes) == 0 && file.Commit() == 0;
}

}  // namespace portlex
