#include "foundation/data_packet.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QHash>

#include <algorithm>
#include <limits>
#include <memory>

#include "foundation/error.h"
#include "foundation/string_buffer.h"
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

QByteArray DoubleWidths(QByteArray head) {
    static constexpr QByteArrayView kWidth = " width=\"";
    qsizetype from = 0;
    for (qsizetype at = head.indexOf(kWidth, from); at >= 0; at = head.indexOf(kWidth, from)) {
        const qsizetype start = at + kWidth.size();
        const qsizetype end = head.indexOf('"', start);
        const QByteArray number = end >= 0 ? head.mid(start, end - start) : head.mid(start);
        bool ok = false;
        const qint64 width = number.toLongLong(&ok);
        // Checked before doubling, which could overflow.
        if (end < 0 || !ok || width > std::numeric_limits<int>::max() / 2 ||
            width < std::numeric_limits<int>::min() / 2) {
            throw Error(QStringLiteral("'%1' is not a valid width in the data packet")
                            .arg(QString::fromUtf8(number.left(40))));
        }
        const QByteArray doubled = QByteArray::number(width * 2);
        head.replace(start, end - start, doubled);
        from = start + doubled.size() + 1;
    }
    return head;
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

void TDataPacketTable::LoadFromXml(const QByteArray& xml) {
    XmlReadFailure failure;
    QString message;
    const std::unique_ptr<xmlDoc, DocFree> doc(ReadOutsideXml(xml, "UTF-8", failure, message));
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

QString RewriteDataPacket(const QByteArray& packet) {
    const qsizetype rowData = packet.indexOf("<ROWDATA>");
    QByteArray head = rowData >= 0 ? packet.left(rowData) : QByteArray();
    const QByteArray tail = rowData >= 0 ? packet.mid(rowData) : packet;
    head = DoubleWidths(head);
    head.replace("fieldtype=\"string\"", "fieldtype=\"string.uni\"");
    const QString text = QString::fromUtf8(head + tail);

    // Runs of ASCII go in whole; every other character becomes one reference.
    TStringBuffer pieces;
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 128) continue;
        if (i > run) pieces << text.mid(run, i - run);
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        }
        pieces << QStringLiteral("&#%1;").arg(static_cast<uint>(code));
        run = i + 1;
    }
    if (run < text.size()) pieces << text.mid(run);
    return pieces.Text();
}

void LoadDataPacket(const QByteArray& answer, TDataPacketTable& table) {
    table.LoadFromXml(RewriteDataPacket(answer).toLatin1());
}

}  // namespace portlex
