#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>

#include "foundation/shared_maps.h"
#include "platform/settings.h"

namespace portlex::test {

// True while the product's shared block ("Quorin_MapName") exists.
inline bool ProductBlockExists() {
    const QByteArray object =
        "/" + platform::SettingText(platform::kIpcNamePrefix).toUtf8() + kProductMapName;
    const int fd = ::shm_open(object.constData(), O_RDONLY, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace portlex::test
