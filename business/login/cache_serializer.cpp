/*
 * Saves a user object's properties as a binary cache image and loads such an image back into a
 * user object. An image is a little-endian length word followed by records, each made of a
 * length-prefixed name, a tag byte and data. List properties become list records made of columns,
 * with one value per item in each column. SaveUserCacheBinary drives ImageWriter and WriteList
 * and, when given a cost record, adds up what a later load charges to the object budget.
 * LoadUserCacheBinary checks the length word and lets ImageLoader walk the records through
 * ImageReader, which raises Error on any read past the end or any unknown value tag. Apply
 * converts each stored value to the kind of the receiving property.
 */
#include "business/login/cache_serializer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "business/biz_class_registry.h"
#include "business/object_budget.h"
#include "foundation/error.h"
#include "platform/code_page.h"

namespace portlex {
namespace {

// The tag byte of a record or column; the writer in this file never writes kNested, which only the
// loader handles.
enum Tag : quint8 {
    kInt32 = 0,
    kInt64 = 1,
    kDouble = 2,
    kAnsi = 3,
    kWide = 4,
    kList = 5,
    kNested = 6
};

// Every value takes at least four bytes, so a count of values is checked against the bytes
// left before items are made for it.
constexpr qint64 kMinValueBytes = 4;
// The most UTF-16 units a stored number becomes as text ("-9223372036854775808", a double in
// 15 digits with its exponent).
constexpr qsizetype kNumberTextUnits = 24;

// The tag a property kind is written with; -1 for kinds that are never written.
int TagOf(PropKind kind) {
    // Char is stored as legacy code-page text and WideChar as UTF-16; callers skip kList when
    // writing plain values.
    switch (kind) {
        case PropKind::Integer:
            return kInt32;
        case PropKind::Int64:
            return kInt64;
        case PropKind::Float:
        case PropKind::Currency:
            return kDouble;
        case PropKind::Char:
        case PropKind::AnsiString:
            return kAnsi;
        case PropKind::WideChar:
        case PropKind::WideString:
            return kWide;
        case PropKind::List:
            return kList;
        default:
            return -1;
    }
}

// Empty values are left out of the image, so a load leaves those properties as they were. Kinds
// not listed count as empty and are never written. Currency compares its scaled integer.
bool IsEmptyValue(TBizObject& object, const TPropInfo& prop) {
    switch (prop.kind) {
        case PropKind::Integer:
            return FieldOf<PropKind::Integer>(object, prop) == 0;
        case PropKind::Int64:
            return FieldOf<PropKind::Int64>(object, prop) == 0;
        case PropKind::Float:
            return FieldOf<PropKind::Float>(object, prop) == 0;
        case PropKind::Currency:
            return FieldOf<PropKind::Currency>(object, prop).scaled == 0;
        case PropKind::Char:
            return FieldOf<PropKind::Char>(object, prop).isNull();
        case PropKind::WideChar:
            return FieldOf<PropKind::WideChar>(object, prop).isNull();
        case PropKind::AnsiString:
            return FieldOf<PropKind::AnsiString>(object, prop).isEmpty();
        case PropKind::WideString:
            return FieldOf<PropKind::WideString>(object, prop).isEmpty();
        case PropKind::List: {
            const TBizList* list = FieldOf<PropKind::List>(object, prop).get();
            return list == nullptr || list->Count() == 0;
        }
        default:
            return true;
    }
}

class ImageWriter {
  public:
    ImageWriter() {
        // 5 MiB up front keeps large images from being reallocated repeatedly; the placeholder
        // takes bytes 0 to 3.
        bytes_.reserve(5242880);
        Int32(0);  // the length, set at the end
    }

    QByteArray Finish() {
        // The length excludes its own four bytes, so an image of 100 bytes holds 96; the loader
        // checks that value against the bytes left after the word.
        qToLittleEndian<qint32>(qint32(bytes_.size() - 4), bytes_.data());
        // The bytes are moved out, leaving the writer empty.
        return std::move(bytes_);
    }

    template <typename T>
    void Number(T value) {
        char raw[sizeof(T)];
        // Written little-endian whatever the host's byte order.
        qToLittleEndian<T>(value, raw);
        bytes_.append(raw, sizeof(T));
    }
    void Int32(qint32 value) { Number<qint32>(value); }
    void Byte(quint8 value) { bytes_.append(char(value)); }
    // The length is one byte, so names are cut to 255 bytes. List names are written in lower case,
    // which matches the case-insensitive search for "of" in FindCacheItemClass.
    void Name(const char* name, bool lowerCase) {
        QByteArray bytes(name);
        if (lowerCase) bytes = bytes.toLower();
        bytes.truncate(255);
        Byte(quint8(bytes.size()));
        bytes_.append(bytes);
    }
    // Each text writer gives the most UTF-16 units the reader makes of the text (an ANSI byte
    // becomes one unit at most).
    qsizetype Ansi(const QString& text) {
        // The count is of bytes in the legacy code page, not of characters.
        const QByteArray bytes = platform::ToLegacy(text);
        Int32(qint32(bytes.size()));
        bytes_.append(bytes);
        return bytes.size();
    }
    qsizetype Wide(const QString& text) {
        // The count is of UTF-16 units, two bytes each; for example, "ab" gives 02 00 00 00 61 00
        // 62 00.
        Int32(qint32(text.size()));
        const qsizetype at = bytes_.size();
        bytes_.resize(at + text.size() * 2);
        qToLittleEndian<quint16>(text.utf16(), text.size(), bytes_.data() + at);
        return text.size();
    }

    // One value of a property in the tag of its kind; gives the most UTF-16 units the reader
    // makes of it when it reads it into a text property.
    qsizetype Value(TBizObject& object, const TPropInfo& prop) {
        // Numbers report kNumberTextUnits because the loader may turn them into text of at most
        // that length. Kinds not listed write nothing and report 0.
        switch (prop.kind) {
            case PropKind::Integer:
                Int32(FieldOf<PropKind::Integer>(object, prop));
                return kNumberTextUnits;
            case PropKind::Int64:
                Number<qint64>(FieldOf<PropKind::Int64>(object, prop));
                return kNumberTextUnits;
            case PropKind::Float:
                Number<double>(FieldOf<PropKind::Float>(object, prop));
                return kNumberTextUnits;
            case PropKind::Currency:
                Number<double>(FieldOf<PropKind::Currency>(object, prop).ToDouble());
                return kNumberTextUnits;
            case PropKind::Char:
                return Ansi(QString(FieldOf<PropKind::Char>(object, prop)));
            case PropKind::AnsiString:
                return Ansi(FieldOf<PropKind::AnsiString>(object, prop));
            case PropKind::WideChar:
                return Wide(QString(FieldOf<PropKind::WideChar>(object, prop)));
            case PropKind::WideString:
                return Wide(FieldOf<PropKind::WideString>(object, prop));
            default:
                return 0;
        }
    }

  private:
    QByteArray bytes_;
};

// The item's property of a column: the column's own for items of the first item's class,
// else the item's property of that name and kind.
const TPropInfo* ItemProp(TBizObject& item, const TBizClassInfo& columnClass,
                          const TPropInfo& column) {
    // An item of another class supplies its own property of the same name only when its kind
    // matches; otherwise the result is null and WriteList writes a zero.
    if (&item.ClassInfo() == &columnClass) return &column;
    const TPropInfo* prop = FindPropInfo(item.ClassInfo(), QLatin1String(column.name));
    return prop != nullptr && prop->kind == column.kind ? prop : nullptr;
}

bool IsText(const TPropInfo* prop) {
    return prop != nullptr &&
           (prop->kind == PropKind::AnsiString || prop->kind == PropKind::WideString);
}

// What the reader charges to its object budget for a list record: the list, its items of the
// class the record's name gives, and the texts its columns give the items' text properties.
class ListCost {
  public:
    // Does nothing without a cost record or once an earlier failure is recorded. A failed class
    // lookup is stored as text rather than raised, so the save still completes.
    ListCost(TCacheImageCost* cost, const QString& name, qint64 items) : cost_(cost) {
        if (cost_ == nullptr || !cost_->unreadable.isEmpty()) return;
        try {
            itemClass_ = &FindCacheItemClass(name);
        } catch (const Error& error) {
            cost_->unreadable = error.text();
            return;
        }
        // Charges the list plus one object per item, for example 10 items cost ListBytes() + 10 ×
        // ObjectBytes(item class).
        cost_->objectBytes +=
            TObjectBudget::ListBytes() + items * TObjectBudget::ObjectBytes(*itemClass_);
    }
    // Whether the reader keeps the column's values as texts.
    bool ChargesTexts(const char* column) const {
        // Only columns that land in text properties of the item class are charged per value,
        // because only those make texts when loaded.
        return itemClass_ != nullptr && IsText(FindPropInfo(*itemClass_, QLatin1String(column)));
    }
    void Text(qsizetype units) { cost_->objectBytes += TObjectBudget::TextBytes(units); }

  private:
    TCacheImageCost* cost_;
    const TBizClassInfo* itemClass_ = nullptr;
};

void WriteList(ImageWriter& out, const TPropEntry& entry, TBizList& list, TCacheImageCost* cost) {
    // Null entries are dropped, and the count written is the count kept, so the loader's item
    // indexes match this filtered list.
    QList<TBizObject*> items;
    for (int i = 0; i < list.Count(); ++i) {
        if (list.At(i) != nullptr) items.append(list.At(i));
    }
    // An empty list writes no record at all, so a load leaves that list as it was.
    if (items.isEmpty()) return;
    const TBizClassInfo& itemClass = items.first()->ClassInfo();
    bool uniform = true;
    // When every item shares the first item's class, no property needs to be looked up per item.
    for (TBizObject* item : items) uniform = uniform && &item->ClassInfo() == &itemClass;
    auto propOf = [&](TBizObject& item, const TPropInfo& column) {
        return uniform ? &column : ItemProp(item, itemClass, column);
    };
    QList<const TPropInfo*> columns;
    // Columns come from the first item's class. A column is kept only when some item holds a
    // non-empty value in it, and list columns are never written.
    for (const TPropEntry& column : PropertyTableOf(itemClass, false).list) {
        const int tag = TagOf(column.info->kind);
        if (tag < 0 || tag == kList) continue;
        for (TBizObject* item : items) {
            const TPropInfo* prop = propOf(*item, *column.info);
            if (prop != nullptr && !IsEmptyValue(*item, *prop)) {
                columns.append(column.info);
                break;
            }
        }
    }
    out.Name(entry.info->name, true);
    out.Byte(kList);
    out.Int32(qint32(items.size()));
    // The column count is a 16-bit field.
    out.Number<quint16>(quint16(std::min<qsizetype>(columns.size(), 0xFFFF)));
    // The name is lower-cased to match what out.Name(…, true) stored, since the loader sees that
    // form.
    ListCost listCost(cost, QString::fromLatin1(entry.info->name).toLower(), items.size());
    for (const TPropInfo* column : columns) {
        out.Name(column->name, false);
        const int tag = TagOf(column->kind);
        out.Byte(quint8(tag));
        const bool chargesTexts = listCost.ChargesTexts(column->name);
        for (TBizObject* item : items) {
            qsizetype units = 0;
            if (const TPropInfo* prop = propOf(*item, *column)) {
                units = out.Value(*item, *prop);
            } else if (column->kind == PropKind::Int64 || tag == kDouble) {
                out.Number<qint64>(0);  // 0 and 0.0 share their bytes
                units = kNumberTextUnits;
            } else {
                out.Int32(0);  // 0, or an empty text
                units = tag == kInt32 ? kNumberTextUnits : 0;
            }
            if (chargesTexts) listCost.Text(units);
        }
    }
}

// ---- reading ----

[[noreturn]] void Damaged(const char* what) {
    // Every read error goes through here as an Error that names what was wrong.
    throw Error(QStringLiteral("The client cache file is damaged: %1").arg(QLatin1String(what)));
}

// The tag chooses which field holds the value; hasText is set only for a non-empty text.
struct Stored {
    quint8 tag = 0;
    qint64 integer = 0;
    double number = 0;
    QByteArray ansi;
    QString wide;
    bool hasText = false;
};

class ImageReader {
  public:
    explicit ImageReader(QByteArrayView data) : data_(data) {}

    bool AtEnd() const { return pos_ >= data_.size(); }
    qsizetype Left() const { return data_.size() - pos_; }

    // Negative counts are rejected too, so a corrupt count can never move the position backwards.
    void Need(qint64 count) {
        if (count < 0 || count > Left()) Damaged("a count or length runs past the end");
    }
    template <typename T>
    T Number() {
        Need(sizeof(T));
        const T value = qFromLittleEndian<T>(data_.data() + pos_);
        pos_ += sizeof(T);
        return value;
    }
    quint8 Byte() { return Number<quint8>(); }
    qint32 Int32() { return Number<qint32>(); }
    QString Name() {
        const quint8 length = Byte();
        Need(length);
        // Names are read back as Latin-1, one character per stored byte.
        const QString name = QString::fromLatin1(data_.data() + pos_, length);
        pos_ += length;
        return name;
    }
    Stored Value(quint8 tag) {
        Stored value;
        value.tag = tag;
        switch (tag) {
            case kInt32:
                value.integer = Int32();
                break;
            case kInt64:
                value.integer = Number<qint64>();
                break;
            case kDouble:
                value.number = Number<double>();
                break;
            case kAnsi: {
                // A count of zero or less gives an empty value with hasText false and no bytes
                // read.
                const qint32 count = Int32();
                if (count > 0) {
                    Need(count);
                    value.ansi = QByteArray(data_.data() + pos_, count);
                    pos_ += count;
                    value.hasText = true;
                }
                break;
            }
            case kWide: {
                const qint32 count = Int32();
                if (count > 0) {
                    // The product is computed in 64 bits, so a count near the top of qint32 cannot
                    // overflow.
                    Need(qint64(count) * 2);
                    value.wide.resize(count);
                    qFromLittleEndian<quint16>(data_.data() + pos_, count, value.wide.data());
                    pos_ += qsizetype(count) * 2;
                    value.hasText = true;
                }
                break;
            }
            default:
                Damaged("a value of an unknown tag");
        }
        return value;
    }

  private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

// Parses in base 10, and a failure yields 0; for example, "12" gives 12 and "1.5" gives 0.
bool ReadInteger(const QByteArray& text, qint64& value) {
    bool ok = false;
    value = text.toLongLong(&ok, 10);
    if (!ok) value = 0;
    return ok;
}

// Returns 0 whenever ParseDecimal reports a failure.
double ReadNumber(const QByteArray& text) {
    double value = 0;
    return ParseDecimal(text, value) ? value : 0;
}

// Rounded to the nearest integer, halves to even; 0 for what no 64-bit integer holds.
qint64 Rounded(double value) {
    // 9.2e18 lies below 2^63, so the cast cannot overflow. nearbyint rounds to even under the
    // default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
    return qint64(std::nearbyint(value));
}

QString NumberText(double value) {
    // NaN and infinities give an empty text; other values keep 15 significant digits, so 0.1 gives
    // "0.1".
    return std::isfinite(value) ? QString::number(value, 'g', 15) : QString();
}

// The stored value as a number, read from text when it is one ("0" otherwise).
qint64 IntegerOf(const Stored& value) {
    qint64 integer = 0;
    switch (value.tag) {
        case kInt32:
        case kInt64:
            return value.integer;
        case kDouble:
            return Rounded(value.number);
        case kAnsi:
            ReadInteger(value.ansi.trimmed(), integer);
            return integer;
        default:
            // Wide text is converted to the legacy code page before it is parsed, as ANSI text is.
            ReadInteger(platform::ToLegacy(value.wide).trimmed(), integer);
            return integer;
    }
}

double NumberOf(const Stored& value) {
    switch (value.tag) {
        case kInt32:
        case kInt64:
            return double(value.integer);
        case kDouble:
            return std::isfinite(value.number) ? value.number : 0;
        case kAnsi:
            return ReadNumber(value.ansi);
        default:
            return ReadNumber(platform::ToLegacy(value.wide));
    }
}

QString TextOf(const Stored& value) {
    switch (value.tag) {
        case kInt32:
        case kInt64:
            return QString::number(value.integer);
        case kDouble:
            return NumberText(value.number);
        case kAnsi:
            return platform::FromLegacy(value.ansi);
        default:
            return value.wide;
    }
}

// Applies a stored value converted to the property's kind; properties of other kinds stay.
void Apply(TBizObject& object, const TPropInfo& prop, const Stored& value) {
    switch (prop.kind) {
        case PropKind::Integer:
            // Keeps the low 32 bits: 4294967297 gives 1 and -1 stays -1.
            FieldOf<PropKind::Integer>(object, prop) = qint32(quint32(quint64(IntegerOf(value))));
            break;
        case PropKind::Int64:
            FieldOf<PropKind::Int64>(object, prop) = IntegerOf(value);
            break;
        case PropKind::Float:
            FieldOf<PropKind::Float>(object, prop) = NumberOf(value);
            break;
        case PropKind::Currency: {
            const double number = NumberOf(value);
            FieldOf<PropKind::Currency>(object, prop) =
                TCurrency::FromDouble(std::fabs(number) <= kMaxCurrency ? number : 0);
            break;
        }
        case PropKind::AnsiString:
        case PropKind::WideString: {
            QString text = TextOf(value);
            // The text is charged in UTF-16 units to the budget opened by LoadUserCacheBinary
            // before it is stored.
            TObjectBudget::ChargeText(text.size());
            *static_cast<QString*>(prop.field(object)) = std::move(text);
            break;
        }
        case PropKind::Char:
        case PropKind::WideChar: {
            const QString text = TextOf(value);
            // Only the first character is kept, and an empty text leaves the field unchanged.
            if (!text.isEmpty()) *static_cast<QChar*>(prop.field(object)) = text[0];
            break;
        }
        default:
            break;
    }
}

// Zero numbers and empty texts are not applied to plain user properties, so they leave the current
// values in place.
bool IsZero(const Stored& value) {
    switch (value.tag) {
        case kInt32:
        case kInt64:
            return value.integer == 0;
        case kDouble:
            return value.number == 0;
        default:
            return !value.hasText;
    }
}

// List properties are excluded, so a plain value whose name belongs to a list is read and dropped.
const TPropInfo* ValueProp(const TBizClassInfo& info, const QString& name) {
    const TPropInfo* prop = FindPropInfo(info, name);
    return prop != nullptr && prop->kind != PropKind::List ? prop : nullptr;
}

class ImageLoader {
  public:
    ImageLoader(TBizObject& user, QByteArrayView records) : user_(user), in_(records) {}

    void Run() {
        while (!in_.AtEnd()) {
            const QString name = in_.Name();
            const quint8 tag = in_.Byte();
            // A value whose name matches no property is still read, so the next record starts at
            // the right byte.
            if (tag <= kWide) {
                const Stored value = in_.Value(tag);
                const TPropInfo* prop = ValueProp(user_.ClassInfo(), name);
                if (prop != nullptr && !IsZero(value)) Apply(user_, *prop, value);
            } else if (tag == kList) {
                ReadList(name);
            } else if (tag == kNested) {
                ReadNested(name);
            }
        }
    }

  private:
    // A column's tag; false for columns that carry no values.
    bool ColumnTag(quint8& tag) {
        // List and nested columns carry no values in the image, so the caller skips them without
        // reading further.
        tag = in_.Byte();
        if (tag == kList || tag == kNested) return false;
        if (tag > kNested) Damaged("a column of an unknown tag");
        return true;
    }

    void ReadList(const QString& name) {
        const qint32 count = in_.Int32();
        const quint16 columns = in_.Number<quint16>();
        if (count < 0) Damaged("a negative item count");
        const TPropInfo* prop = FindPropInfo(user_.ClassInfo(), name);
        TBizList* list = nullptr;
        const TBizClassInfo* itemClass = nullptr;
        // A list that exists is reused and emptied, and a missing one is created and charged. A
        // record whose name matches no list property is still read through and its values dropped.
        if (prop != nullptr && prop->kind == PropKind::List) {
            itemClass = &FindCacheItemClass(name);
            std::unique_ptr<TBizList>& field = PropList(user_, *prop);
            if (field == nullptr) {
                TObjectBudget::ChargeList();
                field = std::make_unique<TBizList>();
            }
            list = field.get();
            list->Clear();
        }
        // Remembers this list, or null, so that a nested record that follows knows whose items it
        // covers.
        lastList_ = list;
        // The items are made at the first value column, once the bytes left are known to hold
        // a value for each of them, or after the columns when none carries values.
        bool itemsMade = false;
        auto makeItems = [&]() {
            if (itemsMade || list == nullptr) return;
            itemsMade = true;
            AppendBizObjects(*list, *itemClass, count);
        };
        for (quint16 c = 0; c < columns; ++c) {
            const QString column = in_.Name();
            quint8 tag = 0;
            if (!ColumnTag(tag)) continue;
            // Checked before any item is made. A record claiming 1000 items needs at least 4000
            // bytes left, so a huge claim in a short image fails without allocating.
            in_.Need(qint64(count) * kMinValueBytes);
            makeItems();
            const TPropInfo* columnProp = itemClass ? ValueProp(*itemClass, column) : nullptr;
            for (qint32 i = 0; i < count; ++i) {
                const Stored value = in_.Value(tag);
                // The items were appended to an emptied list, so index i is the i-th new item.
                if (columnProp != nullptr) Apply(*list->At(i), *columnProp, value);
            }
        }
        // Items are still made when no column carries values.
        makeItems();
    }

    // The items of a nested record are made at its first value column, for the covered items
    // that ask for some; the later columns fill them. What is kept per item grows with what
    // was made, so a record that claims many items costs what it holds, not what it claims.
    void ReadNested(const QString& name) {
        // Each value column holds, for every covered item, a count k followed by k values.
        const qint32 covered = in_.Int32();
        const quint16 columns = in_.Number<quint16>();
        if (covered < 0) Damaged("a negative item count");
        const TBizClassInfo* nestedClass = nullptr;
        std::vector<NestedTarget> targets;
        bool first = true;
        for (quint16 c = 0; c < columns; ++c) {
            const QString column = in_.Name();
            quint8 tag = 0;
            if (!ColumnTag(tag)) continue;
            const TPropInfo* columnProp = nullptr;
            size_t next = 0;  // the first target not behind the item read
            for (qint32 i = 0; i < covered; ++i) {
                const qint32 k = in_.Int32();
                if (k <= 0) continue;
                in_.Need(qint64(k) * kMinValueBytes);
                // Targets are created only during the first value column, and later columns fill
                // only those targets.
                if (first && lastList_ != nullptr && i < lastList_->Count()) {
                    TBizObject* item = lastList_->At(i);
                    const TPropInfo* nested =
                        item ? FindPropInfo(item->ClassInfo(), name) : nullptr;
                    if (nested != nullptr && nested->kind == PropKind::List) {
                        if (nestedClass == nullptr) nestedClass = &FindCacheItemClass(name);
                        std::unique_ptr<TBizList>& field = PropList(*item, *nested);
                        if (field == nullptr) {
                            TObjectBudget::ChargeList();
                            field = std::make_unique<TBizList>();
                        }
                        // Capacity grows in steps of at least 16, doubling after that (16, 32,
                        // 64), and each step is charged to the budget before memory is reserved.
                        if (targets.size() == targets.capacity()) {
                            const size_t more = std::max<size_t>(16, targets.capacity());
                            TObjectBudget::ChargeBytes(qint64(more * sizeof(NestedTarget)));
                            targets.reserve(targets.capacity() + more);
                        }
                        // Start is the list's count before appending, so nested items already
                        // present stay and the new ones follow them.
                        targets.push_back({i, field.get(), field->Count(), k});
                        AppendBizObjects(*field, *nestedClass, k);
                    }
                }
                if (columnProp == nullptr && nestedClass != nullptr) {
                    columnProp = ValueProp(*nestedClass, column);
                }
                while (next < targets.size() && targets[next].item < i) ++next;
                const NestedTarget* target =
                    next < targets.size() && targets[next].item == i ? &targets[next] : nullptr;
                for (qint32 j = 0; j < k; ++j) {
                    const Stored value = in_.Value(tag);
                    // A later column may claim more values for an item than were made in the first
                    // column; the extra values are read and dropped.
                    if (target != nullptr && columnProp != nullptr && j < target->made) {
                        Apply(*target->list->At(target->start + j), *columnProp, value);
                    }
                }
            }
            first = false;
        }
    }

    // A covered item that received nested items: where they begin in its list, how many.
    struct NestedTarget {
        // Index of the covered item in lastList_.
        qint32 item;
        TBizList* list;
        int start;
        qint32 made;
    };

    TBizObject& user_;
    ImageReader in_;
    TBizList* lastList_ = nullptr;
};

}  // namespace

// Plain properties are written first and list records after them, each in property-table order.
// Only text properties and list columns add to the cost.
QByteArray SaveUserCacheBinary(TBizObject& user, TCacheImageCost* cost) {
    ImageWriter out;
    const TPropertyList& props = PropertyTableOf(user.ClassInfo(), false).list;
    for (const TPropEntry& entry : props) {
        const int tag = TagOf(entry.info->kind);
        if (tag < 0 || tag == kList || IsEmptyValue(user, *entry.info)) continue;
        out.Name(entry.info->name, false);
        out.Byte(quint8(tag));
        const qsizetype units = out.Value(user, *entry.info);
        if (cost != nullptr && IsText(entry.info)) {
            cost->objectBytes += TObjectBudget::TextBytes(units);
        }
    }
    for (const TPropEntry& entry : props) {
        if (entry.info->kind != PropKind::List) continue;
        if (TBizList* list = PropList(user, *entry.info).get()) {
            WriteList(out, entry, *list, cost);
        }
    }
    return out.Finish();
}

void LoadUserCacheBinary(TBizObject& user, QByteArrayView image) {
    ImageReader head(image);
    const qint32 length = head.Int32();
    // Bytes past the stated length are ignored, since only that slice is loaded.
    if (length < 0 || length > head.Left()) Damaged("the length word exceeds the file");
    // The budget object stays alive for the whole load, during which every Charge call below is
    // made.
    const TObjectBudget budget;
    ImageLoader(user, image.sliced(4, length)).Run();
}

// The search for "of" ignores case; for example, "roleOfUser" is cut to "role", and TRNVrole,
// Trole, TCrmrole and TRptrole are tried in that order, the first registered class winning. The
// Error text names the cut class after "TRNV".
const TBizClassInfo& FindCacheItemClass(const QString& name) {
    QString cut = name;
    const qsizetype of = cut.indexOf(QLatin1String("of"), 0, Qt::CaseInsensitive);
    if (of >= 0) cut.truncate(of);
    for (const char* prefix : {"TRNV", "T", "TCrm", "TRpt"}) {
        if (const TBizClassInfo* info = FindBizClass(QLatin1String(prefix) + cut)) return *info;
    }
    throw Error(QStringLiteral("类TRNV") + cut + QStringLiteral("未注册或其所在包未加载"));
}

}  // namespace portlex
