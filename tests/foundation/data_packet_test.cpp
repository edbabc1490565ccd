#include <gtest/gtest.h>

#include <malloc.h>

#include "foundation/data_packet.h"
#include "foundation/error.h"
#include "foundation/xml_prescan.h"
#include "tests/common/data_packets.h"

namespace portlex {
namespace {

// A packet as the server sends it (UTF-8); a field named "width" shows that widths inside
// the rows stay as they are.
const QByteArray kPacket =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"NAME\" fieldtype=\"string\" width=\"20\"/>"
    "<FIELD attrname=\"width\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"NOTE\" fieldtype=\"string\" width=\"7\"/>"
    "</FIELDS></METADATA><ROWDATA>"
    "<ROW NAME=\"\xE4\xB8\xAD\xF0\x9F\x98\x80\" width=\"20\"/>"
    "<ROW NAME=\"plain\" width=\"3\" NOTE=\"n\"/>"
    "</ROWDATA></DATAPACKET>";

TEST(DataPacketTest, RewriteDoublesWidthsWidensStringsAndEscapes) {
    EXPECT_EQ(RewriteDataPacket(kPacket),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                         "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                         "<FIELD attrname=\"NAME\" fieldtype=\"string.uni\" width=\"40\"/>"
                         "<FIELD attrname=\"width\" fieldtype=\"i4\"/>"
                         "<FIELD attrname=\"NOTE\" fieldtype=\"string.uni\" width=\"14\"/>"
                         "</FIELDS></METADATA><ROWDATA>"
                         "<ROW NAME=\"&#20013;&#128512;\" width=\"20\"/>"
                         "<ROW NAME=\"plain\" width=\"3\" NOTE=\"n\"/>"
                         "</ROWDATA></DATAPACKET>"));

    // Without "<ROWDATA>" everything counts as rows: nothing is doubled or widened.
    EXPECT_EQ(RewriteDataPacket("<F fieldtype=\"string\" width=\"5\" v=\"\xC3\xA9\"/>"),
              QByteArray("<F fieldtype=\"string\" width=\"5\" v=\"&#233;\"/>"));

    // Bytes read as UTF-8: one that is no part of a character stands for U+FFFD; a byte-order
    // mark is dropped where the packet begins with it and kept as a character elsewhere.
    EXPECT_EQ(RewriteDataPacket("\xEF\xBB\xBF<F v=\"\xE4\xB8x\x80\xEF\xBB\xBF\"/>"),
              QByteArray("<F v=\"&#65533;&#65533;x&#65533;&#65279;\"/>"));
}

TEST(DataPacketTest, WidthThatIsNoNumberRaises) {
    for (const QByteArray& head :
         {QByteArray("<F width=\"wide\"/>"), QByteArray("<F width=\"12"),
          // Doubling these would overflow.
          QByteArray("<F width=\"9223372036854775807\"/>"), QByteArray("<F width=\"1073741824\"/>"),
          QByteArray("<F width=\"-9223372036854775808\"/>")}) {
        EXPECT_THROW(RewriteDataPacket(head + "<ROWDATA></ROWDATA>"), Error) << head.constData();
    }
}

TEST(DataPacketTest, LoadsFieldsAndRowsIntoTheTable) {
    TDataPacketTable table;
    LoadDataPacket(kPacket, table);
    ASSERT_EQ(table.Fields().size(), 3);
    EXPECT_EQ(table.Fields()[0].name, QStringLiteral("NAME"));
    EXPECT_EQ(table.Fields()[0].fieldType, QStringLiteral("string.uni"));
    EXPECT_EQ(table.Fields()[0].width, 40);
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.Value(0, QStringLiteral("NAME")), QStringLiteral("中😀"));
    EXPECT_EQ(table.Value(0, QStringLiteral("width")), QStringLiteral("20"));
    EXPECT_TRUE(table.Value(0, QStringLiteral("NOTE")).isNull());
    EXPECT_EQ(table.Value(1, QStringLiteral("NOTE")), QStringLiteral("n"));

    // A failed load leaves the table as it was.
    for (const QByteArray& bad : {QByteArray("<DATAPACKET><ROWDATA>"), QByteArray("<OTHER/>")}) {
        EXPECT_THROW(LoadDataPacket(bad, table), Error) << bad.constData();
        EXPECT_EQ(table.RowCount(), 2);
    }
}

// The rewritten packet is read as the UTF-8 it is, whatever its first bytes look like: a
// packet in UTF-16 without a byte-order mark is no packet (it holds NUL characters), never
// loaded as other text than was charged.
TEST(DataPacketTest, Utf16PacketWithoutByteOrderMarkIsRefused) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        TDataPacketTable table;
        LoadDataPacket(kPacket, table);
        EXPECT_THROW(LoadDataPacket(test::Utf16Packet(100, bigEndian), table), Error);
        EXPECT_EQ(table.RowCount(), 2);
        EXPECT_EQ(table.Value(0, QStringLiteral("NAME")), QStringLiteral("中😀"));
    }
}

// Nesting is bounded at 256 levels, also where a long value lifts libxml2's other bounds:
// deeper packets, of plain elements or of elements that each carry an attribute in a
// namespace the root declares (which libxml2 takes time quadratic in their depth for), are
// refused.
TEST(DataPacketTest, DeepPacketIsRefused) {
    const auto nested = [](int levels, const QByteArray& open, const QByteArray& close) {
        return "<DATAPACKET xmlns:p=\"urn:p\"><ROWDATA>" + open.repeated(levels - 2) +
               close.repeated(levels - 2) + "</ROWDATA></DATAPACKET>";
    };
    const QByteArray row = "<ROW>";
    const QByteArray rowEnd = "</ROW>";
    const QByteArray spaced = "<ROW p:V=\"1\">";
    TDataPacketTable table;
    LoadDataPacket(nested(256, spaced, rowEnd), table);
    EXPECT_EQ(table.RowCount(), 1);
    for (const QByteArray& packet :
         {nested(257, row, rowEnd), nested(257, spaced, rowEnd), nested(100000, spaced, rowEnd)}) {
        SCOPED_TRACE(packet.size());
        try {
            LoadDataPacket(packet, table);
            ADD_FAILURE() << "loaded";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(QLatin1String("deeper than 256 levels")))
                << error.text().toStdString();
        }
        EXPECT_EQ(table.RowCount(), 1);
    }
}

// An element with more attributes than a dataset has columns is refused before it is read
// (libxml2 takes time quadratic in their count), with an error that says why.
TEST(DataPacketTest, ElementOfTooManyAttributesIsRefused) {
    for (const qint64 count : {kMaxXmlAttributes + 1, qint64(40000)}) {
        QByteArray row = "<ROW";
        for (qint64 i = 0; i < count; ++i) row += " F" + QByteArray::number(i) + "=\"1\"";
        const QByteArray packet = "<DATAPACKET><ROWDATA>" + row + "/></ROWDATA></DATAPACKET>";
        TDataPacketTable table;
        try {
            LoadDataPacket(packet, table);
            ADD_FAILURE() << count << " attributes loaded";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(
                QStringLiteral("more than %1 attributes").arg(kMaxXmlAttributes)))
                << error.text().toStdString();
        }
    }
}

// A packet of nothing (or of nothing but a byte-order mark and blanks) is refused as empty.
TEST(DataPacketTest, EmptyPacketIsRefusedAsEmpty) {
    for (const QByteArray& packet :
         {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray(" \r\n")}) {
        SCOPED_TRACE(packet.toHex().toStdString());
        TDataPacketTable table;
        LoadDataPacket(kPacket, table);
        try {
            LoadDataPacket(packet, table);
            ADD_FAILURE() << "loaded";
        } catch (const Error& error) {
            EXPECT_EQ(error.text(), QStringLiteral("The data packet is empty"));
        }
        EXPECT_EQ(table.RowCount(), 2);
    }
}

// Bytes the program holds from the heap.
qint64 HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// With a charge, the rewritten text is charged before it is built, and what reading it takes
// before it is read: a refusal at either leaves the table as it was, and the rows a load
// keeps take no more than was charged.
TEST(DataPacketTest, LoadChargesBeforeBuilding) {
    const QByteArray packet =
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"string\" "
        "width=\"40\"/></FIELDS></METADATA><ROWDATA>" +
        QByteArray("<ROW N=\"\xE4\xB8\xAD\xE6\x96\x87\xE5\x9B\xBE\xE7\xBA\xB8\"/>")
            .repeated(100000) +
        "</ROWDATA></DATAPACKET>";
    const qint64 rewritten = RewriteDataPacket(packet).size();
    TDataPacketTable table;
    LoadDataPacket(kPacket, table);
    for (const int refusedAt : {1, 2}) {
        SCOPED_TRACE(refusedAt);
        const qint64 before = HeapInUse();
        QList<qint64> charges;
        QList<qint64> built;  // the heap's growth when each charge came
        EXPECT_THROW(LoadDataPacket(packet, table,
                                    [&](qint64 bytes) {
                                        charges << bytes;
                                        built << HeapInUse() - before;
                                        if (charges.size() == refusedAt) {
                                            throw Error(QStringLiteral("refused"));
                                        }
                                    }),
                     Error);
        ASSERT_EQ(charges.size(), refusedAt);
        EXPECT_GE(charges[0], rewritten);
        EXPECT_LT(built[0], rewritten / 10);
        if (refusedAt == 2) {
            EXPECT_LT(built[1], charges[0] + rewritten / 10);
        }
        EXPECT_EQ(table.RowCount(), 2);
    }
    const qint64 before = HeapInUse();
    qint64 charged = 0;
    LoadDataPacket(packet, table, [&charged](qint64 bytes) { charged += bytes; });
    ASSERT_EQ(table.RowCount(), 100000);
    EXPECT_EQ(table.Value(99999, QStringLiteral("N")), QStringLiteral("中文图纸"));
    EXPECT_LE(HeapInUse() - before, charged);
}

// A small packet of many fields and many rows that give no values: the table's memory follows
// the packet's size, not fields times rows.
TEST(DataPacketTest, SparsePacketTakesMemoryByItsSize) {
    constexpr int kFields = 5000;
    constexpr int kRows = 18000;
    QByteArray packet = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (int i = 0; i < kFields; ++i) {
        packet += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    }
    packet += "</FIELDS></METADATA><ROWDATA>";
    for (int i = 0; i < kRows - 2; ++i) packet += "<ROW/>";
    packet += "<ROW F7=\"7\" F3=\"3\" x=\"not a field\"/><ROW F4999=\"last\" F0=\"\"/>";
    packet += "</ROWDATA></DATAPACKET>";
    ASSERT_LT(packet.size(), 400 * 1024);

    const qint64 before = HeapInUse();
    TDataPacketTable table;
    LoadDataPacket(packet, table);
    const qint64 held = HeapInUse() - before;
    EXPECT_LT(held, 16 * packet.size()) << held;

    ASSERT_EQ(table.Fields().size(), kFields);
    ASSERT_EQ(table.RowCount(), kRows);
    EXPECT_TRUE(table.Value(0, QStringLiteral("F0")).isNull());
    EXPECT_EQ(table.Value(kRows - 2, QStringLiteral("F3")), QStringLiteral("3"));
    EXPECT_EQ(table.Value(kRows - 2, QStringLiteral("F7")), QStringLiteral("7"));
    EXPECT_TRUE(table.Value(kRows - 2, QStringLiteral("F4")).isNull());
    EXPECT_TRUE(table.Value(kRows - 2, QStringLiteral("x")).isNull());
    EXPECT_EQ(table.Value(kRows - 1, QStringLiteral("F4999")), QStringLiteral("last"));
    // An empty value is given, not missing.
    EXPECT_FALSE(table.Value(kRows - 1, QStringLiteral("F0")).isNull());
    EXPECT_EQ(table.Value(kRows - 1, QStringLiteral("F0")), QString());
}

// Rows keep only what they give: values are found by field whatever the attribute order, a
// name shared by two fields reads as the first, and of two attributes with one local name
// (differing by prefix) the first counts.
TEST(DataPacketTest, RowsGiveValuesInAnyOrder) {
    const QByteArray packet =
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\"/><FIELD attrname=\"B\"/>"
        "<FIELD attrname=\"A\"/><FIELD attrname=\"C\"/></FIELDS></METADATA><ROWDATA>"
        "<ROW C=\"c\" X=\"x\" A=\"a\"/><ROW/>"
        "<ROW xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" p:B=\"first\" q:B=\"second\" B=\"\"/>"
        "</ROWDATA></DATAPACKET>";
    TDataPacketTable table;
    LoadDataPacket(packet, table);
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.Value(0, QStringLiteral("A")), QStringLiteral("a"));
    EXPECT_EQ(table.Value(0, QStringLiteral("C")), QStringLiteral("c"));
    EXPECT_TRUE(table.Value(0, QStringLiteral("B")).isNull());
    EXPECT_TRUE(table.Value(0, QStringLiteral("X")).isNull());
    for (const char* field : {"A", "B", "C"})
        EXPECT_TRUE(table.Value(1, QLatin1String(field)).isNull()) << field;
    EXPECT_EQ(table.Value(2, QStringLiteral("B")), QStringLiteral("first"));
    EXPECT_TRUE(table.Value(2, QStringLiteral("A")).isNull());
}

// Entities declared in a document type would expand when the rows are read; a packet that
// declares any is refused before its declarations are read.
TEST(DataPacketTest, DocumentTypeIsRefused) {
    QByteArray laughs = "<!DOCTYPE DATAPACKET [<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 12; ++i) {
        laughs += QByteArray("<!ENTITY a") + QByteArray::number(i) + " \"" +
                  QByteArray("&a").append(QByteArray::number(i - 1)).append(';').repeated(10) +
                  "\">";
    }
    laughs +=
        "]><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"V\" fieldtype=\"string\" "
        "width=\"4\"/></FIELDS></METADATA><ROWDATA><ROW V=\"&a11;\"/></ROWDATA></DATAPACKET>";
    const QByteArray small =
        "<!DOCTYPE DATAPACKET [<!ENTITY e \"x\">]><DATAPACKET><METADATA><FIELDS><FIELD "
        "attrname=\"V\"/></FIELDS></METADATA><ROWDATA><ROW V=\"&e;\"/></ROWDATA></DATAPACKET>";
    for (const QByteArray& packet : {small, laughs}) {
        TDataPacketTable table;
        EXPECT_THROW(LoadDataPacket(packet, table), Error);
        EXPECT_EQ(table.RowCount(), 0);
    }
}

}  // namespace
}  // namespace portlex
