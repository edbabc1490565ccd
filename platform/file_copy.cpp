#include "platform/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace portlex::platform {
namespace {

bool CopyContent(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(to, buffer + done, n - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += written;
        }
    }
}

}  // namespace

bool CopyRegularFile(const QString& source, const QString& target, bool replace, int* error) {
    int ignored = 0;
    int& result = error != nullptr ? *error : ignored;
    result = 0;
    const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        result = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = info.st_mode == 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(from);
        return false;
    }
    const QFileInfo targetInfo(target);
    QByteArray temp = QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.") +
                                        targetInfo.fileName() + QStringLiteral(".XXXXXX"));
    const int to = ::mkostemp(temp.data(), O_CLOEXEC);
    if (to < 0) {
        result = errno;
        ::close(from);
        return false;
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    bool ok = CopyContent(from, to) && ::fchmod(to, info.st_mode & 07777) == 0 &&
              ::futimens(to, times) == 0 && ::fsync(to) == 0;
    if (!ok) result = errno;
    ::close(from);
    if (::close(to) != 0 && ok) {
        result = errno;
        ok = false;
    }
    if (ok) {
        const QByteArray native = QFile::encodeName(target);
        ok = replace ? ::rename(temp.constData(), native.constData()) == 0
                     : ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, native.constData(),
                                   RENAME_NOREPLACE) == 0;
        if (!ok) result = errno;
    }
    if (!ok) ::unlink(temp.constData());
    return ok;
}

}  // namespace portlex::platform
