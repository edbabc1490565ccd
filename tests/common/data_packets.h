#pragma once

#include <QByteArray>
#include <QString>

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

}  // namespace portlex::test
