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

}  // namespace

bool CopyRegularFile(const QString& source, const QString& target, bool replace, int* error) {
    int ignored = 0;
    int& result = error != nullptr ? *error : ignored;
    result = 0;
    const UniqueFd from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!from.valid()) {
        result = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(from.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result = info.st_mode == 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    FileReplacement copy(target);
    if (copy.error() != 0) {
        result = copy.error();
        return false;
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    result = CopyContent(from.get(), copy.fd());
    if (result == 0 &&
        (::fchmod(copy.fd(), info.st_mode & 07777) != 0 || ::futimens(copy.fd(), times) != 0))
        result = errno;
    if (result == 0) result = copy.Commit(replace);
    return result == 0;
}

}  // namespace portlex::platform
