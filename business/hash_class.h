#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "business/biz_property.h"

namespace portlex {

// A chained hash table from string keys to untyped values, with the keys kept in insertion
// order. Keys are compared byte for byte (their UTF-8 form), letter case counting.
class THashClass {
  public:
    struct Item {
        Item* next = nullptr;
        QByteArray key;
        void* value = nullptr;
    };

    explicit THashClass(int bucketCount);
    virtual ~THashClass();
    THashClass(const THashClass&) = delete;
    THashClass& operator=(const THashClass&) = delete;

    // h = rotate-left(h, 2) xor byte, over the key's bytes.
    virtual quint32 HashOf(const QByteArray& key) const;
    // A new item in front of its bucket's chain; an existing key is not looked for.
    void Add(const QString& key, void* value);
    // The link that points at the item with that key, or the empty link ending its chain.
    Item** FindSlot(const QString& key);
    // The value; null for a missing key, or Error "找不到值为 <key> 的键" when asked to raise.
    void* Get(const QString& key, bool raiseIfMissing);
    // Replaces the value of an existing key, else adds it.
    void Put(const QString& key, void* value);
    void Clear();

    int BucketCount() const { return int(buckets_.size()); }
    const QStringList& Keys() const { return keys_; }

  private:
    std::vector<Item*> buckets_;
    QStringList keys_;
};

// Item element names, exactly as received, to registered classes; only grows.
inline constexpr int kClassCacheBuckets = 2560;
THashClass& ClassCache();

// The class of a list's items from its first item's element name N: the cache, else
// "TRNV", "T", "TCrm" and "TRpt" followed by N cut before its first "of". Raises Error
// "未注册的类：" + the cut name when none is registered; a class found is cached under N.
const TBizClassInfo& LookupItemClass(const QString& elementName);

}  // namespace portlex
