/*
 * Opens the named shared memory block once, in the constructor, and turns each failed open result
 * into its own message box; the block is a member, so it stays open as long as the object lives.
 */
#include "updater/updater_map.h"

#include "update/app_message_box.h"

namespace portlex::updater {

UpdaterMap::UpdaterMap() {
    using Result = platform::SharedMemoryBlock::OpenResult;
    switch (block_.Open(QLatin1String(kUpdaterMapName), kUpdaterMapSize)) {
        case Result::Ok:
            break;
        case Result::CannotCreate:
            AppMessageBox(QStringLiteral("无法创建内存映射"), 1, 1);
            break;
        case Result::CannotMap:
            AppMessageBox(QStringLiteral("无法查看内存映射"), 1, 1);
            break;
    }
}

}  // namespace portlex::updater
