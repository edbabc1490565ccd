/*
 * Fills the owner object from SAX events, choosing what to do with each element by its depth.
 * Depth 2 may open an error element, depth 3 holds the owner's properties or list groups, depth 4
 * their items, depth 5 item properties or nested groups, depth 6 nested items and depth 7 their
 * properties. Text is gathered in elementText_ and stored when a child starts or the element ends.
 * Parse runs the parser on this thread or beside it and turns the handler's first failure, a
 * document type or a parse error into Error. Name and property lookups are cached by the parser's
 * interned name key.
 */
#include "business/sax_loader.h"

#include <atomic>
#include <cmath>

#include "business/biz_class_registry.h"
#include "business/biz_object.h"
#include "business/hash_class.h"
#include "business/object_budget.h"
#include "business/sax_event_pipe.h"
#include "business/xml_dom.h"
#include "foundation/error.h"
#include "foundation/xml_prescan.h"

namespace portlex {
namespace {

// Relaxed order is enough: each Parse reads this value once, and nothing else depends on it. The
// default is 1024 * 1024 = 1048576 bytes.
std::atomic<qsizetype> threadedFromBytes{1024 * 1024};

bool SameText(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// An empty string when the owner has no such property.
QString OwnerText(TBizObject& owner, const char* name) {
    const TPropInfo* prop = owner.FindProperty(QLatin1String(name));
    return prop != nullptr ? PropText(owner, *prop) : QString();
}

// A list property's list, emptied, or made when the object has none.
TBizList* FreshList(TBizObject& object, const TPropInfo& prop) {
    // A reference to the object's own pointer, so the list made below belongs to the object; the
    // budget is charged only when a new list is made.
    std::unique_ptr<TBizList>& list = PropList(object, prop);
    if (list) {
        ClearObjectList(list.get());
    } else {
        TObjectBudget::ChargeList();
        list = std::make_unique<TBizList>();
    }
    return list.get();
}

// The class of the items of a list property, from its first item's element name. The
// property's name fixes the class its items must be of (or derive from) when that class is
// registered; an item of another class is refused, since code that reads the list relies on
// that class.
const TBizClassInfo& ListItemClass(const TPropInfo* listProp, const QString& elementName) {
    const TBizClassInfo& itemClass = LookupItemClass(elementName);
    // Result and tree lists have no list property, so the element name alone fixes the class.
    if (listProp == nullptr) return itemClass;
    const TBizClassInfo* listInfo = nullptr;
    try {
        listInfo =
            FindBizClass(TBizObject::FindRegisteredClass(QLatin1String(listProp->name), true));
    } catch (const Error&) {
    }
    if (listInfo == nullptr) return itemClass;  // no class is registered for the list
    const QString listClass = listInfo->Name();
    // For example, an item of class B goes into a list registered for class A only if B is A or
    // derives from it.
    if (!itemClass.InheritsFrom(listClass)) {
        throw Error(
            QStringLiteral("The list \"%1\" holds %2 objects; the answer put a \"%3\" "
                           "item (%4) in it")
                .arg(QLatin1String(listProp->name), listClass, elementName, itemClass.Name()));
    }
    return itemClass;
}

// A value's text, charged to the load's budget.
QString ChargedText(QByteArrayView utf8) {
    QString text = QString::fromUtf8(utf8);
    // The text is charged in the UTF-16 units of the converted string, not in bytes.
    TObjectBudget::ChargeText(text.size());
    return text;
}

void SetPath(TBizObject& item, const char* name, const QString& value) {
    // An item class without the property is skipped without a failure.
    if (const TPropInfo* prop = FindPropInfo(item.ClassInfo(), QLatin1String(name))) {
        SetPropText(item, *prop, value);
    }
}

}  // namespace

qsizetype SaxThreadedFromBytes() { return threadedFromBytes.load(std::memory_order_relaxed); }
void SetSaxThreadedFromBytes(qsizetype bytes) {
    threadedFromBytes.store(bytes, std::memory_order_relaxed);
}

TXmlToBizObj::TXmlToBizObj(TBizObject& owner, quint8 kind) : owner_(owner), kind_(kind) {
    // Both select kinds fill the result list, which is made here when the owner has none.
    if (kind == kKindSelectRef || kind == kKindSelectAll) {
        listMode_ = true;
        if (!owner.ResultList()) owner.ResultList() = std::make_unique<TBizList>();
        currentList_ = owner.ResultList().get();
        if (owner.ClassInfo().InheritsFrom(QStringLiteral("TRNVShortCut"))) {
            parentIdPath_ = OwnerText(owner, "sourceidpath");
            parentTypePath_ = OwnerText(owner, "sourcetypepath");
        } else {
            // For example, parent "a" and key "7" give "a\7", parent "a\" also gives "a\7", and an
            // empty parent gives just "7".
            auto path = [](const QString& parent, const QString& key) {
                if (parent.isEmpty()) return key;
                return (parent.endsWith(u'\\') ? parent : parent + u'\\') + key;
            };
            if (owner.FindProperty(QStringLiteral("parentid")) != nullptr) {
                // The key joined to the parent id is the text of the property at index 1, or empty
                // when there is none.
                const TPropInfo* first = owner.PropertyAt(1);
                parentIdPath_ = path(OwnerText(owner, "parentid"),
                                     first != nullptr ? PropText(owner, *first) : QString());
            }
            if (owner.FindProperty(QStringLiteral("parenttype")) != nullptr) {
                parentTypePath_ =
                    path(OwnerText(owner, "parenttype"), QString::number(owner.ObjType));
            }
        }
    } else if (kind == kKindSelectH) {
        listMode_ = true;
        if (!owner.TreeList()) owner.TreeList() = std::make_unique<TBizList>();
        currentList_ = owner.TreeList().get();
    }
}

void TXmlToBizObj::Parse(const QByteArray& answer) {
    // An answer past the bounds is refused before any of it is read.
    PrescanXml(answer);
    // The budget is in force for the whole parse, and on either road the handler makes all its
    // charges on this thread.
    const TObjectBudget budget;
    SaxParseOutcome outcome;
    // With the default threshold, an answer of 2 MB takes the threaded road and one of 100 KB is
    // parsed directly.
    if (answer.size() >= SaxThreadedFromBytes()) {
        outcome = ParseBesideSink(answer, *this);
    } else {
        SaxPushParse parse(*this);
        outcome = parse.Run(answer);
    }
    // The handler's failure is checked first: its Stop can cut the parse short, and its message
    // explains that better than the parser's state.
    if (failed_) throw Error(failure_);
    if (outcome.metDocumentType) {
        throw Error(QStringLiteral("document type definitions are not accepted"));
    }
    if (!outcome.wellFormed) {
        throw Error(outcome.parserMessage.isEmpty()
                        ? QStringLiteral("the answer is not a well-formed XML document")
                        : outcome.parserMessage);
    }
}

void TXmlToBizObj::Fail(const QString& message) {
    // Only the first failure is kept; later events return at once because failed_ is set.
    if (failed_) return;
    failed_ = true;
    failure_ = message;
    Stop();  // the parser stops at the next event
}

TXmlToBizObj::ElementName& TXmlToBizObj::NameOf(const void* key, const char* localName) {
    // Interned names lie close together: mix the address bits before taking a slot.
    RecentName& recent =
        recent_[(quint64(quintptr(key)) * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
    if (recent.key == key) return *recent.name;
    // Entries stay where they are, so recent_ and elementName_ may keep pointers to them for the
    // whole parse.
    auto [found, made] = names_.try_emplace(key);
    ElementName& entry = found->second;
    if (made) {
        entry.text = QString::fromUtf8(localName);
        // Each name met is kept for the parse, so many names cost like many objects.
        TObjectBudget::ChargeText(entry.text.size() + qsizetype(sizeof(entry) / 2));
        entry.isError = entry.text == QLatin1String("error");
        entry.isBranch = SameText(entry.text, "bizobjcompbranch");
        entry.isParentKey =
            entry.text == QLatin1String("parentid") || entry.text == QLatin1String("parenttype");
        entry.endsInS = entry.text.endsWith(u's');
    }
    // The slot now holds the newest name, replacing whatever was there.
    recent = RecentName{key, &entry};
    return entry;
}

const TPropInfo* TXmlToBizObj::PropertyOf(TBizObject& object, const void* key, ElementName& name) {
    const TBizClassInfo* info = &object.ClassInfo();
    // A run of elements with the same name in the same class skips the hash entirely.
    if (name.lastClass == info) return name.lastProp;
    const std::pair<const TBizClassInfo*, const void*> id{info, key};
    auto found = properties_.constFind(id);
    if (found == properties_.constEnd()) {
        // A missing property is cached as null too, so it is never looked up twice.
        found = properties_.insert(id, object.FindProperty(name.text));
    }
    name.lastClass = info;
    name.lastProp = *found;
    return name.lastProp;
}

void TXmlToBizObj::StartElement(const void* key, const char* localName) {
    if (failed_) return;
    ElementName* named = nullptr;
    try {
        named = &NameOf(key, localName);
    } catch (const Error& error) {
        // An Error raised while the entry is made ends the load through Fail.
        Fail(error.text());
        return;
    }
    ElementName& entry = *named;
    const QString& name = entry.text;
    // Text standing in front of a child belongs to the parent.
    StoreText();
    if (failed_) return;
    ++depth_;
    // Elements deeper than kMaxXmlNestingDepth end the load.
    if (depth_ > kMaxXmlNestingDepth) {
        Fail(XmlTooDeepMessage());
        return;
    }
    // By default the element's text is stored; the cases below null elementName_ where it is not.
    elementName_ = &entry;
    elementText_.clear();  // keeps its capacity
    currentProp_ = nullptr;
    try {
        switch (depth_) {
            case 1:
                // Text directly under the root is never stored.
                elementName_ = nullptr;
                break;
            case 2:
                if (entry.isError) {
                    inError_ = true;
                    metError_ = true;
                }
                break;
            case 3: {
                // Children of the error element are handled by StoreText's error branch, not as
                // properties.
                if (inError_) break;
                currentProp_ = PropertyOf(owner_, key, entry);
                currentObject_ = &owner_;
                if (entry.isBranch) inBranch_ = true;
                // With SelectRef and SelectH, depth-3 elements are groups of the list set up by
                // the constructor, so their own text is dropped.
                if (kind_ == kKindSelectRef || kind_ == kKindSelectH) {
                    elementName_ = nullptr;
                } else if (kind_ != kKindSelectAll) {
                    currentList_ = nullptr;
                    currentListProp_ = nullptr;
                    // An element such as "Lines" that matches no property is tried as a group of
                    // the list property "Line".
                    if (currentProp_ == nullptr && entry.endsInS) {
                        const TPropInfo* list = owner_.FindProperty(name.chopped(1));
                        if (list != nullptr && list->kind == PropKind::List) {
                            currentList_ = FreshList(owner_, *list);
                            currentListProp_ = list;
                        }
                        elementName_ = nullptr;
                    }
                }
                // These are reset for each group, so the first item of each group fixes the class
                // of that group.
                itemClass_ = nullptr;
                nestedItemClass_ = nullptr;
                itemHasParentId_ = false;
                itemHasParentType_ = false;
                break;
            }
            case 4: {
                currentObject_ = nullptr;
                nestedObject_ = nullptr;
                nestedList_ = nullptr;
                if (currentList_ == nullptr) break;
                // Later items of a group take the class of its first item, whatever their element
                // names.
                if (itemClass_ == nullptr) {
                    itemClass_ = &ListItemClass(currentListProp_, name);
                    if (listMode_) {
                        // Parent paths are written only in list mode, when the item ends.
                        itemHasParentId_ = FindPropInfo(*itemClass_, QStringLiteral("parentid"));
                        itemHasParentType_ =
                            FindPropInfo(*itemClass_, QStringLiteral("parenttype"));
                    }
                }
                currentObject_ = currentList_->Add(MakeBizObject(*itemClass_));
                owner_.CopyContextTo(*currentObject_);
                break;
            }
            case 5: {
                nestedList_ = nullptr;
                nestedListProp_ = nullptr;
                nestedItemClass_ = nullptr;
                if (currentObject_ == nullptr) break;
                currentProp_ = PropertyOf(*currentObject_, key, entry);
                // Nested groups follow the same "name ends in s" rule as depth 3, inside the
                // current item.
                if (currentProp_ == nullptr && entry.endsInS) {
                    const TPropInfo* list = currentObject_->FindProperty(name.chopped(1));
                    if (list != nullptr && list->kind == PropKind::List) {
                        nestedList_ = FreshList(*currentObject_, *list);
                        nestedListProp_ = list;
                        elementName_ = nullptr;
                    }
                }
                break;
            }
            case 6: {
                nestedObject_ = nullptr;
                if (nestedList_ == nullptr) break;
                if (nestedItemClass_ == nullptr) {
                    nestedItemClass_ = &ListItemClass(nestedListProp_, name);
                }
                nestedObject_ = nestedList_->Add(MakeBizObject(*nestedItemClass_));
                owner_.CopyContextTo(*nestedObject_);
                break;
            }
            case 7:
                if (nestedObject_ != nullptr) {
                    currentProp_ = PropertyOf(*nestedObject_, key, entry);
                }
                break;
            // Below depth 7 nothing is stored.
            default:
                elementName_ = nullptr;
                break;
        }
    } catch (const Error& error) {
        Fail(error.text());
    }
}

void TXmlToBizObj::EndElement() {
    if (failed_) return;
    // Text must be stored before depth_ drops, because StoreText picks its target by depth.
    StoreText();
    if (listMode_ && depth_ == 4 && currentObject_ != nullptr) {
        try {
            // These paths replace whatever the answer put into the item's parentid and parenttype.
            if (itemHasParentId_) SetPath(*currentObject_, "parentid", parentIdPath_);
            if (itemHasParentType_) SetPath(*currentObject_, "parenttype", parentTypePath_);
        } catch (const Error& error) {
            Fail(error.text());
        }
    }
    if (depth_ == 2) inError_ = false;
    --depth_;
    // Branch mode lasts only until the next end tag.
    inBranch_ = false;
    currentProp_ = nullptr;
    elementName_ = nullptr;
}

void TXmlToBizObj::Characters(const char* text, int length) {
    if (failed_) return;
    // Text is gathered only where StoreText will use it. Pieces split across events are appended
    // into one value.
    if (inBranch_ || inError_ || (elementName_ != nullptr && currentProp_ != nullptr)) {
        elementText_.append(text, length);
    }
}

void TXmlToBizObj::StoreText() {
    if (elementText_.empty()) return;
    try {
        StoreText(QByteArrayView(elementText_.data(), qsizetype(elementText_.size())));
    } catch (const Error& error) {
        Fail(error.text());
    }
    // The collection is emptied even after a failure, so it is not stored a second time.
    elementText_.clear();
}

void TXmlToBizObj::StoreText(QByteArrayView text) {
    if (inBranch_) {
        // Branch text goes to currentObject_, which is the owner at depth 3.
        if (currentObject_ != nullptr) currentObject_->SetBranch(QString::fromUtf8(text));
        return;
    }
    if (inError_) {
        // Only direct children of the error element (id, type, message) are read.
        if (depth_ == 3 && elementName_ != nullptr) {
            const QString& name = elementName_->text;
            if (name == QLatin1String("id")) {
                // A value that is not a number leaves 0 here, with no failure.
                owner_.ErrorId = text.trimmed().toInt();
            } else if (name == QLatin1String("type")) {
                owner_.ErrorType = text.trimmed().toInt();
            } else if (name == QLatin1String("message")) {
                owner_.ErrorMessage() = QString::fromUtf8(text);
            }
        }
        return;
    }
    // Depth 7 writes to the nested item; every other depth writes to the current object.
    TBizObject* target = depth_ == 7 ? nestedObject_ : currentObject_;
    if (elementName_ == nullptr || currentProp_ == nullptr || target == nullptr) {
        return;
    }
    const TPropInfo& prop = *currentProp_;
    bool ok = true;
    double number = 0;
    // Numbers are read from the bytes; only texts become strings, converted once.
    switch (prop.kind) {
        case PropKind::Integer: {
            const qint32 value = text.trimmed().toInt(&ok);
            if (ok) FieldOf<PropKind::Integer>(*target, prop) = value;
            break;
        }
        case PropKind::Int64: {
            const qint64 value = text.trimmed().toLongLong(&ok);
            if (ok) FieldOf<PropKind::Int64>(*target, prop) = value;
            break;
        }
        case PropKind::Float:
            ok = ParseDecimal(text, number);
            if (ok) FieldOf<PropKind::Float>(*target, prop) = number;
            break;
        case PropKind::Currency:
            // A currency beyond kMaxCurrency is refused the same way as text that is not a number.
            ok = ParseDecimal(text, number) && std::fabs(number) <= kMaxCurrency;
            if (ok) FieldOf<PropKind::Currency>(*target, prop) = TCurrency::FromDouble(number);
            break;
        case PropKind::AnsiString:
            // At depth 3 the owner's own parentid and parenttype strings are not taken from the
            // answer.
            if (depth_ == 3 && elementName_->isParentKey) break;
            FieldOf<PropKind::AnsiString>(*target, prop) = ChargedText(text);
            break;
        case PropKind::Char:
            if (depth_ == 3 && elementName_->isParentKey) break;
            SetPropText(*target, prop, QString::fromUtf8(text));
            break;
        case PropKind::WideString:
            FieldOf<PropKind::WideString>(*target, prop) = ChargedText(text);
            break;
        case PropKind::WideChar:
            SetPropText(*target, prop, QString::fromUtf8(text));
            break;
        default:
            break;  // enumerations, Booleans, sets, variants and lists are not set
    }
    if (!ok) {
        // For example, the text "abc" in an Integer element "qty" fails with "'abc' is not a valid
        // number for qty".
        Fail(QStringLiteral("'%1' is not a valid number for %2")
                 .arg(QString::fromUtf8(text), elementName_->text));
    }
}

}  // namespace portlex
