/*
 * Loops over write() until every byte is out, retrying on EINTR. A write that takes no bytes
 * returns EIO instead of looping. A size of 0 or less returns 0 at once.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace portlex::platform {

int WriteAll(int fd, const char* data, qint64 size) {
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

int WriteAll(int fd, QByteArrayView bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

}  // namespace portlex::platform
