#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>

// Data packets as the services send them, for tests and benchmarks of their loading.
namespace portlex::test {

// A packet of one string field "NOTE" holding Chinese text (three bytes a character) of about
// `bytes` bytes: in one row's value, or (`manyRows`) in rows of 96 characters each.
inline QByteArray ChineseTextPacket(qint64 bytes, bool manyRows) {
    static const QByteArray kCharacters = "中文图纸资料说明";
    QByteArray packet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA>"
        "<FIELDS><FIELD attrname=\"NOTE\" fieldtype=\"string\" width=\"200\"/></FIELDS>"
        "</METADATA><ROWDATA>";
    const QByteArray row = "<ROW NOTE=\"" + kCharacters.repeated(12) + "\"/>";
    if (manyRows) {
        packet += row.repeated(qsizetype(bytes / row.size()));
    } else {
        packet +=
            "<ROW NOTE=\"" + kCharacters.repeated(qsizetype(bytes / kCharacters.size())) + "\"/>";
    }
    return packet + "</ROWDATA></DATAPACKET>";
}

// The rows ChineseTextPacket makes of that many bytes with `manyRows`.
inline qsizetype ChineseTextPacketRows(qint64 bytes) {
    return qsizetype(bytes / (QByteArray("<ROW NOTE=\"\"/>").size() + 12 * 24));
}

// A packet of one string field "NOTE" whose rows each hold 96 characters U+C0C0, in UTF-16
// (little- or big-endian) without a byte-order mark. Both bytes of such a character are no
// part of a UTF-8 character, so read as UTF-8 each becomes U+FFFD and the rewritten packet
// keeps the text's alignment: read as UTF-16 it is a well-formed packet of other characters.
inline QByteArray Utf16Packet(int rows, bool bigEndian) {
    const QString row = QStringLiteral("<ROW NOTE=\"%1\"/>").arg(QString(96, QChar(0xC0C0)));
    const QString packet =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\">"
            "<METADATA><FIELDS><FIELD attrname=\"NOTE\" fieldtype=\"string\" "
            "width=\"200\"/></FIELDS></METADATA><ROWDATA>") +
        row.repeated(rows) + QStringLiteral("</ROWDATA></DATAPACKET>");
    QByteArray bytes;
    for (const QChar c : packet) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// A packet of `rows` rows of `columns` attributes each ("12345"), named in turn from `names`
// column names (C0, C1, ...), each column declared. Its distinct names are the column names
// it uses and kColumnsPacketOwnNames of its own.
inline constexpr int kColumnsPacketOwnNames = 8;  // DATAPACKET, METADATA, ..., ROWDATA, ROW
inline QByteArray ColumnsPacket(qint64 rows, int columns, int names) {
    const qint64 used = std::min<qint64>(names, rows * columns);
    QByteArray packet = "<DATAPACKET><METADATA><FIELDS>";
    for (qint64 i = 0; i < used; ++i) {
        packet += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    }
    packet += "</FIELDS></METADATA><ROWDATA>";
    qint64 name = 0;
    for (qint64 row = 0; row < rows; ++row) {
        packet += "<ROW";
        for (int column = 0; column < columns; ++column) {
            packet += " C" + QByteArray::number(name) + "=\"12345\"";
            name = (name + 1) % names;
        }
        packet += "/>";
    }
    return packet + "</ROWDATA></DATAPACKET>";
}

// A packet whose ROW elements stand `levels` deep (the root counted), one of them a row.
inline QByteArray NestedPacket(int levels) {
    return "<DATAPACKET><ROWDATA>" + QByteArray("<ROW>").repeated(levels - 2) +
           QByteArray("</ROW>").repeated(levels - 2) + "</ROWDATA></DATAPACKET>";
}

// A packet of one row whose "NOTE" value, a picture as bin.hex, has `bytes` bytes.
inline QByteArray LongValuePacket(qint64 bytes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA>"
           "<FIELDS><FIELD attrname=\"NOTE\" fieldtype=\"bin.hex\"/></FIELDS></METADATA>"
           "<ROWDATA><ROW NOTE=\"" +
           QByteArray("0123456789ABCDEF").repeated(qsizetype(bytes / 16)) +
           "\"/></ROWDATA></DATAPACKET>";
}

}  // namespace portlex::test
