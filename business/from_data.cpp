/*
 * Renders named request rows as XML request text with a matching DTD, and encodes text as the
 * bytes of a request. Build clears both strings, then walks the rows. Plain rows before the first
 * list become simple elements. A list row becomes a wrapper holding one element per item, each
 * carrying its column elements. Declarations are gathered alongside. RenderList renders one row
 * after the first list, and RenderItemColumns renders the columns of one item, recursing into
 * nested lists. GetXml puts the XML declaration in front of the body and, when DtdSwitch is set,
 * the inline DTD as well.
 */
#include "business/from_data.h"

#include "foundation/error.h"
#include "foundation/sys_vars.h"

namespace portlex {
namespace {

// Declares UTF-16 to match RequestStream, which sends the text as UTF-16 little-endian after a
// byte order mark.
const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");

// The text goes in as given, so callers escape it first; the name is not escaped. For example,
// ("Code", "A&amp;B") appends "<Code>A&amp;B</Code>".
void Element(QString& out, const QString& name, const QString& escapedText) {
    out += u'<' + name + u'>' + escapedText + QStringLiteral("</") + name + u'>';
}

// `declared` is shared across one whole Build, so each name gets one declaration however often it
// occurs, including names already declared as plain rows.
void Declare(QString& dtd, QStringList& declared, const QString& name) {
    if (declared.contains(name)) return;
    declared.append(name);
    dtd += QStringLiteral("<!ELEMENT %1 (#PCDATA)>").arg(name);
}

}  // namespace

// Writes each UTF-16 unit low byte first; for example, "A" (0x0041) gives FF FE 41 00. A surrogate
// pair is written as its two units. An empty text gives no bytes at all, not even the FF FE mark.
QByteArray RequestStream(const QString& text) {
    if (text.isEmpty()) return {};
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

void TFromData::Clear() {
    dtd_.clear();
    body_.clear();
}

// Replaces the five predefined XML entities and copies every other character unchanged; for
// example, a<"b" becomes a&lt;&quot;b&quot;.
QString TFromData::EscapeXml(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'"':
                out += QStringLiteral("&quot;");
                break;
            case u'&':
                out += QStringLiteral("&amp;");
                break;
            case u'\'':
                out += QStringLiteral("&apos;");
                break;
            case u'<':
                out += QStringLiteral("&lt;");
                break;
            case u'>':
                out += QStringLiteral("&gt;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

void TFromData::Build(const QList<TRequestRow>& rows) {
    // Both strings are assigned only after the loop, so an Error raised during rendering leaves
    // them empty and GetXml returns an empty string.
    Clear();
    QString elements;
    QStringList names;
    QStringList declared;
    QString declarations;
    // Once a list row has been seen, every later row, plain or not, goes through RenderList and
    // gets the "(name)*" form of declaration.
    bool inLists = false;
    for (const TRequestRow& row : rows) {
        // A row without cells is treated as a cell with no value and renders as an empty element.
        const TRequestCell cell = row.cells.isEmpty() ? TRequestCell{} : row.cells.first();
        inLists = inLists || cell.IsList();
        if (!inLists) {
            Element(elements, row.name, cell.hasValue ? EscapeXml(cell.text) : QString());
            names.append(row.name);
            declared.append(row.name);
            declarations += QStringLiteral("<!ELEMENT %1 (#PCDATA)>").arg(row.name);
            continue;
        }
        // In the content model of Data, a list row appears as its wrapper; for example, a row
        // "Item" becomes "Items".
        names.append(cell.IsList() ? row.name + u's' : row.name);
        // For a list "Item" this gives "<!ELEMENT Items (Item)*>"; a plain row "Note" after a list
        // gives "<!ELEMENT Note (Note)*>".
        declarations += cell.IsList() ? QStringLiteral("<!ELEMENT %1s (%1)*>").arg(row.name)
                                      : QStringLiteral("<!ELEMENT %1 (%1)*>").arg(row.name);
        QString itemDeclarations;
        RenderList(row, elements, declared);
        if (cell.IsList()) {
            const TRequestTable& table = *cell.table;
            QStringList columns;
            for (const TRequestRow& column : table.rows) columns.append(column.name);
            // One column "Code" gives "<!ELEMENT Item (Code)><!ELEMENT Code (#PCDATA)>" without
            // consulting `declared`. Several columns give "<!ELEMENT Item (Code, Name)>" followed
            // by declarations only for the column names not declared yet.
            if (columns.size() == 1) {
                declarations += QStringLiteral("<!ELEMENT %1 (%2)><!ELEMENT %2 (#PCDATA)>")
                                    .arg(row.name, columns.first());
            } else {
                for (const QString& column : columns) Declare(itemDeclarations, declared, column);
                declarations +=
                    QStringLiteral("<!ELEMENT %1 (%2)>%3")
                        .arg(row.name, columns.join(QStringLiteral(", ")), itemDeclarations);
            }
        }
    }
    body_ = QStringLiteral("<Request><Data>") + elements + QStringLiteral("</Data></Request>");
    dtd_ =
        QStringLiteral("<!ELEMENT Data (%1)>").arg(names.join(QStringLiteral(", "))) + declarations;
}

// A list "Item" renders as "<Items><Item>…</Item>…</Items>"; the number of items comes from
// itemCount, not from the number of cells.
void TFromData::RenderList(const TRequestRow& row, QString& out, QStringList& declared) {
    const TRequestCell cell = row.cells.isEmpty() ? TRequestCell{} : row.cells.first();
    if (!cell.IsList()) {
        // Every value is escaped, also after the first list.
        Element(out, row.name, cell.hasValue ? EscapeXml(cell.text) : QString());
        return;
    }
    const TRequestTable& table = *cell.table;
    const QString& item = row.name;
    out += u'<' + item + QStringLiteral("s>");
    for (int i = 0; i < table.itemCount; ++i) {
        out += u'<' + item + u'>';
        if (table.rows.size() == 1) {
            const TRequestRow& column = table.rows.first();
            // value() returns a cell with no value when the column holds fewer cells than
            // itemCount, and that cell renders as an empty element.
            const TRequestCell& value = column.cells.value(i);
            Element(out, column.name, value.hasValue ? EscapeXml(value.text) : QString());
        } else {
            RenderItemColumns(table, i, out, declared);
        }
        out += QStringLiteral("</") + item + u'>';
    }
    out += QStringLiteral("</") + item + QStringLiteral("s>");
}

// Renders column by column, in table order, for item `item`. A nested list is wrapped in "<Names>"
// and recurses per nested item. A value cell becomes an escaped element, and a cell with no value
// becomes an empty element named after the column plus "s"; for example, "Code" gives
// "<Codes></Codes>".
void TFromData::RenderItemColumns(const TRequestTable& table, int item, QString& out,
                                  QStringList& declared) {
    for (const TRequestRow& column : table.rows) {
        const TRequestCell& cell = column.cells.value(item);
        if (cell.IsList()) {
            const TRequestTable& nested = *cell.table;
            if (nested.rows.size() == 1) {
                // Raised partway through: what was already appended goes only to Build's local
                // string, and Build's members stay cleared.
                throw Error(QStringLiteral("A nested list of one column (%1) cannot be sent")
                                .arg(column.name));
            }
            out += u'<' + column.name + QStringLiteral("s>");
            for (int j = 0; j < nested.itemCount; ++j) {
                out += u'<' + column.name + u'>';
                RenderItemColumns(nested, j, out, declared);
                out += QStringLiteral("</") + column.name + u'>';
            }
            out += QStringLiteral("</") + column.name + QStringLiteral("s>");
        } else if (cell.hasValue) {
            Element(out, column.name, EscapeXml(cell.text));
        } else {
            Element(out, column.name + u's', QString());
        }
    }
}

QString TFromData::GetXml() const {
    if (body_.isEmpty()) return {};  // nothing was rendered: nothing is sent
    // The DOCTYPE declares Request as holding Data elements and then adds the declarations
    // gathered by Build.
    if (DtdSwitch) {
        return kXmlDeclaration + QStringLiteral("<!DOCTYPE DOCUMENT[<!ELEMENT Request (Data)*>") +
               dtd_ + QStringLiteral("]>") + body_;
    }
    return kXmlDeclaration + body_;
}

}  // namespace portlex
