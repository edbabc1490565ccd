/*
 * Checks that an UpdaterMap creates its shared-memory block at the full map size, and that a later
 * map refuses a block whose mode lets every user in and reports it in one message box.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/settings.h"
#include "platform/shared_memory.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "updater/updater_map.h"

namespace portlex::updater {
namespace {

// The POSIX shared-memory name of the block: a slash, then the settings prefix and the map name,
// in UTF-8.
QByteArray ObjectName() {
    return "/" + (platform::SettingText(platform::kIpcNamePrefix) + QLatin1String(kUpdaterMapName))
                     .toUtf8();
}

TEST(UpdaterMap, MadeAtStartAndABlockOpenToOthersIsReportedNotUsed) {
    test::FakeMessageBoxUi boxes;
    platform::SharedMemoryBlock::Remove(QLatin1String(kUpdaterMapName));
    {
        const UpdaterMap map;
        EXPECT_TRUE(map.isOpen());
        struct stat info {};
        const int fd = ::shm_open(ObjectName().constData(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(info.st_size, kUpdaterMapSize);
        // Another program leaves the block open to everyone.
        ::fchmod(fd, 0666);
        ::close(fd);
    }
    EXPECT_TRUE(boxes.shown.empty());

    // The block outlives the first map, so this map meets the 0666 mode. It stays closed and shows
    // exactly one box.
    const UpdaterMap refused;
    EXPECT_FALSE(refused.isOpen());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("无法创建内存映射"));
    // Removes the block so that later runs start without it.
    platform::SharedMemoryBlock::Remove(QLatin1String(kUpdaterMapName));
}

}  // namespace
}  // namespace portlex::updater
