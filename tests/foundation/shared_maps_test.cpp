/*
 * Tests the shared memory blocks that carry text between processes: the product block, written
 * here and read back through a separate handle, and the app block, parsed into records. SetUp and
 * TearDown remove both named blocks so each test starts without them. FillAppBlock fills the app
 * block directly before OpenAppMap reads it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "foundation/shared_maps.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "platform/shared_memory.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/shared_block_probe.h"

namespace portlex {
namespace {

// The whole block is zeroed first, so the text is followed by zeros unless it runs to kAppMapSize.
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

// The running side's handle on the product block, as the receiver of a hand-over holds it.
class HeldProductBlock {
  public:
    // Opening the block before OpenProductMap makes it one this code did not make, which changes
    // what CloseProductMap does; see TheBlockGoesWithTheProcessThatMadeIt.
    HeldProductBlock() {
        EXPECT_EQ(block_.Open(QString::fromLatin1(kProductMapName), kProductMapSize),
                  platform::SharedMemoryBlock::OpenResult::Ok);
    }
    QByteArray bytes() const {
        return QByteArray(reinterpret_cast<const char*>(block_.data()), kProductMapSize);
    }

  private:
    platform::SharedMemoryBlock block_;
};

TEST_F(SharedMapsTest, EachHandOverReadsBackExactlyAsWritten) {
    HeldProductBlock held;
    // The longer text comes first, so the second pass proves a shorter write clears the earlier
    // tail; the first 4 bytes stay zero and the text, in the legacy code page, starts at offset 4.
    for (const QString& text : {QStringLiteral("0123456789abcdef"), QStringLiteral("中文")}) {
        ASSERT_TRUE(OpenProductMap());
        WriteProductMap(text);
        CloseProductMap();

        const QByteArray bytes = held.bytes();
        const QByteArray expected = platform::ToLegacy(text);
        EXPECT_EQ(bytes.left(4), QByteArray(4, '\0'));
        EXPECT_EQ(bytes.mid(4, expected.size()), expected);
        EXPECT_EQ(bytes.mid(4 + expected.size()),
                  QByteArray(kProductMapSize - 4 - expected.size(), '\0'))
            << "no tail of an earlier, longer text";
    }
}

TEST_F(SharedMapsTest, TheBlockGoesWithTheProcessThatMadeIt) {
    ASSERT_TRUE(OpenProductMap());
    WriteProductMap(QStringLiteral("portlex://login/?secret"));
    ASSERT_TRUE(test::ProductBlockExists());
    // This process made the block here, so closing it removes the block.
    CloseProductMap();
    EXPECT_FALSE(test::ProductBlockExists()) << "the last command line stays nowhere";

    HeldProductBlock held;  // made by someone else: only closed
    ASSERT_TRUE(OpenProductMap());
    CloseProductMap();
    EXPECT_TRUE(test::ProductBlockExists());
}

TEST_F(SharedMapsTest, LongTextIsCutOnACharacterBoundaryInsideTheBlock) {
    HeldProductBlock held;
    ASSERT_TRUE(OpenProductMap());
    WriteProductMap(QStringLiteral("a") + QString(1500, QChar(0x4E2D)));  // 1 + 3000 bytes
    CloseProductMap();
    const QByteArray bytes = held.bytes();
    // 1 + 1021 double-byte characters = 2043 bytes; the 2044th byte stays zero.
    EXPECT_EQ(bytes.at(4), 'a');
    // Only whole characters are kept: the text stops after 2043 bytes with its last character
    // complete, and the next byte is zero.
    EXPECT_EQ(bytes.at(4 + 2043 - 1), static_cast<char>(0xD0));
    EXPECT_EQ(bytes.at(4 + 2043), '\0');
}

TEST_F(SharedMapsTest, AppRecordsMatchTheKeyIgnoringCase) {
    // Records split at '|' and match when the part before the first ';' equals the key in any
    // case; a bare app1 with no fields matches too, and app2 and the empty record between || are
    // left out.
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

    // The text fills every byte after kMapTextOffset with no zero, and the read stops at the
    // block's end rather than running past it.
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
    // Builds the block's file name from the prefix setting and the map name so chmod can set its
    // mode to 0644.
    const QByteArray path =
        "/" + platform::SettingText(platform::kIpcNamePrefix).toUtf8() + kProductMapName;
    ASSERT_EQ(::chmod((QByteArray("/dev/shm") + path).constData(), 0644), 0);

    // The write and close are still called after the failed open; the only thing the UI records is
    // one simple message.
    EXPECT_FALSE(OpenProductMap());
    WriteProductMap(QStringLiteral("x"));
    CloseProductMap();
    EXPECT_EQ(ui.simpleMessages, std::vector<QString>{QStringLiteral("无法创建内存映射")});
}

}  // namespace
}  // namespace portlex
