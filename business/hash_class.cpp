/*
 * Implements a chained hash table and, on top of it, a process-wide cache from item element names
 * to registered classes. Keys are hashed over their UTF-8 bytes into a fixed set of buckets. Add
 * pushes an item at the head of its chain, FindSlot walks a chain, and Get and Put are built on
 * FindSlot. The table never frees its values: Clear and the destructor free only the chain items.
 */
#include "business/hash_class.h"

#include "business/biz_class_registry.h"
#include "foundation/error.h"

namespace portlex {

// A count below 1 becomes 1, so the modulo in Add and FindSlot never divides by zero.
THashClass::THashClass(int bucketCount) : buckets_(size_t(qMax(1, bucketCount)), nullptr) {}

THashClass::~THashClass() { Clear(); }

quint32 THashClass::HashOf(const QByteArray& key) const {
    quint32 h = 0;
    // For the key "AB" (0x41, 0x42): h = 0x41, then rotating gives 0x104, and 0x104 ^ 0x42 =
    // 0x146.
    for (const char c : key) h = ((h << 2) | (h >> 30)) ^ quint8(c);
    return h;
}

void THashClass::Add(const QString& key, void* value) {
    const QByteArray bytes = key.toUtf8();
    Item*& head = buckets_[HashOf(bytes) % quint32(buckets_.size())];
    head = new Item{head, bytes, value};
    // Add appends the key even when it is already present, so a duplicate Add lists the key twice;
    // Put reaches here only for new keys.
    keys_.append(key);
}

THashClass::Item** THashClass::FindSlot(const QString& key) {
    const QByteArray bytes = key.toUtf8();
    Item** link = &buckets_[HashOf(bytes) % quint32(buckets_.size())];
    while (*link != nullptr && (*link)->key != bytes) link = &(*link)->next;
    return link;
}

void* THashClass::Get(const QString& key, bool raiseIfMissing) {
    Item* item = *FindSlot(key);
    if (item != nullptr) return item->value;
    if (raiseIfMissing) throw Error(QStringLiteral("找不到值为 ") + key + QStringLiteral(" 的键"));
    return nullptr;
}

void THashClass::Put(const QString& key, void* value) {
    Item* item = *FindSlot(key);
    if (item != nullptr) {
        item->value = value;
    } else {
        Add(key, value);
    }
}

// Resets every bucket head to null through the reference and keeps the bucket count.
void THashClass::Clear() {
    for (Item*& head : buckets_) {
        while (head != nullptr) {
            Item* next = head->next;
            delete head;
            head = next;
        }
    }
    keys_.clear();
}

// A function-local static, built on the first call and kept until the program exits.
THashClass& ClassCache() {
    static THashClass cache(kClassCacheBuckets);
    return cache;
}

const TBizClassInfo& LookupItemClass(const QString& elementName) {
    if (void* hit = ClassCache().Get(elementName, false)) {
        return *static_cast<const TBizClassInfo*>(hit);
    }
    // Unlike FindCacheItemClass, this search for "of" is case-sensitive; for example,
    // "ItemofOrder" tries TRNVItem, TItem, TCrmItem and TRptItem, in that order.
    const qsizetype of = elementName.indexOf(QLatin1String("of"));
    const QString word = of < 0 ? elementName : elementName.left(of);
    for (const char* prefix : {"TRNV", "T", "TCrm", "TRpt"}) {
        if (const TBizClassInfo* info = FindBizClass(QLatin1String(prefix) + word)) {
            // The table stores void*, and the value is only ever read back as const. The cache key
            // is the full element name, so "ItemofA" and "ItemofB" get separate entries.
            ClassCache().Put(elementName, const_cast<TBizClassInfo*>(info));
            return *info;
        }
    }
    throw Error(QStringLiteral("未注册的类：") + word);
}

}  // namespace portlex
