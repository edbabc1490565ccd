/*
 * Writes a file that this call alone creates, removing it again when the write or the close fails.
 */
#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>

#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace portlex::platform {

int WriteNewFile(const QString& path, const QByteArray& content, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    UniqueFd fd(
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) return errno;
    int failure = WriteAll(fd.get(), content);
    // A close failure is reported only when the write itself succeeded, so the first failure is
    // kept.
    if (!fd.Close() && failure == 0) failure = errno;
    if (failure != 0) ::unlink(native.constData());
    return failure;
}

}  // namespace portlex::platform
