/*
 * Converts the published properties of business objects to and from text and builds the property
 * tables of each class. Class infos form a parent chain: CollectPropertyNames walks it from the
 * root down, so a subclass property whose name matches an inherited one takes that entry's place,
 * and PropertyTableOf builds that list once per class and letter-case mode. PropText and
 * SetPropText switch on the property kind and reach the field through FieldOf, writing numbers in
 * the C locale and enumerations and sets as their names. Text that does not convert raises Error
 * naming the text and the expected kind.
 */
#include "business/biz_property.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "business/biz_object.h"
#include "foundation/error.h"

namespace portlex {
namespace {

// Made once, so numbers always use '.' as the decimal point whatever the system locale is.
const QLocale& CLocale() {
    static const QLocale c = QLocale::c();
    return c;
}

QString ConversionError(const QString& text, const char* what) {
    return QStringLiteral("'%1' is not a valid %2 value").arg(text, QLatin1String(what));
}

// First name that matches with letter case ignored; -1 without enum info or without a match.
int IdentifierIndex(const TEnumInfo* info, const QString& text) {
    if (info == nullptr) return -1;
    for (int i = 0; i < info->names.size(); ++i) {
        if (info->names[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

// Bit i stands for names[i], and only the first 32 names count; bits 5 (binary 101) with names
// {x,y,z} give "[x,z]", and a null info gives "[]".
QString SetText(const TEnumInfo* info, quint32 bits) {
    QStringList names;
    for (int i = 0; info != nullptr && i < info->names.size() && i < 32; ++i) {
        if (bits & (1u << i)) names.append(info->names[i]);
    }
    return u'[' + names.join(u',') + u']';
}

// One outer pair of brackets is optional and empty parts are skipped, so "" and "[]" give 0 and a
// repeated name just sets its bit again; an unknown name, or one past the 32nd, raises Error.
quint32 ParseSet(const TEnumInfo* info, const QString& text) {
    QString inner = text.trimmed();
    if (inner.startsWith(u'[') && inner.endsWith(u']')) inner = inner.mid(1, inner.size() - 2);
    quint32 bits = 0;
    for (const QString& part : inner.split(u',', Qt::SkipEmptyParts)) {
        const int index = IdentifierIndex(info, part.trimmed());
        if (index < 0 || index >= 32) throw Error(ConversionError(part.trimmed(), "set element"));
        bits |= 1u << index;
    }
    return bits;
}

}  // namespace

// Scales by 10000 and rounds half away from zero: 1.23456 becomes 12346.
TCurrency TCurrency::FromDouble(double value) {
    return TCurrency{std::int64_t(std::llround(value * 10000.0))};
}

// Compares against this class first, then each parent, letter case ignored.
bool TBizClassInfo::InheritsFrom(const QString& className) const {
    for (const TBizClassInfo* info = this; info != nullptr; info = info->parent) {
        if (className.compare(QLatin1String(info->name), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The parent's list comes first, so inherited properties keep their order; a matching own property
// overwrites that entry in place, taking its own spelling and info.
TPropertyList CollectPropertyNames(const TBizClassInfo& info, bool lowerCase) {
    TPropertyList list;
    if (info.parent != nullptr) list = CollectPropertyNames(*info.parent, lowerCase);
    for (const TPropInfo& prop : info.ownProps) {
        const QString declared = QString::fromLatin1(prop.name);
        const QString name = lowerCase ? declared.toLower() : declared;
        bool replaced = false;
        for (TPropEntry& entry : list) {
            if (entry.name.compare(name, Qt::CaseInsensitive) == 0) {
                entry = TPropEntry{name, &prop};
                replaced = true;
                break;
            }
        }
        if (!replaced) list.append(TPropEntry{name, &prop});
    }
    return list;
}

// Keyed by the address of the class info; one cache for declared spellings, one for lower-cased
// names.
const TPropertyTable& PropertyTableOf(const TBizClassInfo& info, bool lowerCase) {
    // Node-based, so a table stays where it is while others are added (objects keep a
    // pointer to theirs); locked, since the message thread loads objects too.
    static std::mutex mutex;
    static std::unordered_map<const TBizClassInfo*, TPropertyTable> tables[2];
    std::lock_guard lock(mutex);
    auto& cache = tables[lowerCase ? 1 : 0];
    auto found = cache.find(&info);
    if (found == cache.end()) {
        TPropertyTable table;
        table.list = CollectPropertyNames(info, lowerCase);
        // byLowerName is keyed by the lower-cased name whatever the mode, so lookups by it ignore
        // letter case.
        for (const TPropEntry& entry : table.list) {
            table.byLowerName.insert(entry.name.toLower(), entry.info);
        }
        found = cache.emplace(&info, std::move(table)).first;
    }
    return found->second;
}

// Own properties are searched before the parent's, so a subclass declaration shadows an inherited
// one; nothing is cached here.
const TPropInfo* FindPropInfo(const TBizClassInfo& info, const QString& name) {
    for (const TBizClassInfo* c = &info; c != nullptr; c = c->parent) {
        for (const TPropInfo& prop : c->ownProps) {
            if (name.compare(QLatin1String(prop.name), Qt::CaseInsensitive) == 0) return &prop;
        }
    }
    return nullptr;
}

// from_chars accepts a leading '-' but not '+', so one '+' is stripped here and "+-" is refused;
// the whole trimmed text must be consumed, and overflow, "inf" and "nan" fail.
bool ParseDecimal(QByteArrayView text, double& value) {
    text = text.trimmed();
    if (text.startsWith('+')) {
        text = text.sliced(1);
        if (text.startsWith('-')) return false;
    }
    if (text.isEmpty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

// Both 0 and -0 give "0"; others keep up to 15 significant digits, so 0.1 gives "0.1".
QString FloatText(double value) {
    if (value == 0) return QStringLiteral("0");
    return CLocale().toString(value, 'g', 15);
}

// The magnitude is taken as -(scaled+1)+1 so the most negative value does not overflow. Trailing
// zeros are dropped: 15000 gives "1.5", 50000 gives "5", -12345 gives "-1.2345".
QString CurrencyText(TCurrency value) {
    const bool negative = value.scaled < 0;
    const quint64 magnitude = negative ? quint64(-(value.scaled + 1)) + 1 : quint64(value.scaled);
    QString text = QString::number(magnitude / 10000);
    QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QChar(u'0'));
    while (fraction.endsWith(u'0')) fraction.chop(1);
    if (!fraction.isEmpty()) text += u'.' + fraction;
    return negative ? u'-' + text : text;
}

// List properties have no text; an enumeration value outside its names is written as a number.
QString PropText(TBizObject& object, const TPropInfo& prop) {
    switch (prop.kind) {
        case PropKind::Integer:
            return QString::number(FieldOf<PropKind::Integer>(object, prop));
        case PropKind::Int64:
            return QString::number(FieldOf<PropKind::Int64>(object, prop));
        case PropKind::Float:
            return FloatText(FieldOf<PropKind::Float>(object, prop));
        case PropKind::Currency:
            return CurrencyText(FieldOf<PropKind::Currency>(object, prop));
        case PropKind::AnsiString:
            return FieldOf<PropKind::AnsiString>(object, prop);
        case PropKind::WideString:
            return FieldOf<PropKind::WideString>(object, prop);
        case PropKind::Enumeration: {
            const int value = FieldOf<PropKind::Enumeration>(object, prop);
            if (prop.enumInfo != nullptr && value >= 0 && value < prop.enumInfo->names.size()) {
                return prop.enumInfo->names[value];
            }
            return QString::number(value);
        }
        case PropKind::Boolean:
            return FieldOf<PropKind::Boolean>(object, prop) ? QStringLiteral("True")
                                                            : QStringLiteral("False");
        case PropKind::Set:
            return SetText(prop.enumInfo, FieldOf<PropKind::Set>(object, prop));
        case PropKind::Char:
            return QString(FieldOf<PropKind::Char>(object, prop));
        case PropKind::WideChar:
            return QString(FieldOf<PropKind::WideChar>(object, prop));
        // Floating variants go through FloatText so they keep the C locale; other variants use
        // QVariant's own text.
        case PropKind::Variant: {
            const QVariant& value = FieldOf<PropKind::Variant>(object, prop);
            if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                return FloatText(value.toDouble());
            }
            return value.toString();
        }
        case PropKind::List:
            return {};
    }
    return {};
}

// Each case checks the text before assigning, so a failed conversion leaves the field unchanged.
void SetPropText(TBizObject& object, const TPropInfo& prop, const QString& text) {
    bool ok = false;
    switch (prop.kind) {
        case PropKind::Integer: {
            // Surrounding spaces are allowed; text out of 32-bit range fails like non-numeric
            // text.
            const qint32 value = text.trimmed().toInt(&ok);
            if (!ok) throw Error(ConversionError(text, "integer"));
            FieldOf<PropKind::Integer>(object, prop) = value;
            return;
        }
        case PropKind::Int64: {
            const qint64 value = text.trimmed().toLongLong(&ok);
            if (!ok) throw Error(ConversionError(text, "integer"));
            FieldOf<PropKind::Int64>(object, prop) = value;
            return;
        }
        case PropKind::Float: {
            double value = 0;
            if (!ParseDecimal(text.toLatin1(), value))
                throw Error(ConversionError(text, "floating point"));
            FieldOf<PropKind::Float>(object, prop) = value;
            return;
        }
        case PropKind::Currency: {
            double value = 0;
            // Values past kMaxCurrency are refused before scaling, keeping the scaled integer in
            // range.
            if (!ParseDecimal(text.toLatin1(), value) || std::fabs(value) > kMaxCurrency) {
                throw Error(ConversionError(text, "currency"));
            }
            FieldOf<PropKind::Currency>(object, prop) = TCurrency::FromDouble(value);
            return;
        }
        case PropKind::AnsiString:
            FieldOf<PropKind::AnsiString>(object, prop) = text;
            return;
        case PropKind::WideString:
            FieldOf<PropKind::WideString>(object, prop) = text;
            return;
        case PropKind::Enumeration: {
            // Only a name is accepted; the number of the value is not, unless it is also a name.
            const int index = IdentifierIndex(prop.enumInfo, text.trimmed());
            if (index < 0) throw Error(ConversionError(text, "enumeration"));
            FieldOf<PropKind::Enumeration>(object, prop) = index;
            return;
        }
        case PropKind::Boolean: {
            // Only "True" or "False", letter case ignored; "1" or "0" raise Error.
            const QString t = text.trimmed();
            if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
                FieldOf<PropKind::Boolean>(object, prop) = true;
            } else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
                FieldOf<PropKind::Boolean>(object, prop) = false;
            } else {
                throw Error(ConversionError(text, "Boolean"));
            }
            return;
        }
        case PropKind::Set:
            FieldOf<PropKind::Set>(object, prop) = ParseSet(prop.enumInfo, text);
            return;
        case PropKind::Char:
            // Only the first character is kept; empty text stores a null character.
            FieldOf<PropKind::Char>(object, prop) = text.isEmpty() ? QChar() : text.front();
            return;
        case PropKind::WideChar:
            FieldOf<PropKind::WideChar>(object, prop) = text.isEmpty() ? QChar() : text.front();
            return;
        case PropKind::Variant:
            // Stored as a string variant; no number conversion is tried.
            FieldOf<PropKind::Variant>(object, prop) = text;
            return;
        // Text never sets a list; lists are reached through PropList.
        case PropKind::List:
            return;
    }
}

// Returns the owning slot itself, so the caller can fill, replace or free the list.
std::unique_ptr<TBizList>& PropList(TBizObject& object, const TPropInfo& prop) {
    return FieldOf<PropKind::List>(object, prop);
}

}  // namespace portlex
