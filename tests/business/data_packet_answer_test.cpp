#include <gtest/gtest.h>

#include "business/data_packet_answer.h"
#include "business/object_budget.h"
#include "foundation/data_packet.h"
#include "foundation/error.h"
#include "tests/common/data_packets.h"
#include "tests/common/test_environment.h"

// Data packets loaded within the object budget: their rewritten text, document and rows are
// charged before they are built, so a packet of Chinese text, which takes many times its size
// once rewritten and read, loads within the budget or is refused with the budget's error.
namespace portlex {
namespace {

class DataPacketAnswerTest : public ::testing::Test {
  protected:
    ~DataPacketAnswerTest() override { test::WriteSettings({}); }

    static bool RefusedByBudget(const QByteArray& packet, TDataPacketTable& table) {
        try {
            LoadDataPacketAnswer(packet, table);
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(QLatin1String(kMaxAnswerObjectBytes.key)))
                << error.text().toStdString();
            return true;
        }
        return false;
    }
};

// Packets of 32 and 64 MB, in one value and over many rows, take more than a budget of
// 32 MiB: each is refused before its rewritten text is built, and the table stays as it was.
TEST_F(DataPacketAnswerTest, PacketPastTheBudgetIsRefused) {
    test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=33554432")});
    TDataPacketTable table;
    LoadDataPacketAnswer(test::ChineseTextPacket(100 * 1024, true), table);
    const qsizetype rows = table.RowCount();
    ASSERT_GT(rows, 300);
    for (const qint64 megabytes : {32, 64}) {
        for (const bool manyRows : {false, true}) {
            SCOPED_TRACE(
                QStringLiteral("%1 MB, %2")
                    .arg(megabytes)
                    .arg(manyRows ? QStringLiteral("many rows") : QStringLiteral("one value"))
                    .toStdString());
            EXPECT_TRUE(RefusedByBudget(test::ChineseTextPacket(megabytes << 20, manyRows), table));
            EXPECT_EQ(table.RowCount(), rows);
        }
    }
}

// The default budget holds 32 MB of Chinese text, over many rows or in one value: it loads,
// whole (a value longer than libxml2's usual bound on a text included).
TEST_F(DataPacketAnswerTest, LargePacketWithinTheBudgetLoads) {
    const qint64 bytes = qint64(32) << 20;
    const QString characters = QStringLiteral("中文图纸资料说明");
    {
        TDataPacketTable table;
        LoadDataPacketAnswer(test::ChineseTextPacket(bytes, true), table);
        ASSERT_EQ(table.RowCount(), test::ChineseTextPacketRows(bytes));
        EXPECT_EQ(table.Value(table.RowCount() - 1, QStringLiteral("NOTE")),
                  characters.repeated(12));
    }
    TDataPacketTable table;
    LoadDataPacketAnswer(test::ChineseTextPacket(bytes, false), table);
    ASSERT_EQ(table.RowCount(), 1);
    const QString value = table.Value(0, QStringLiteral("NOTE"));
    EXPECT_EQ(value.size(), bytes / 24 * 8);
    EXPECT_TRUE(value.endsWith(characters));
}

}  // namespace
}  // namespace portlex
