#include "platform/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "platform/file_replacement.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace portlex::platform {
namespace {

// 0 or the error number.
int CopyContent(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int error = WriteAll(to, buffer, n); error != 0) return error;
    }
}

// Writes the content and times of the open regular file `from` into `copy` with `mode`, then
// commits it. 0 or the error number.
int WriteCopy(int from, const struct stat& info, FileReplacement& copy, mode_t mode, bool replace) {
    if (copy.error() != 0) return copy.error();
    const timespec times[2] = {info.st_atim, info.st_mtim};
    int result = CopyContent(from, copy.fd());
    if (result == 0) result = copy.SetMode(mode);
    if (result == 0 && ::futimens(copy.fd(), times) != 0) result = errno;
    return result == 0 ? copy.Commit(replace) : result;
}

// Opens `source` as a regular file; 0 or the error number.
int OpenSource(const QString& source, UniqueFd& from, struct stat& info) {
    from = UniqueFd(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!from.valid()) return errno;
    if (::fstat(from.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return 0;
}

}  // namespace

bool CopyRegularFile(const QString& source, const QString& target, bool replace,
                     FileFailure& failure) {
    failure = {};
    UniqueFd from;
    struct stat info {};
    failure.error = OpenSource(source, from, info);
    if (failure.error != 0) return false;
    FileReplacement copy(target);
    failure.error = WriteCopy(from.get(), info, copy, info.st_mode & 07777, replace);
    failure.refusal = copy.refusal();
    return failure.error == 0;
}

bool CopyRegularFile(const QString& source, const QString& target, bool replace, int* error) {
    FileFailure failure;
    const bool copied = CopyRegularFile(source, target, replace, failure);
    if (error != nullptr) *error = failure.error;
    return copied;
}

bool InstallRegularFileAt(const QString& source, int folderFd, const QString& name, bool program,
                          int* error) {
    int ignored = 0;
    int& result = error != nullptr ? *error : ignored;
    UniqueFd from;
    struct stat info {};
    result = OpenSource(source, from, info);
    if (result != 0) return false;
    // Permission bits only: a set-user-ID bit never passes to new content.
    mode_t mode = info.st_mode & 0777;
    struct stat replaced {};
    const QByteArray native = QFile::encodeName(name);
    if (::fstatat(folderFd, native.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(replaced.st_mode)) {
            result = EISDIR;
            return false;
        }
        if (replaced.st_dev == info.st_dev && replaced.st_ino == info.st_ino) {
            result = EINVAL;  // the file itself
            return false;
        }
        // A link is replaced itself; its file's bits are the ones the program had.
        struct stat pointed {};
        if (S_ISREG(replaced.st_mode))
            mode = replaced.st_mode & 0777;
        else if (S_ISLNK(replaced.st_mode) &&
                 ::fstatat(folderFd, native.constData(), &pointed, 0) == 0 &&
                 S_ISREG(pointed.st_mode))
            mode = pointed.st_mode & 0777;
    }
    if (program) mode |= (mode & 0444) >> 2;
    // Installed files may be loaded as code: no one else may write them.
    mode &= ~mode_t(S_IWGRP | S_IWOTH);
    FileReplacement copy(folderFd, name);
    result = WriteCopy(from.get(), info, copy, mode, true);
    return result == 0;
}

}  // namespace portlex::platform
