#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// XML data packets: a table answer of the services (METADATA with FIELDS, then ROWDATA).
namespace portlex {

struct TDataPacketField {
    QString name;       // attrname
    QString fieldType;  // fieldtype
    int width = 0;      // width (or WIDTH) when given
};

// The fields and rows of a loaded data packet. A row holds the values it gives, so the
// table takes memory in proportion to the packet; a value the row does not give reads as a
// null QString.
class TDataPacketTable {
  public:
    const QList<TDataPacketField>& Fields() const { return fields_; }
    qsizetype RowCount() const { return rows_.size(); }
    // -1 when there is no field of that name.
    qsizetype FieldIndex(const QString& name) const;
    QString Value(qsizetype row, const QString& fieldName) const;

    void Clear();
    // Replaces the content by the packet in `xml`. Raises Error when it is not a data packet;
    // the table is then unchanged.
    void LoadFromXml(const QByteArray& xml);

  private:
    // (field index, value) for each field the row gives, by field index.
    using Row = QList<std::pair<qsizetype, QString>>;

    QList<TDataPacketField> fields_;
    QList<Row> rows_;
};

// The packet as the table loader takes it: before "<ROWDATA>" every width=" number doubled
// and fieldtype="string" made "string.uni"; then every character outside ASCII written as
// a decimal character reference. Raises Error for a width that is not a number.
QString RewriteDataPacket(const QByteArray& packet);

// Loads the rewritten answer into the table. Errors pass to the caller.
void LoadDataPacket(const QByteArray& answer, TDataPacketTable& table);

}  // namespace portlex
