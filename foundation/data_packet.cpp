#include "foundation/data_packet.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QHash>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "foundation/error.h"
#include "foundation/heap_block.h"
#include "foundation/xml_prescan.h"
#include "foundation/xml_reading.h"

namespace portlex {
namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// The text of a libxml2 string, never null ("" for an empty one).
QString NonNullText(const xmlChar* value) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    return text.isNull() ? QStringLiteral("") : text;
}

// The attribute's value; a null QString when the element does not have it.
QString Attribute(xmlNode* node, const char* name) {
    const std::unique_ptr<xmlChar, XmlCharFree> value(
        xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!value) return {};
    return NonNullText(value.get());
}

// An attribute's value ("" for an empty one).
QString AttributeValue(xmlAttr* attr) {
    const std::unique_ptr<xmlChar, XmlCharFree> value(
        xmlNodeListGetString(attr->doc, attr->children, 1));
    return value ? NonNullText(value.get()) : QStringLiteral("");
}

bool IsElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

xmlNode* Child(xmlNode* parent, const char* name) {
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (IsElement(child, name)) return child;
    }
    return nullptr;
}

constexpr QByteArrayView kWidth = " width=\"";
constexpr QByteArrayView kStringType = "fieldtype=\"string\"";
constexpr QByteArrayView kUnicodeStringType = "fieldtype=\"string.uni\"";
constexpr QByteArrayView kRowData = "<ROWDATA>";
// Dropped where the packet begins with it, a character anywhere else.
constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

// The doubled width written in place of the number that begins at `at` in `head` (up to the
// next quotation mark); `after` is where the head goes on after that mark. Raises Error for a
// width that is not a number.
QByteArray DoubledWidth(QByteArrayView head, qsizetype at, qsizetype& after) {
    const qsizetype end = head.indexOf('"', at);
    const QByteArrayView number = end >= 0 ? head.sliced(at, end - at) : head.sliced(at);
    bool ok = false;
    const qint64 width = number.toLongLong(&ok);
    // Checked before doubling, which could overflow.
    if (end < 0 || !ok || width > std::numeric_limits<int>::max() / 2 ||
        width < std::numeric_limits<int>::min() / 2) {
        throw Error(
            QStringLiteral("'%1' is not a valid width in the data packet")
                .arg(QString::fromUtf8(number.first(std::min<qsizetype>(40, number.size())))));
    }
    after = end + 1;
    return QByteArray::number(width * 2);
}

// Non-ASCII bytes are decoded this many at a time (a few more, so as not to cut a character).
constexpr qsizetype kDecodeChunk = 64 * 1024;

bool IsContinuationByte(char c) { return (uchar(c) & 0xC0) == 0x80; }

// Feeds `bytes`, decoded as UTF-8 (a byte that is no part of a character stands for U+FFFD),
// to the sink: runs of ASCII as they are, every other character as its code point.
template <class Sink>
void DecodeInto(QByteArrayView bytes, Sink& sink) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const char* ascii = at;
        while (ascii < end && uchar(*ascii) < 0x80) ++ascii;
        if (ascii > at) sink.Ascii(QByteArrayView(at, ascii - at));
        // The bytes up to the next ASCII one, in chunks that end where no character can be
        // cut: before a byte that begins one, or three continuation bytes on.
        const char* const runEnd = std::find_if(ascii, end, [](char c) { return uchar(c) < 0x80; });
        for (const char* chunk = ascii; chunk < runEnd;) {
            const char* cut = std::min(runEnd, chunk + kDecodeChunk);
            for (int i = 0; i < 3 && cut < runEnd && IsContinuationByte(*cut); ++i) ++cut;
            // A byte-order mark is a character here (QString::fromUtf8 drops one it begins with).
            while (cut - chunk >= 3 && QByteArrayView(chunk, 3) == kByteOrderMark) {
                sink.Code(0xFEFF);
                chunk += 3;
            }
            const QString text = QString::fromUtf8(chunk, cut - chunk);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t unit = text[i].unicode();
                if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                    text[i + 1].isLowSurrogate()) {
                    sink.Code(QChar::surrogateToUcs4(unit, text[++i].unicode()));
                } else {
                    sink.Code(unit);
                }
            }
            chunk = cut;
        }
        at = runEnd;
    }
}

// Feeds the packet, rewritten, to the sink: a byte-order mark it begins with dropped, and
// before "<ROWDATA>" every width doubled and every string field type made "string.uni".
// Raises Error for a width that is not a number.
template <class Sink>
void RewriteInto(QByteArrayView packet, Sink& sink) {
    if (packet.startsWith(kByteOrderMark)) packet = packet.sliced(kByteOrderMark.size());
    const qsizetype rowData = packet.indexOf(kRowData);
    const QByteArrayView head = rowData >= 0 ? packet.first(rowData) : QByteArrayView();
    qsizetype at = 0;
    // The next place of each, looked for again once passed.
    qsizetype width = head.indexOf(kWidth);
    qsizetype type = head.indexOf(kStringType);
    while (at < head.size()) {
        if (width >= 0 && width < at) width = head.indexOf(kWidth, at);
        if (type >= 0 && type < at) type = head.indexOf(kStringType, at);
        const qsizetype next = width < 0 ? type : type < 0 ? width : std::min(width, type);
        if (next < 0) break;
        DecodeInto(head.sliced(at, next - at), sink);
        if (next == width) {
            sink.Ascii(kWidth);
            sink.Ascii(DoubledWidth(head, width + kWidth.size(), at));
            sink.Ascii("\"");
        } else {
            sink.Ascii(kUnicodeStringType);
            at = type + kStringType.size();
        }
    }
    DecodeInto(packet.sliced(std::min(at, head.size())), sink);
}

int DecimalDigits(uint value) {
    int digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// The rewritten packet's length.
struct LengthSink {
    qint64 length = 0;
    void Ascii(QByteArrayView bytes) { length += bytes.size(); }
    void Code(char32_t code) { length += 3 + DecimalDigits(code); }
};

// Writes the rewritten packet, every character outside ASCII as a decimal reference.
struct TextSink {
    char* out;
    void Ascii(QByteArrayView bytes) {
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
        out += bytes.size();
    }
    void Code(char32_t code) {
        *out++ = '&';
        *out++ = '#';
        const int digits = DecimalDigits(code);
        for (uint value = code, i = digits; i > 0; value /= 10) out[--i] = char('0' + value % 10);
        out += digits;
        *out++ = ';';
    }
};

// The rewritten packet, `length` bytes long.
QByteArray Rewritten(QByteArrayView packet, qint64 length) {
    QByteArray text(length, Qt::Uninitialized);
    TextSink sink{text.data()};
    RewriteInto(packet, sink);
    return text;
}

// The rewritten packet's text as its document holds it: references resolved, in bytes of
// UTF-8 and units of UTF-16, and the longest stretch between two quotation marks (the
// largest value).
struct ResolvedText {
    qint64 bytes = 0;
    qint64 units = 0;
    qint64 longestQuoted = 0;
};

int DigitValue(char c, int base) {
    const int value = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : base;
    return value < base ? value : -1;
}

ResolvedText Resolve(QByteArrayView text) {
    ResolvedText resolved;
    qint64 quoted = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        qint64 bytes = 1;
        qint64 units = 1;
        if (c == '&' && i + 1 < text.size() && text[i + 1] == '#') {
            // A character reference: &#N; or &#xN;, at most the code points there are.
            const bool hex = i + 2 < text.size() && text[i + 2] == 'x';
            qsizetype end = i + (hex ? 3 : 2);
            uint code = 0;
            for (; end < text.size() && end < i + 12; ++end) {
                const int digit = DigitValue(text[end], hex ? 16 : 10);
                if (digit < 0) break;
                code = code * (hex ? 16 : 10) + uint(digit);
            }
            if (end < text.size() && text[end] == ';') {
                bytes = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
                units = code < 0x10000 ? 1 : 2;
                i = end;
            }
        }
        if (c == '"' || c == '\'') {
            resolved.longestQuoted = std::max(resolved.longestQuoted, quoted);
            quoted = 0;
        } else {
            quoted += bytes;
        }
        resolved.bytes += bytes;
        resolved.units += units;
    }
    resolved.longestQuoted = std::max(resolved.longestQuoted, quoted);
    return resolved;
}

// The rewritten packet's block: the array's header, its bytes and a terminator.
qint64 TextBytes(qint64 length) { return HeapBlock(16 + length + 1); }

// The most that reading the rewritten packet into the table takes at once beyond the packet's
// own block: its document (a node and a block of text for each node, with the text) and,
// while that is parsed, the buffer of its largest value; or, once the packet is freed, the
// rows (a row's place in the table and its list of values; a value's place in that list,
// twice over as lists grow, and its text) in place of the packet.
qint64 ReadingBytes(QByteArrayView text) {
    const TXmlNodeEstimate nodes = EstimateXmlNodes(text);
    const ResolvedText resolved = Resolve(text);
    const qint64 document =
        nodes.nodes * (HeapBlock(sizeof(xmlNode)) + HeapBlock(1)) + resolved.bytes;
    const qint64 parsing = 2 * resolved.longestQuoted;
    // 48: a text block's header and rounding.
    const qint64 rows =
        nodes.nodes * (2 * qint64(sizeof(QList<int>)) + HeapBlock(16)) +
        nodes.attributes * (4 * qint64(sizeof(std::pair<qsizetype, QString>)) + 48) +
        2 * resolved.units;
    return document + std::max(parsing, rows - TextBytes(text.size()));
}

}  // namespace

qsizetype TDataPacketTable::FieldIndex(const QString& name) const {
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name == name) return i;
    }
    return -1;
}

QString TDataPacketTable::Value(qsizetype row, const QString& fieldName) const {
    const qsizetype field = FieldIndex(fieldName);
    if (row < 0 || row >= rows_.size() || field < 0) return {};
    const Row& values = rows_[row];
    const auto found = std::lower_bound(values.begin(), values.end(), field,
                                        [](const std::pair<qsizetype, QString>& value,
                                           qsizetype index) { return value.first < index; });
    return found != values.end() && found->first == field ? found->second : QString();
}

void TDataPacketTable::Clear() {
    fields_.clear();
    rows_.clear();
}

void TDataPacketTable::LoadFromXml(QByteArray xml) {
    XmlReadFailure failure;
    QString message;
    // In pieces: a packet's values are full of character references. A value may be longer
    // than libxml2's usual bound on a text: what reading it builds was charged before (and a
    // document type, with its entities, is refused before any of it is read).
    const std::unique_ptr<xmlDoc, DocFree> doc(
        ReadOutsideXmlInPieces(xml, failure, message, XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE));
    xml = QByteArray();  // its document holds what the rows need
    if (!doc) throw Error(QStringLiteral("The data packet cannot be read: %1").arg(message));
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !IsElement(root, "DATAPACKET")) {
        throw Error(QStringLiteral("The answer is not a data packet"));
    }

    QList<TDataPacketField> fields;
    for (xmlNode* node = Child(Child(Child(root, "METADATA"), "FIELDS"), "FIELD"); node;
         node = node->next) {
        if (!IsElement(node, "FIELD")) continue;
        TDataPacketField field;
        field.name = Attribute(node, "attrname");
        field.fieldType = Attribute(node, "fieldtype");
        QString width = Attribute(node, "width");
        if (width.isNull()) width = Attribute(node, "WIDTH");
        field.width = width.toInt();
        fields << field;
    }

    // A row's attribute gives the value of the first field of its name.
    QHash<QByteArray, qsizetype> fieldByName;
    for (qsizetype i = fields.size() - 1; i >= 0; --i) fieldByName[fields[i].name.toUtf8()] = i;
    QList<Row> rows;
    for (xmlNode* node = Child(Child(root, "ROWDATA"), "ROW"); node; node = node->next) {
        if (!IsElement(node, "ROW")) continue;
        Row row;
        for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
            const auto field =
                fieldByName.constFind(QByteArray(reinterpret_cast<const char*>(attr->name)));
            if (field == fieldByName.constEnd()) continue;
            row.append({*field, AttributeValue(attr)});
        }
        std::stable_sort(row.begin(), row.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        rows << row;
    }
    fields_ = std::move(fields);
    rows_ = std::move(rows);
}

QByteArray RewriteDataPacket(const QByteArray& packet) {
    LengthSink length;
    RewriteInto(packet, length);
    return Rewritten(packet, length.length);
}

void LoadDataPacket(const QByteArray& answer, TDataPacketTable& table,
                    const TMemoryCharge& charge) {
    QByteArrayView content(answer);
    if (content.startsWith(kByteOrderMark)) content = content.sliced(kByteOrderMark.size());
    if (content.trimmed().isEmpty()) throw Error(QStringLiteral("The data packet is empty"));
    PrescanXml(answer);
    LengthSink length;
    RewriteInto(answer, length);
    if (charge) charge(TextBytes(length.length));
    QByteArray text = Rewritten(answer, length.length);
    if (charge) charge(ReadingBytes(text));
    table.LoadFromXml(std::move(text));
}

}  // namespace portlex
