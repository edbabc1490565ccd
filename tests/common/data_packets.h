#pragma once

#include <QByteArray>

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

}  // namespace portlex::test
