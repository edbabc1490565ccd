/*
 * Navigation window items live in a collection that a variables object owns as a Qt child, and the
 * variables object starts with its key, folder and connection templates. Its items are only ever
 * replaced by copying: item by item through TNavWindowItem::Assign, each inside the collection's
 * update bracket, which here only counts nesting.
 */
#include "foundation/sys_var_obj.h"

#include "foundation/error.h"

namespace portlex {

TNavWindowItem::TNavWindowItem(TNavWindowItems* collection)
    : QObject(collection), collection_(collection) {}

void TNavWindowItem::Assign(const QObject* source) {
    const auto* item = qobject_cast<const TNavWindowItem*>(source);
    if (item == nullptr) {
        // The reported class is the meta-object class name without its namespace, e.g.
        // "portlex::TSysVarObj" gives "TSysVarObj"; a null source reads "nil".
        const QString name = source != nullptr
                                 ? QString::fromLatin1(source->metaObject()->className())
                                       .section(QLatin1String("::"), -1)
                                 : QStringLiteral("nil");
        throw Error(QStringLiteral("Cannot assign a %1 to a TNavWindowItem").arg(name));
    }
    if (collection_ != nullptr) collection_->BeginUpdate();
    ImageIndex = item->ImageIndex;
    StrModName = item->StrModName;
    FormHandle = item->FormHandle;
    Data = item->Data;
    if (collection_ != nullptr) collection_->EndUpdate();
}

TNavWindowItems::TNavWindowItems(TSysVarObj* owner) : QObject(owner), owner_(owner) {}

TNavWindowItem* TNavWindowItems::Add() {
    // The item's Qt parent is this collection, so deleting the collection also deletes the items
    // still in the list.
    auto* item = new TNavWindowItem(this);
    items_.append(item);
    return item;
}

void TNavWindowItems::Clear() {
    qDeleteAll(items_);
    items_.clear();
}

void TNavWindowItems::Assign(const TNavWindowItems& other) {
    // Self-assignment must stop here: Clear would delete the very items the loop then copies.
    if (&other == this) return;
    BeginUpdate();
    Clear();
    for (const TNavWindowItem* item : other.items_) Add()->Assign(item);
    EndUpdate();
}

TSysVarObj::TSysVarObj()
    : CurrentVersionKey(QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s")),
      UpRegisterKey(QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s\\UploadFiles")),
      DownRegisterKey(QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s\\DownloadFiles")),
      AddrRegisterKey(QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s\\Addr")),
      EMailRegisterKey(QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s\\EMail")),
      DocCacheFolder(QStringLiteral("%sVault_%d_Cache/")),
      DwgWorkingFolder(QStringLiteral("%sVault_%d/dwg/")),
      ADOConnectString(QStringLiteral(
          "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%sclient.mdb;Persist Security Info=False")),
      AccessConnectString(QStringLiteral(
          "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Persist Security Info=False")),
      items_(new TNavWindowItems(this)) {}

void TSysVarObj::SetItems(TNavWindowItems* items) {
    // A null collection is ignored; the given collection stays with its caller, and only its
    // items' values are copied.
    if (items != nullptr) items_->Assign(*items);
}

}  // namespace portlex
