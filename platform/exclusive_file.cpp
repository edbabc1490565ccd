#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>

namespace portlex::platform {

int WriteNewFile(const QString& path, const QByteArray& content, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    int failure = 0;
    for (qsizetype done = 0; failure == 0 && done < content.size();) {
        const ssize_t written =
            ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            failure = written < 0 ? errno : EIO;
        else
            done += written;
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) ::unlink(native.constData());
    return failure;
}

}  // namespace portlex::platform
