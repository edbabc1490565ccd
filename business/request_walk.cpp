// The request walk: the object's properties as the table that TFromData renders.
#include "business/biz_class_registry.h"
#include "business/biz_object.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"

namespace portlex {

// Builds one row per property, in property-table order. Keys-only sends the first KeyIndex
// properties, clamped to the table. Example: with KeyIndex 3 and five properties it sends three;
// with KeyIndex 9 it sends five.
void TBizObject::BeforeRequest(quint8 kind) {
    const TPropertyList& props = GetPropertyNames();
    const int count =
        kind == kKindKeysOnly ? qBound(0, KeyIndex, int(props.size())) : int(props.size());
    QList<TRequestRow> rows;
    for (int i = 0; i < count; ++i) {
        const TPropEntry& entry = props[i];
        if (entry.info->kind != PropKind::List) {
            rows.append({entry.name, {TRequestCell::Text(PropText(*this, *entry.info))}});
            continue;
        }
        TBizList* list = PropList(*this, *entry.info).get();
        // The list is packed before its count is read, even when it will be sent empty.
        if (list != nullptr) list->Pack();
        const bool sentEmpty = kind == kKindSelectRef || kind == kKindSelectAll ||
                               kind == kKindSelectH || kind == kKindNamedLists;
        // A missing or empty list, or any of the four select kinds, sends a row named with a
        // trailing 's' and no cells. For example, "Line" becomes "Lines".
        if (list == nullptr || list->Count() == 0 || sentEmpty) {
            rows.append({entry.name + u's', {}});
            continue;
        }
        rows.append({entry.name,
                     {TRequestCell::List(std::make_shared<TRequestTable>(
                         ListToVariant(*list, entry.name, SendAllItemProps)))}});
    }
    RequestData().Build(rows);
}

// The table is transposed: each row is one item property, with one cell per list item in list
// order.
TRequestTable TBizObject::ListToVariant(TBizList& list, const QString& propertyName, bool sendAll) {
    const QString className = FindRegisteredClass(propertyName, true);
    const TBizClassInfo* itemClass = FindBizClass(className);
    // An item class that is not registered stops the whole request with Error.
    if (itemClass == nullptr) throw Error(QStringLiteral("未注册%1类").arg(className));
    const TPropertyList columns = CollectPropertyNames(*itemClass, LowerCasePropNames);
    // Without sendAll, only the first item's KeyIndex columns are sent, clamped to the column
    // count.
    const int columnCount =
        sendAll ? int(columns.size()) : qBound(0, list.At(0)->KeyIndex, int(columns.size()));

    TRequestTable table;
    table.propertyName = propertyName;
    table.itemCount = list.Count();
    for (int c = 0; c < columnCount; ++c) {
        const TPropEntry& column = columns[c];
        TRequestRow row{column.name, {}};
        for (int i = 0; i < list.Count(); ++i) {
            TBizObject& item = *list.At(i);
            // The item's own property of that name: items need not be of the exact class.
            const TPropInfo* prop =
                FindPropInfo(item.ClassInfo(), QLatin1String(column.info->name));
            if (prop == nullptr) {
                row.cells.append(TRequestCell::Text(QString()));
            } else if (prop->kind != PropKind::List) {
                row.cells.append(TRequestCell::Text(PropText(item, *prop)));
            } else {
                TBizList* nested = PropList(item, *prop).get();
                if (nested != nullptr) nested->Pack();
                // A null or empty nested list sends a default cell here, rather than the
                // trailing-'s' row used at the top level.
                if (nested == nullptr || nested->Count() == 0) {
                    row.cells.append(TRequestCell{});
                } else {
                    // Nested lists recurse with the item's own SendAllItemProps.
                    row.cells.append(TRequestCell::List(std::make_shared<TRequestTable>(
                        item.ListToVariant(*nested, column.name, item.SendAllItemProps))));
                }
            }
        }
        table.rows.append(row);
    }
    return table;
}

}  // namespace portlex
