#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

// XML data packets: a table answer of the services (METADATA with FIELDS, then ROWDATA).
namespace portlex {

struct TDataPacketField {
    QString name;       // attrname
    QString fieldType;  // fieldtype
    int width = 0;      // width (or WIDTH) when given
};

// The fields and rows of a loaded data packet. A row keeps only the values it gives, so the
// table's memory follows the packet's size; a null QString stands for a value the row does
// not give.
class TDataPacketTable {
  public:
    const QList<TDataPacketField>& Fields() const { return fields_; }
    qsizetype RowCount() const { return rows_.size(); }
    // -1 when there is no field of that name.
    qsizetype FieldIndex(const QString& name) const;
    QString Value(qsizetype row, const QString& fieldName) const;

    void Clear();
    // Replaces the content by the packet in `xml` (read as UTF-8, whatever its first bytes and
    // its declaration say), which it frees once parsed when it holds the only reference.
    // Raises Error when it is not a data packet; the table is then unchanged.
    void LoadFromXml(QByteArray xml);

  private:
    // The values a row gives, by field index, in field order.
    using Row = QList<std::pair<qsizetype, QString>>;
    QList<TDataPacketField> fields_;
    QList<Row> rows_;
};

// The packet as the table loader takes it (ASCII): before "<ROWDATA>" every width=" number
// doubled and fieldtype="string" made "string.uni"; then, the packet read as UTF-8 (a byte
// that is no part of a character read as U+FFFD), every character outside ASCII written as a
// decimal character reference. Raises Error for a width that is not a number.
QByteArray RewriteDataPacket(const QByteArray& packet);

// Called with the bytes of memory a step of a load is about to take; raises to refuse them.
using TMemoryCharge = std::function<void(qint64 bytes)>;

// Loads the rewritten answer into the table. An empty answer, or one past the bounds of
// PrescanXml (foundation/xml_prescan.h), is refused before any of it is read. With `charge`, the
// rewritten text and then what reading it takes at most (its document, the parser's work, the rows)
// are charged before they are built. Errors pass to the caller.
void LoadDataPacket(const QByteArray& answer, TDataPacketTable& table,
                    const TMemoryCharge& charge = {});

}  // namespace portlex
