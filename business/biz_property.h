#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <span>

// Published properties of business classes: the protocol vocabulary.
//
// A business class declares its properties once, as an X-macro list of entries
// P(Name, Kind) or, for enumerations and sets, P(Name, Kind, identifierTable); an entry
// A(Name, Kind, Field) publishes a second name for the stored value `Field`. The class
// declaration and its definition expand the list into the member fields and into the
// class's property table:
//
//   // header
//   #define PORTLEX_TRNVCURRENCY_PROPS(P, A) P(CurrId, Integer) P(CurrCode, WideString) ...
//   (one entry per line, each line ending in a backslash)
//   class TRNVCurrency : public TBizObject {
//       PORTLEX_BIZ_CLASS(TRNVCurrency, TBizObject, PORTLEX_TRNVCURRENCY_PROPS)
//     public:
//       TRNVCurrency();
//   };
//   // source
//   PORTLEX_BIZ_DEFINE_CLASS(TRNVCurrency, TBizObject, PORTLEX_TRNVCURRENCY_PROPS)
//
// The fields carry the property names (`obj.CurrCode`), typed by kind (BizField below):
// integer -> Integer (qint32), text -> WideString (QString), double -> Float, currency ->
// Currency (TCurrency), list -> List (std::unique_ptr<TBizList>, null while the object has
// no list). A property whose name equals an ancestor's (letter case ignored) takes the
// ancestor's place in the property list but has a field of its own; a field named like a
// TBizObject member (ObjType, KeyIndex, VaultId) hides it, and code of the class reaches the
// base member as TBizObject::ObjType. PORTLEX_BIZ_CLASS ends in `private:`.
//
// A class is found by name (answer loaders, CreateByClassName) once registered:
// RegisterBizClass(TRNVCurrency::StaticClassInfo()) (biz_class_registry.h).
namespace portlex {

class TBizObject;
class TBizList;

enum class PropKind : std::uint8_t {
    Integer,      // signed 32-bit
    Int64,        // signed 64-bit
    Float,        // double
    Currency,     // fixed point, four decimals
    AnsiString,   // 8-bit text on the wire of the original; lone LF loads as CR LF
    WideString,   // UTF-16 text
    Enumeration,  // int, named by an identifier table
    Boolean,      // bool, "False" / "True"
    Set,          // bit set over an identifier table, "[a,b]"
    Char,         // one character
    WideChar,     // one UTF-16 character
    Variant,      // QVariant
    List,         // list of business objects (std::unique_ptr<TBizList>, null = none)
};

// A fixed-point currency value with four decimals, read and written as a number.
struct TCurrency {
    std::int64_t scaled = 0;  // value * 10000
    static TCurrency FromDouble(double value);
    double ToDouble() const { return double(scaled) / 10000.0; }
    bool operator==(const TCurrency&) const = default;
};

// Identifiers of an enumeration or of the elements of a set, in value order.
struct TEnumInfo {
    QStringList names;
};

template <PropKind K>
struct BizFieldType;
template <>
struct BizFieldType<PropKind::Integer> {
    using type = qint32;
};
template <>
struct BizFieldType<PropKind::Int64> {
    using type = qint64;
};
template <>
struct BizFieldType<PropKind::Float> {
    using type = double;
};
template <>
struct BizFieldType<PropKind::Currency> {
    using type = TCurrency;
};
template <>
struct BizFieldType<PropKind::AnsiString> {
    using type = QString;
};
template <>
struct BizFieldType<PropKind::WideString> {
    using type = QString;
};
template <>
struct BizFieldType<PropKind::Enumeration> {
    using type = int;
};
template <>
struct BizFieldType<PropKind::Boolean> {
    using type = bool;
};
template <>
struct BizFieldType<PropKind::Set> {
    using type = quint32;
};
template <>
struct BizFieldType<PropKind::Char> {
    using type = QChar;
};
template <>
struct BizFieldType<PropKind::WideChar> {
    using type = QChar;
};
template <>
struct BizFieldType<PropKind::Variant> {
    using type = QVariant;
};
template <>
struct BizFieldType<PropKind::List> {
    using type = std::unique_ptr<TBizList>;
};

template <PropKind K>
using BizField = typename BizFieldType<K>::type;

// One published property: its declared name, kind and where its value is stored.
struct TPropInfo {
    const char* name;
    PropKind kind;
    void* (*field)(TBizObject&);  // the stored value, of type BizField<kind>
    const TEnumInfo* enumInfo;    // enumerations and sets; else null
};

// A class of business objects: name, parent, own properties in declaration order, its
// constructor and the size of its objects. Loaders make objects through MakeBizObject
// (biz_class_registry.h), which charges the load's memory budget.
struct TBizClassInfo {
    const char* name;
    const TBizClassInfo* parent;
    std::span<const TPropInfo> ownProps;
    TBizObject* (*create)();
    std::size_t size;

    QString Name() const { return QString::fromLatin1(name); }
    // True for this class and its descendants; names compared without regard to case.
    bool InheritsFrom(const QString& className) const;
};

// One entry of an object's property list: the listed name (lower case while
// LowerCasePropNames is set) and the property.
struct TPropEntry {
    QString name;
    const TPropInfo* info;
};
using TPropertyList = QList<TPropEntry>;

// Ancestors' properties first, then the class's own, each in declaration order; a
// redeclared name keeps the ancestor's place.
TPropertyList CollectPropertyNames(const TBizClassInfo& info, bool lowerCase);

// The property list of a class with a lookup by lower-case name, made once per class and
// name form and kept for the process (GUI thread only).
struct TPropertyTable {
    TPropertyList list;
    QHash<QString, const TPropInfo*> byLowerName;
};
const TPropertyTable& PropertyTableOf(const TBizClassInfo& info, bool lowerCase);
// The property named `name`, letter case ignored; null when there is none.
const TPropInfo* FindPropInfo(const TBizClassInfo& info, const QString& name);

// Value access by property. Numbers are written with "." whatever the locale.
template <PropKind K>
BizField<K>& FieldOf(TBizObject& object, const TPropInfo& prop) {
    return *static_cast<BizField<K>*>(prop.field(object));
}
// The value as text: numbers in decimal, enumerations and Booleans by identifier, sets as
// "[a,b]". Lists give an empty text.
QString PropText(TBizObject& object, const TPropInfo& prop);
// Sets the value from text. Raises Error for a number, identifier or set text that does
// not read. Lists are left alone.
void SetPropText(TBizObject& object, const TPropInfo& prop, const QString& text);
// The list of a list property (may be null).
std::unique_ptr<TBizList>& PropList(TBizObject& object, const TPropInfo& prop);

// Number texts: "." as the decimal mark, whatever the locale.
QString FloatText(double value);
// Reads a decimal number ("." as the mark, optional sign and exponent, blanks around it);
// false for anything else, also for infinities and NaN.
bool ParseDecimal(QByteArrayView text, double& value);
// The largest currency value that fits the fixed-point form.
inline constexpr double kMaxCurrency = 9.2e14;
QString CurrencyText(TCurrency value);

// The identifier table of a property entry (none for most kinds).
constexpr const TEnumInfo* EnumInfoOf() { return nullptr; }
constexpr const TEnumInfo* EnumInfoOf(const TEnumInfo& info) { return &info; }

}  // namespace portlex

// Class declaration and definition helpers (see the top of this file).
#define PORTLEX_BIZ_FIELD_(Name, Kind, ...) ::portlex::BizField<::portlex::PropKind::Kind> Name{};
#define PORTLEX_BIZ_NO_FIELD_(Name, Kind, Field)

#define PORTLEX_BIZ_CLASS(Class, Parent, PROPS)                                              \
  public:                                                                                    \
    static const ::portlex::TBizClassInfo& StaticClassInfo();                                \
    const ::portlex::TBizClassInfo& ClassInfo() const override { return StaticClassInfo(); } \
    PROPS(PORTLEX_BIZ_FIELD_, PORTLEX_BIZ_NO_FIELD_)                                         \
                                                                                             \
  private:

#define PORTLEX_BIZ_PROP_ENTRY_(Name, Kind, ...)                                                  \
    ::portlex::TPropInfo{                                                                         \
        #Name, ::portlex::PropKind::Kind,                                                         \
        [](::portlex::TBizObject& o) -> void* { return &static_cast<PortlexBizSelf_&>(o).Name; }, \
        PORTLEX_BIZ_ENUM_INFO_(__VA_ARGS__)},
#define PORTLEX_BIZ_ALIAS_ENTRY_(Name, Kind, Field)                                                \
    ::portlex::TPropInfo{                                                                          \
        #Name, ::portlex::PropKind::Kind,                                                          \
        [](::portlex::TBizObject& o) -> void* { return &static_cast<PortlexBizSelf_&>(o).Field; }, \
        nullptr},
#define PORTLEX_BIZ_ENUM_INFO_(...) ::portlex::EnumInfoOf(__VA_ARGS__)

#define PORTLEX_BIZ_DEFINE_CLASS(Class, Parent, PROPS)                                       \
    const ::portlex::TBizClassInfo& Class::StaticClassInfo() {                               \
        using PortlexBizSelf_ = Class;                                                       \
        static const ::portlex::TPropInfo props[] = {                                        \
            PROPS(PORTLEX_BIZ_PROP_ENTRY_, PORTLEX_BIZ_ALIAS_ENTRY_)::portlex::TPropInfo{}}; \
        static const ::portlex::TBizClassInfo info{                                          \
            #Class, &Parent::StaticClassInfo(),                                              \
            std::span<const ::portlex::TPropInfo>(props, std::size(props) - 1),              \
            []() -> ::portlex::TBizObject* { return new Class(); }, sizeof(Class)};          \
        return info;                                                                         \
    }
