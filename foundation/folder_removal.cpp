/*
 * Removes a folder tree depth first with *at calls relative to open folder descriptors.
 * RemoveFolderTree checks the name, then RemoveEntry recurses through each folder's listed names
 * before it removes the folder itself. The first failing call stops the walk, and its name and
 * errno text go to the optional error string.
 */
#include "foundation/folder_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace portlex {
namespace {

// Always returns false, so callers can write `return ok || Fail(...)`. errno must still hold the
// failed call's code when it is called.
bool Fail(QString* error, const char* call, const QByteArray& name) {
    if (error != nullptr) {
        *error = QStringLiteral("%1(%2): %3")
                     .arg(QLatin1String(call), QString::fromLocal8Bit(name),
                          QString::fromLocal8Bit(std::strerror(errno)));
    }
    return false;
}

// The names in the open folder `fd` (without "." and "..").
bool ListNames(int fd, std::vector<QByteArray>& names) {
    // The listing works on a duplicate because closedir closes the descriptor that fdopendir was
    // given, while the caller keeps owning `fd`.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return false;
    }
    // readdir returns null both at the end and on error; resetting errno to 0 before each call
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    // closedir may change errno, so the reading failure is saved and restored for Fail.
    const int failure = errno;
    ::closedir(dir);
    errno = failure;
    return failure == 0;
}

bool RemoveEntry(int parentFd, const QByteArray& name, QString* error) {
    struct stat status;
    if (::fstatat(parentFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Fail(error, "fstatat", name);
    if (!S_ISDIR(status.st_mode)) {
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT ||
               Fail(error, "unlinkat", name);
    }
    // Its entries can go only when the folder is writable and searchable for us.
    if ((status.st_mode & S_IRWXU) != S_IRWXU &&
        ::fchmodat(parentFd, name.constData(), (status.st_mode & 07777) | S_IRWXU, 0) != 0 &&
        errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) {
        return Fail(error, "fchmodat", name);
    }
    const platform::UniqueFd folder(
        ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return Fail(error, "openat", name);
    std::vector<QByteArray> names;
    if (!ListNames(folder.get(), names)) return Fail(error, "readdir", name);
    for (const QByteArray& inner : names)
        if (!RemoveEntry(folder.get(), inner, error)) return false;
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT ||
           Fail(error, "unlinkat", name);
}

}  // namespace

bool RemoveFolderTree(int parentFd, const QByteArray& name, QString* error) {
    // Refusing "", ".", ".." and any name with "/" keeps the removal to one entry directly inside
    // parentFd.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        errno = EINVAL;
        return Fail(error, "unlinkat", name);
    }
    return RemoveEntry(parentFd, name, error);
}

}  // namespace portlex
