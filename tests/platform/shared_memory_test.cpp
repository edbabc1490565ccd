/*
 * Tests named shared memory blocks against the POSIX objects behind them. ObjectPath builds the
 * name that shm_open sees from the configured prefix, so the tests can inspect the object
 * directly. A new block is zero filled, has mode 0600 and keeps its content after its handle is
 * gone, until Remove unlinks it. An existing object open to others is refused rather than used.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/settings.h"
#include "platform/shared_memory.h"

namespace portlex::platform {
namespace {

QByteArray ObjectPath(const QString& name) {
    return "/" + (SettingText(kIpcNamePrefix) + name).toUtf8();
}

TEST(SharedMemoryTest, NewBlockIsPrivateAndZeroFilledAndOutlivesTheHandle) {
    const QString name = QStringLiteral("shm_new");
    // Removing first keeps a block left by an earlier run from giving Open old content.
    SharedMemoryBlock::Remove(name);
    {
        SharedMemoryBlock block;
        ASSERT_EQ(block.Open(name, 64), SharedMemoryBlock::OpenResult::Ok);
        for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(block.data()[i], 0);
        block.data()[10] = 42;
    }
    const int fd = ::shm_open(ObjectPath(name).constData(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::close(fd);

    SharedMemoryBlock again;
    ASSERT_EQ(again.Open(name, 64), SharedMemoryBlock::OpenResult::Ok);
    // The byte written through the first handle, 42, is still there.
    EXPECT_EQ(again.data()[10], 42);
    again.Close();
    SharedMemoryBlock::Remove(name);
}

TEST(SharedMemoryTest, BlockOpenToOthersIsRefused) {
    const QString name = QStringLiteral("shm_shared");
    SharedMemoryBlock::Remove(name);
    const int fd = ::shm_open(ObjectPath(name).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // fchmod sets 0666 exactly, not reduced by the umask, so the object is readable and writable
    // by everyone.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    SharedMemoryBlock block;
    // Open answers CannotCreate and the block stays closed.
    EXPECT_EQ(block.Open(name, 16), SharedMemoryBlock::OpenResult::CannotCreate);
    EXPECT_FALSE(block.isOpen());
    SharedMemoryBlock::Remove(name);
}

}  // namespace
}  // namespace portlex::platform
