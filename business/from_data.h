#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// The request body of a business object: a table of (name, value) rows rendered as the XML
// text that the services read.
namespace portlex {

struct TRequestTable;

// A value of the request table: text, a list table, or nothing.
struct TRequestCell {
    bool hasValue = false;
    QString text;
    std::shared_ptr<TRequestTable> table;  // set for a list

    static TRequestCell Text(const QString& value) { return {true, value, nullptr}; }
    static TRequestCell List(std::shared_ptr<TRequestTable> list) {
        return {true, QString(), std::move(list)};
    }
    bool IsList() const { return table != nullptr; }
};

// One row: a name and its cells. The rows of an object hold one cell each; the rows of a
// list table are its columns, one cell per item.
struct TRequestRow {
    QString name;
    QList<TRequestCell> cells;
};

// A list table: the columns of a list property's items. `propertyName` names the list
// property; `itemCount` is the number of items, each row holding one cell per item.
struct TRequestTable {
    QString propertyName;
    QList<TRequestRow> rows;
    int itemCount = 0;
};

// The bytes of a request: FF FE followed by the text in UTF-16 little-endian; empty for an
// empty text.
QByteArray RequestStream(const QString& text);

class TFromData {
  public:
    void Clear();
    // Renders the rows (each with at most one cell) into the body. Raises Error for a
    // nested list table of one column.
    void Build(const QList<TRequestRow>& rows);
    // The request document: XML declaration, CR LF, then (with DtdSwitch) the inline DTD,
    // then the body; empty while no body was rendered.
    QString GetXml() const;
    static QString EscapeXml(const QString& text);

    const QString& Body() const { return body_; }
    const QString& Dtd() const { return dtd_; }

  private:
    void RenderList(const TRequestRow& row, QString& out, QStringList& declared);
    void RenderItemColumns(const TRequestTable& table, int item, QString& out,
                           QStringList& declared);

    QString dtd_;
    QString body_;
};

}  // namespace portlex
