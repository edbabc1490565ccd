#include "platform/desktop_opener.h"

#include "platform/spawn.h"

#include <cerrno>

namespace portlex::platform {

pid_t OpenWithDesktop(const QString& target, int* error) {
    // The opener would read such a text as one of its options.
    if (target.isEmpty() || target.startsWith(u'-')) {
        if (error != nullptr) *error = EINVAL;
        return 0;
    }
    return SpawnProgram(SettingText(kDesktopOpener), {target}, {}, error);
}

}  // namespace portlex::platform
