#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "business/biz_object.h"

// The column-wise binary form of a business object's published properties, used by the
// client cache files. Little-endian throughout:
//   int32 L, then L bytes of records; a record is a name (length byte + ANSI bytes), a tag
//   and its payload: 0 int32, 1 int64, 2 double, 3 int32 count + ANSI bytes, 4 int32 count
//   + UTF-16 code units, 5 a list (int32 N, uint16 C, C columns of name, tag and N values),
//   6 a nested list of the list read last (int32 N, uint16 C, columns of name, tag and, per
//   covered item, int32 k and k values).
// Single values are named as declared, lists in lower case; zero and empty values, empty
// columns and empty lists are left out. The items and texts an image makes are charged to one
// memory budget (object_budget.h).
namespace portlex {

// What reading an image back into an object of the same class asks for.
struct TCacheImageCost {
    // The memory its reading charges to the object budget (object_budget.h), at most.
    qint64 objectBytes = 0;
    // Why reading it would fail (a list whose item class is not registered); empty when none.
    QString unreadable;
};

// The file image of the object's published properties; `cost`, when given, receives what
// reading it back asks for.
QByteArray SaveUserCacheBinary(TBizObject& user, TCacheImageCost* cost = nullptr);

// Reads an image into the object. Every count, length and tag is checked against the bytes
// left; a malformed image, or one whose items take more than the budget, raises Error (the
// object keeps what was read before). Records
// naming no property of the object, and columns naming no property of the items, are
// skipped.
void LoadUserCacheBinary(TBizObject& user, QByteArrayView image);

// The registered item class of a list record's name: the text before the first "of", asked
// as "TRNV", "T", "TCrm" and "TRpt" + name. Raises Error when none is registered.
const TBizClassInfo& FindCacheItemClass(const QString& name);

}  // namespace portlex
