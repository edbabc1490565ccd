#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "foundation/shared_maps.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "platform/shared_memory.h"
#include "tests/common/fake_message_box_ui.h"

namespace portlex {
namespace {

// Reads a block through a second handle, as another process would.
QByteArray BlockBytes(const char* name, int size) {
    platform::SharedMemoryBlock block;
    if (block.Open(QString::fromLatin1(name), static_cast<std::size_t>(size)) !=
        platform::SharedMemoryBlock::OpenResult::Ok)
        return {};
    return QByteArray(reinterpret_cast<const char*>(block.data()), size);
}

void FillAppBlock(const QByteArray& text) {
    platform::SharedMemoryBlock block;
    ASSERT_EQ(block.Open(QString::fromLatin1(kAppMapName), kAppMapSize),
              platform::SharedMemoryBlock::OpenResult::Ok);
    std::memset(block.data(), 0, kAppMapSize);
    std::memcpy(block.data() + kMapTextOffset, text.constData(), text.size());
}

class SharedMapsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SharedMemoryBlock::Remove(QString::fromLatin1(kProductMapName));
        platform::SharedMemoryBlock::Remove(QString::fromLatin1(kAppMapName));
    }
    void TearDown() override { SetUp(); }
};

TEST_F(SharedMapsTest, ProductTextAtOffsetFourWithoutTerminator) {
    ASSERT_TRUE(OpenProductMap());
    WriteProductMap(QStringLiteral("0123456789abcdef"));
    WriteProductMap(QStringLiteral("中文"));
    CloseProductMap();

    const QByteArray bytes = BlockBytes(kProductMapName, kProductMapSize);
    ASSERT_EQ(bytes.size(), kProductMapSize);
    EXPECT_EQ(bytes.left(4), QByteArray(4, '\0'));
    // The shorter second text leaves the tail of the first behind it.
    EXPECT_EQ(bytes.mid(4, 16), platform::ToLegacy(QStringLiteral("中文")) + "456789abcdef");
    EXPECT_EQ(bytes.mid(20), QByteArray(kProductMapSize - 20, '\0'));
}

TEST_F(SharedMapsTest, LongTextIsCutOnACharacterBoundaryInsideTheBlock) {
    ASSERT_TRUE(OpenProductMap());
    WriteProductMap(QStringLiteral("a") + QString(1500, QChar(0x4E2D)));  // 1 + 3000 bytes
    CloseProductMap();
    const QByteArray bytes = BlockBytes(kProductMapName, kProductMapSize);
    // 1 + 1021 double-byte characters = 2043 bytes; the 2044th byte stays zero.
    EXPECT_EQ(bytes.at(4), 'a');
    EXPECT_EQ(bytes.at(4 + 2043 - 1), static_cast<char>(0xD0));
    EXPECT_EQ(bytes.at(4 + 2043), '\0');
}

TEST_F(SharedMapsTest, AppRecordsMatchTheKeyIgnoringCase) {
    FillAppBlock("APP1;u1;1234|app2;u1;5678|app1;u2;99||app1");
    ASSERT_TRUE(OpenAppMap());
    EXPECT_EQ(ReadAppMapRecords(QStringLiteral("app1")),
              (QStringList{QStringLiteral("APP1;u1;1234"), QStringLiteral("app1;u2;99"),
                           QStringLiteral("app1")}));
    EXPECT_TRUE(ReadAppMapRecords(QStringLiteral("app3")).isEmpty());
    CloseAppMap();
}

TEST_F(SharedMapsTest, EmptyAndFullAppBlocks) {
    ASSERT_TRUE(OpenAppMap());
    EXPECT_TRUE(ReadAppMapRecords(QStringLiteral("x")).isEmpty());
    CloseAppMap();

    FillAppBlock(QByteArray(kAppMapSize - kMapTextOffset, 'k'));
    ASSERT_TRUE(OpenAppMap());
    EXPECT_EQ(ReadAppMap().size(), kAppMapSize - kMapTextOffset) << "no terminator, no overread";
    CloseAppMap();
}

TEST_F(SharedMapsTest, FailedOpenIsReportedAndNothingIsWritten) {
    test::FakeMessageBoxUi ui;
    // A block that others may write is not trusted.
    {
        platform::SharedMemoryBlock foreign;
        ASSERT_EQ(foreign.Open(QString::fromLatin1(kProductMapName), kProductMapSize),
                  platform::SharedMemoryBlock::OpenResult::Ok);
    }
    const QByteArray path =
        "/" + platform::SettingText(platform::kIpcNamePrefix).toUtf8() + kProductMapName;
    ASSERT_EQ(::chmod((QByteArray("/dev/shm") + path).constData(), 0644), 0);

    EXPECT_FALSE(OpenProductMap());
    WriteProductMap(QStringLiteral("x"));
    CloseProductMap();
    EXPECT_EQ(ui.simpleMessages, std::vector<QString>{QStringLiteral("无法创建内存映射")});
}

}  // namespace
}  // namespace portlex
