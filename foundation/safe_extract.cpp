#include "foundation/safe_extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <utility>

namespace portlex {
namespace {

QByteArray Native(const QString& name) { return QFile::encodeName(name); }

bool WriteAll(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

std::optional<QStringList> SafeRelativeParts(QStringView name) {
    if (name.isEmpty() || name.front() == QLatin1Char('/') || name.front() == QLatin1Char('\\'))
        return std::nullopt;
    QStringList parts;
    qsizetype start = 0;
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
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) return std::nullopt;
    std::optional<QStringList> parts = SafeRelativeParts(name);
    if (!parts) return std::nullopt;
    SafeEntryPath path;
    path.name = parts->takeLast();
    path.folder = std::move(*parts);
    return path;
}

SafeFolder::~SafeFolder() {
    if (fd_ >= 0) ::close(fd_);
}

SafeFolder::SafeFolder(SafeFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SafeFolder& SafeFolder::operator=(SafeFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SafeFolder SafeFolder::OpenBase(const QString& path, bool create) {
    if (path.isEmpty()) return {};
    if (create) QDir().mkpath(path);
    return SafeFolder(::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

SafeFolder SafeFolder::Descend(const QStringList& parts, bool create) const {
    if (fd_ < 0) return {};
    int current = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    for (const QString& part : parts) {
        if (current < 0) return {};
        const QByteArray native = Native(part);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            native.contains('/')) {
            ::close(current);
            return {};
        }
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current, native.constData(), flags);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current, native.constData(), 0777) == 0 || errno == EEXIST)
                next = ::openat(current, native.constData(), flags);
        }
        ::close(current);
        current = next;
    }
    return SafeFolder(current);
}

bool SafeFolder::Stat(const QString& name, struct stat& status) const {
    return fd_ >= 0 && ::fstatat(fd_, Native(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SafeFolder::HasFolder(const QString& name) const {
    struct stat status;
    return Stat(name, status) && S_ISDIR(status.st_mode);
}

int SafeFolder::CreateUniqueFile(const QString& prefix, mode_t mode, QString& name) const {
    if (fd_ < 0) return -1;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = prefix;
        for (int i = 0; i < 8; ++i)
            candidate += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        candidate += QLatin1String(".tmp");
        const int fd = ::openat(fd_, Native(candidate).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool SafeFolder::Replace(const QString& from, const QString& to) const {
    return MoveFile(*this, from, *this, to);
}

bool MoveFile(const SafeFolder& from, const QString& fromName, const SafeFolder& to,
              const QString& toName) {
    if (!from.valid() || !to.valid() || to.HasFolder(toName)) return false;
    return ::renameat(from.fd(), Native(fromName).constData(), to.fd(),
                      Native(toName).constData()) == 0;
}

bool SafeFolder::RemoveFile(const QString& name) const {
    if (fd_ < 0) return false;
    return ::unlinkat(fd_, Native(name).constData(), 0) == 0 || errno == ENOENT;
}

bool SafeWriteFile(const QString& base, QStringView name, QByteArrayView bytes, mode_t mode) {
    const std::optional<SafeEntryPath> path = SafeRelativeFile(name);
    if (!path) return false;
    const SafeFolder root = SafeFolder::OpenBase(base, true);
    const SafeFolder folder = root.Descend(path->folder, true);
    if (!folder.valid()) return false;
    QString temp;
    const int fd = folder.CreateUniqueFile(QStringLiteral(".part-"), mode, temp);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (written && closed && folder.Replace(temp, path->name)) return true;
    folder.RemoveFile(temp);
    return false;
}

}  // namespace portlex
