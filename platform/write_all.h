#pragma once

#include <QByteArrayView>

namespace portlex::platform {

// Writes every byte to `fd`, going on after short writes and interruptions. 0 when all were
// written, else the error number (EIO when the file takes no more bytes).
int WriteAll(int fd, const char* data, qint64 size);
int WriteAll(int fd, QByteArrayView bytes);

}  // namespace portlex::platform
