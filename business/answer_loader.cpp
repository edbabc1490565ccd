// Answer loading: the error check of ParseAnswer and the DOM loader (LoadResponse).
#include "business/answer_loader.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <exception>

#include "business/biz_class_registry.h"
#include "business/biz_object.h"
#include "business/biz_texts.h"
#include "business/object_budget.h"
#include "business/sax_loader.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/xml_prescan.h"
#include "foundation/xml_reading.h"
#include "platform/notification_hub.h"

namespace portlex {
namespace {

// Name of the element that carries an item's branch. ElementNames puts it after every property
// name, so in a found-children result it is always byName.back().
const QString kBranchElement = QStringLiteral("bizobjcompbranch");

// Sent on the GUI thread; posted from any other thread (the message thread), which must not
// wait for the GUI.
void NotifyParse(qint64 code) {
    // Posts when an application exists and the caller is not on its thread. Otherwise it sends,
    // which includes the case where no QCoreApplication exists.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        platform::PostNotification(MainWindowHandle, kTransferNotifyMessage, code, 0);
    } else {
        platform::SendNotification(MainWindowHandle, kTransferNotifyMessage, code, 0);
    }
}

// Reads the trimmed text as a decimal integer, so " 42 " gives 42. Empty or non-numeric text
// raises Error. ParseOnDom catches that Error and reports the whole answer as unreadable.
qint32 ErrorNumber(const QString& text) {
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    if (!ok) throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// Looks the class up case-insensitively in the registry. An unregistered name raises Error rather
// than returning null, so callers can use the reference directly.
const TBizClassInfo& RegisteredClass(const QString& className) {
    const TBizClassInfo* info = FindBizClass(className);
    if (info == nullptr) throw Error(QStringLiteral("未注册%1类").arg(className));
    return *info;
}

bool IsStringKind(PropKind kind) {
    return kind == PropKind::AnsiString || kind == PropKind::WideString;
}

// An item's branch from its branch element; a branch of its own gives the item its own
// context, charged with it.
void SetItemBranch(TBizObject& item, _xmlNode* branchElement) {
    // When the text equals the branch the item already has (usually the one copied from the owner
    // by CopyContextTo), nothing is charged or written. Otherwise the budget is charged for the
    // text plus four QString sizes before SetBranch writes it. SetBranch's write detaches the
    // shared context.
    const QString branch = NodeText(branchElement);
    if (branch == item.Branch()) return;
    TObjectBudget::ChargeText(branch.size() + qsizetype(4 * sizeof(QString)));
    item.SetBranch(branch);
}

// A list property's list, emptied, or made when the object has none.
TBizList& FreshList(TBizObject& object, const TPropInfo& prop) {
    // An existing list is cleared and reused without a charge. Only a list made here is charged
    // through ChargeList. Callers call this even when the plural element is absent, so an absent
    // element still leaves the list empty.
    std::unique_ptr<TBizList>& list = PropList(object, prop);
    if (list) {
        ClearObjectList(list.get());
    } else {
        TObjectBudget::ChargeList();
        list = std::make_unique<TBizList>();
    }
    return *list;
}

}  // namespace

AliasTwins FindAliasTwins(TBizObject& object, const TPropertyList& props) {
    // Groups entry indices by the field address each entry resolves to on this object. List
    // properties are left out.
    QHash<void*, QList<int>> byField;
    for (int i = 0; i < props.size(); ++i) {
        if (props[i].info->kind != PropKind::List) byField[props[i].info->field(object)].append(i);
    }
    AliasTwins twins;
    // Only fields reached by two or more entries produce twins, and each index maps to all the
    // others. Example: entries 2 and 5 share a field, giving {2: [5], 5: [2]}. Three sharing
    // entries 1, 3, 4 give 1 → [3, 4], 3 → [1, 4] and 4 → [1, 3].
    for (const QList<int>& same : std::as_const(byField)) {
        if (same.size() < 2) continue;
        for (int i : same) {
            for (int j : same) {
                if (i != j) twins[i].append(j);
            }
        }
    }
    return twins;
}

namespace {

// The element names the items of a class read: each property's (a list property's plural),
// then the branch's.
QStringList ElementNames(const TPropertyList& props) {
    // Name i matches property entry i, so a finder index is also a property index. The extra
    // reserved slot is for the branch name at the end. Example: a list property "item" is looked
    // for as element "items".
    QStringList names;
    names.reserve(props.size() + 1);
    for (const TPropEntry& entry : props) {
        names << (entry.info->kind == PropKind::List ? entry.name + u's' : entry.name);
    }
    names << kBranchElement;
    return names;
}

// What an absent or empty element leaves in a property.
void LoadEmptyValue(TBizObject& object, const TPropInfo& prop, bool keepEmptyWide) {
    // Variant, List and any other kind are left untouched. A wide string keeps its value when
    // keepEmptyWide is set, which LoadSelf passes for the kinds that load no lists.
    switch (prop.kind) {
        case PropKind::Integer:
            FieldOf<PropKind::Integer>(object, prop) = 0;
            break;
        case PropKind::Float:
            FieldOf<PropKind::Float>(object, prop) = 0;
            break;
        case PropKind::Currency:
            FieldOf<PropKind::Currency>(object, prop) = {};
            break;
        case PropKind::AnsiString:
            FieldOf<PropKind::AnsiString>(object, prop).clear();
            break;
        case PropKind::WideString:
            if (!keepEmptyWide) FieldOf<PropKind::WideString>(object, prop).clear();
            break;
        default:
            break;
    }
}

// True when the property holds what an absent element leaves in an item (LoadEmptyValue).
bool HoldsEmptyValue(TBizObject& object, const TPropInfo& prop) {
    // Must stay in step with LoadEmptyValue. A property reported as already empty in a new item
    // gets no step when its element is absent, so a mismatch would leave a stale value.
    switch (prop.kind) {
        case PropKind::Integer:
            return FieldOf<PropKind::Integer>(object, prop) == 0;
        case PropKind::Float:
            return FieldOf<PropKind::Float>(object, prop) == 0;
        case PropKind::Currency:
            return FieldOf<PropKind::Currency>(object, prop) == TCurrency{};
        case PropKind::AnsiString:
            return FieldOf<PropKind::AnsiString>(object, prop).isEmpty();
        case PropKind::WideString:
            return FieldOf<PropKind::WideString>(object, prop).isEmpty();
        default:
            // Kinds that LoadEmptyValue does not change count as already empty, so their absence
            // never needs a step.
            return true;  // an absent element leaves the others as they are
    }
}

// The values the kind-4 path rule sets (ApplyPathRule).
bool IsPathRuleName(const QString& name) {
    // Compared exactly, so only the lowercase names match. Property tables here are built with
    // LowerCasePropNames.
    return name == QLatin1String("parentid") || name == QLatin1String("parenttype") ||
           name == QLatin1String("wsright");
}

}  // namespace

// The element finder is built once per reader from the class's element names and reused for every
// item.
TItemReader::TItemReader(const TBizClassInfo& info, const TPropertyList& props)
    : info_(info), props_(props), finder_(ElementNames(props)) {}

std::unique_ptr<TBizObject> TItemReader::NewItem(TBizObject& owner) {
    std::unique_ptr<TBizObject> item = MakeBizObject(info_);
    owner.CopyContextTo(*item);
    // Only the first item is studied. Twins are computed from that item's field addresses, and
    // each property records whether a fresh item already holds its empty value. absentSteps_ keeps
    // every list property, every property a fresh item does not hold empty, and each string
    // path-rule name. Example: an integer that a new item holds as 0 gets no step, but one the
    // constructor sets to 5 does, so its absence resets it to 0.
    if (!studied_) {
        twins_ = FindAliasTwins(*item, props_);
        emptyWhenNew_.resize(size_t(props_.size()));
        for (int i = 0; i < props_.size(); ++i) {
            const TPropEntry& entry = props_[i];
            emptyWhenNew_[size_t(i)] = HoldsEmptyValue(*item, *entry.info);
            if (entry.info->kind == PropKind::List || !emptyWhenNew_[size_t(i)] ||
                (IsStringKind(entry.info->kind) && IsPathRuleName(entry.name))) {
                absentSteps_.push_back(i);
            }
        }
        studied_ = true;
    }
    return item;
}

void TItemReader::FindChildren(_xmlNode* node, TFoundChildren& children) const {
    finder_.Find(node, children);
    // Walk merges this list with absentSteps_ by a linear scan, which needs both lists in
    // ascending order.
    std::sort(children.found.begin(), children.found.end());
}

bool AliasWasSent(const AliasTwins& twins, int index, const std::vector<_xmlNode*>& byName) {
    // Returns early when there are no twins, which avoids a hash lookup per absent element.
    if (twins.isEmpty()) return false;  // most classes
    const auto indices = twins.constFind(index);
    if (indices == twins.constEnd()) return false;
    for (const int twin : *indices) {
        // byName is indexed by property entry, and a null slot means that name's element was
        // absent.
        if (byName[size_t(twin)] != nullptr) return true;
    }
    return false;
}

void LoadValueFromElement(TBizObject& object, const TPropInfo& prop, _xmlNode* element,
                          bool keepEmptyWide) {
    // A null element means the element was absent, and the property takes its empty value just as
    // it would for empty text.
    if (element == nullptr) {
        LoadEmptyValue(object, prop, keepEmptyWide);
        return;
    }
    // An integer written in ASCII, as the server writes them, read from the bytes.
    if (prop.kind == PropKind::Integer) {
        // When the bytes do not read as an integer, the code falls through to the general path.
        // There NodeText and SetPropText convert the text, or raise Error for a value that does
        // not convert.
        bool ok = false;
        const qint32 value = OnlyTextOf(element).trimmed().toInt(&ok);
        if (ok) {
            FieldOf<PropKind::Integer>(object, prop) = value;
            return;
        }
    }
    const QString text = NodeText(element);
    // Empty text is treated as an absent element, so for example an empty integer element gives 0.
    if (text.isEmpty()) {
        LoadEmptyValue(object, prop, keepEmptyWide);
        return;
    }
    // Only text-holding kinds are charged for their length. Numbers take no extra memory.
    if (IsStringKind(prop.kind) || prop.kind == PropKind::Variant) {
        TObjectBudget::ChargeText(text.size());
    }
    // Only text that has an LF and no CR at all is converted. "a\nb" becomes "a\r\nb", while
    // "a\r\nb\nc" is stored as sent.
    if (prop.kind == PropKind::AnsiString && text.contains(u'\n') && !text.contains(u'\r')) {
        QString converted = text;
        converted.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        SetPropText(object, prop, converted);
        return;
    }
    SetPropText(object, prop, text);
}

void TBizObject::ParseAnswer(const QByteArray& answer) {
    // RequestKind, set by Execute before posting, decides the path. The SAX path loads while
    // parsing; the DOM path keeps the document for LoadResponse.
    if (UsesSaxParser(RequestKind)) {
        ParseOnSax(answer);
    } else {
        ParseOnDom(answer);
    }
}

void TBizObject::ParseOnDom(const QByteArray& answer) {
    QString message;
    try {
        {
            // A document past the bounds, or that the budget cannot hold, is not built.
            const TObjectBudget budget;
            const TXmlNodeEstimate estimate = PrescanXml(answer);
            TObjectBudget::ChargeDocumentNodes(estimate.nodes);
            // What libxml2 converts to UTF-8 may grow: every byte of it may become text.
            TObjectBudget::ChargeBytes(XmlReadAsUtf8(answer)
                                           ? estimate.longTextBytes
                                           : kMostUtf8BytesPerByte * answer.size());
        }
        // The document is kept through DataNode, as its first data element under the root, for
        // LoadResponse to read later. It is kept for error answers too.
        TXmlDocPtr doc = ParseXmlDocument(answer, true, true);
        _xmlNode* first = FirstChildNode(RootElement(doc));
        if (first == nullptr) throw Error(QStringLiteral("the answer's root element is empty"));
        DataNode() = TXmlNodeRef{doc, first};
        if (NodeName(first) == QLatin1String("error")) {
            message = NodeText(ChildElement(first, QStringLiteral("message")));
            // A missing or non-numeric id or type raises Error through ErrorNumber. The answer is
            // then reported as unreadable with ErrorId and ErrorType set to -1.
            ErrorId = ErrorNumber(NodeText(ChildElement(first, QStringLiteral("id"))));
            ErrorType = ErrorNumber(NodeText(ChildElement(first, QStringLiteral("type"))));
            // An error without a message is still an error, never data.
            if (message.isEmpty()) message = BizText(kTextServerErrorNoMessage).arg(ErrorId);
            if (ErrorType == 2 && ErrorId == 70031) {
                message += BizText(kTextError70031) + QStringLiteral("\r<&>");
            } else if (ErrorId == 20011) {
                LoggedIn = false;
                // Exceptions from TerminateMessageThread are swallowed so that the server's error
                // is still raised below.
                try {
                    if (TerminateMessageThread) TerminateMessageThread();
                } catch (...) {
                }
            }
        }
    } catch (const Error& failure) {
        // Only Error is caught here. The -1 values mark the failure as the client's, not a server
        // error id.
        ErrorId = -1;
        ErrorType = -1;
        throw Error(BizText(kTextAnswerUnreadable) + u'\r' + failure.text());
    }
    // The server error is raised outside the try, so it reaches the caller as the server's message
    // and is not wrapped as unreadable.
    if (!message.isEmpty()) {
        ErrorMessage() = message;
        throw Error(message);
    }
}

std::unique_ptr<TXmlToBizObj> TBizObject::CreateSaxHandler() {
    return std::make_unique<TXmlToBizObj>(*this, RequestKind);
}

void TBizObject::ParseOnSax(const QByteArray& answer) {
    // Reset first, so that after the parse a value other than -1 means the handler read an error
    // id.
    ErrorId = -1;
    NotifyParse(kNotifyParseBegins);
    // An exception from OnParseBegin leaves before the try, so in that case neither OnParseEnd nor
    // the end notification fires.
    if (OnParseBegin()) OnParseBegin()(*this);
    std::exception_ptr failure;
    // The failure is held, not rethrown at once, so the end handler and the end notification
    // always run after a parse that started.
    try {
        LoadOnSax(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    // The parse end fires whatever the outcome; a handler that raises replaces the failure.
    if (OnParseEnd()) OnParseEnd()(*this);
    NotifyParse(kNotifyParseEnded);
    if (failure) std::rethrow_exception(failure);
}

void TBizObject::LoadOnSax(const QByteArray& answer) {
    bool errorElement = false;
    try {
        // The handler is destroyed on leaving this block, before any server error is examined.
        const std::unique_ptr<TXmlToBizObj> handler = CreateSaxHandler();
        handler->Parse(answer);
        errorElement = handler->MetErrorElement();
    } catch (const Error& failure) {
        ErrorId = -1;
        ErrorType = -1;
        const QString text = BizText(kTextAnswerUnreadable) + u'\r' + failure.text();
        if (OnParseError()) OnParseError()(*this, text);
        NotifyParse(kNotifyParseFailed);
        throw Error(text);
    }
    // An error element without an id is an error all the same.
    if (errorElement && ErrorId == -1) ErrorId = 0;
    // ErrorMessage() is whatever it holds after the parse. When it is empty, the no-message text
    // with the id is used.
    if (ErrorId != -1) {
        QString text = ErrorMessage();
        if (text.isEmpty()) text = BizText(kTextServerErrorNoMessage).arg(ErrorId);
        if (ErrorType == 2 && ErrorId == 70031) {
            text += BizText(kTextError70031) + QStringLiteral("\r<&>");
        }
        throw Error(text);
    }
}

void TBizObject::LoadResponse(quint8 kind) {
    // Has nothing to do on the SAX path, or when no document was kept. It returns before any
    // notification fires.
    if (UsesSaxParser(RequestKind) || !DataNode()) return;
    NotifyParse(kNotifyParseBegins);
    if (OnParseBegin()) OnParseBegin()(*this);
    try {
        // The objects and the document they are read from share the budget.
        const TObjectBudget budget;
        TObjectBudget::ChargeDocumentNodes(NodeCount(DataNode().doc));
        DomAnswerLoader(*this, DataNode().node).Load(kind);
        // The owner's branch comes from the data element's branch element and is set after its
        // items are loaded.
        SetBranch(NodeText(ChildElement(DataNode().node, kBranchElement)));
        // OnParseEnd runs inside the try, so an Error it raises takes the failure path like a load
        // error. Exceptions that are not Error pass through without the failure notification.
        if (OnParseEnd()) OnParseEnd()(*this);
        NotifyParse(kNotifyParseEnded);
    } catch (const Error& failure) {
        const QString text = BizText(kTextAnswerUnreadable) + u'\r' + failure.text();
        if (OnParseError()) OnParseError()(*this, text);
        NotifyParse(kNotifyParseFailed);
        throw Error(text);
    }
}

// ---- DomAnswerLoader

DomAnswerLoader::DomAnswerLoader(TBizObject& owner, _xmlNode* data) : owner_(owner), data_(data) {}

void DomAnswerLoader::Load(quint8 kind) {
    switch (kind) {
        case kKindInsert:
        case kKindUpdate:
        case kKindSelect:
        case kKindCommand:
            // These kinds load the object's own values and its list properties.
            LoadSelf(true);
            break;
        case kKindSelectRef:
        case kKindSelectAll:
        case kKindSelectH:
            // These kinds fill ResultList, or TreeList for kKindSelectH, from group elements.
            LoadGroups(kind);
            break;
        case kKindNamedLists:
            LoadNamedLists();
            break;
        case kKindWebPrint:
            break;
        default:
            // Any other kind, such as delete or keys-only, loads only the object's own values.
            // Absent wide strings keep their values in this case.
            LoadSelf(false);
            break;
    }
}

TItemReader& DomAnswerLoader::ReaderOf(const QString& className) {
    const TBizClassInfo& info = RegisteredClass(className);
    // Readers are cached per class info for the loader's life, so the study made at a class's
    // first item serves all later items and lists of that class.
    std::unique_ptr<TItemReader>& reader = readers_[&info];
    if (!reader) {
        reader =
            std::make_unique<TItemReader>(info, PropertyTableOf(info, LowerCasePropNames).list);
    }
    return *reader;
}

void DomAnswerLoader::LoadSelf(bool withLists) {
    // Unlike items, the owner is not studied: twins are computed on every call, and every property
    // is visited.
    const TPropertyList& props = owner_.GetPropertyNames();
    const AliasTwins twins = FindAliasTwins(owner_, props);
    TFoundChildren children;
    TChildElementFinder(ElementNames(props)).Find(data_, children);
    const std::vector<_xmlNode*>& byName = children.byName;
    for (int i = 0; i < props.size(); ++i) {
        const TPropEntry& entry = props[i];
        const TPropInfo& prop = *entry.info;
        if (prop.kind == PropKind::List) {
            if (!withLists) continue;
            // The list is emptied even when its element is absent. Nested item lists are loaded
            // only when the owner's LoadItemLists is set.
            LoadListElement(FreshList(owner_, prop), entry.name, byName[size_t(i)],
                            owner_.LoadItemLists);
            continue;
        }
        // The owner's own ANSI parentid and parenttype are never read from the answer.
        if (prop.kind == PropKind::AnsiString && (entry.name == QLatin1String("parentid") ||
                                                  entry.name == QLatin1String("parenttype"))) {
            continue;
        }
        _xmlNode* element = byName[size_t(i)];
        // An absent element whose field was sent under another name leaves that value. Otherwise
        // the property is loaded, or emptied when the element is absent.
        if (element == nullptr && AliasWasSent(twins, i, byName)) continue;
        LoadValueFromElement(owner_, prop, element, !withLists);
    }
}

bool DomAnswerLoader::LoadItemValue(TItemReader& reader, TBizObject& item, int index,
                                    const TFoundChildren& children) {
    // Called only for steps Walk yields, that is, present elements and absentSteps_ entries.
    const TPropInfo& prop = *reader.Props()[index].info;
    if (_xmlNode* value = children.byName[size_t(index)]) {
        LoadValueFromElement(item, prop, value, false);
        return true;
    }
    if (reader.TwinWasSent(index, children.byName)) return false;
    // An absent property that a new item already holds empty needs no write, but still returns
    // true so that the path rule can run.
    if (!reader.EmptyWhenNew(index)) LoadEmptyValue(item, prop, false);
    return true;
}

void DomAnswerLoader::LoadListElement(TBizList& list, const QString& propertyName,
                                      _xmlNode* element, bool loadNested) {
    // An absent, text-only or childless element leaves the list as the caller left it, which is
    // normally empty from FreshList.
    if (element == nullptr || IsTextElement(element) || !HasChildNodes(element)) return;
    // The item class comes from the property name. The children buffer is reused for every item to
    // avoid reallocation.
    TItemReader& reader = ReaderOf(TBizObject::FindRegisteredClass(propertyName, true));
    const TPropertyList& props = reader.Props();
    TFoundChildren children;
    for (_xmlNode* node = FirstChildNode(element); node != nullptr; node = NextSiblingNode(node)) {
        std::unique_ptr<TBizObject> item = reader.NewItem(owner_);
        reader.FindChildren(node, children);
        // The visitor always returns true, so every step is visited. Nested lists are loaded one
        // level deeper at most, because the recursive call passes false. Without loadNested, an
        // item's list properties stay as a new item has them.
        reader.Walk(children, [&](int i) {
            const TPropEntry& entry = props[i];
            if (entry.info->kind != PropKind::List) {
                LoadItemValue(reader, *item, i, children);
            } else if (loadNested) {
                LoadListElement(FreshList(*item, *entry.info), entry.name,
                                children.byName[size_t(i)], false);
            }
            return true;
        });
        SetItemBranch(*item, children.byName.back());
        list.Add(std::move(item));
    }
}

void DomAnswerLoader::LoadGroups(quint8 kind) {
    // The target list is created when missing but never cleared, so items from every group are
    // appended after any already there.
    std::unique_ptr<TBizList>& target =
        kind == kKindSelectH ? owner_.TreeList() : owner_.ResultList();
    if (!target) target = std::make_unique<TBizList>();
    TFoundChildren children;
    for (_xmlNode* group = FirstChildNode(data_); group != nullptr;
         group = NextSiblingNode(group)) {
        // The "rightofobjs" group is skipped here. Text-only and childless groups are skipped as
        // well.
        if (IsTextElement(group) || !HasChildNodes(group) ||
            NodeName(group) == QLatin1String("rightofobjs")) {
            continue;
        }
        // The group's element name selects the item class. The path rule applies only to
        // kKindSelectRef answers.
        TItemReader& reader = ReaderOf(TBizObject::FindRegisteredClass(NodeName(group), false));
        for (_xmlNode* node = FirstChildNode(group); node != nullptr;
             node = NextSiblingNode(node)) {
            target->Add(LoadItem(reader, node, kind == kKindSelectRef, owner_.LoadResultItemLists,
                                 children));
        }
    }
}

void DomAnswerLoader::LoadNamedLists() {
    TFoundChildren children;
    for (_xmlNode* group = FirstChildNode(data_); group != nullptr;
         group = NextSiblingNode(group)) {
        if (IsTextElement(group) || !HasChildNodes(group)) continue;
        const QString groupName = NodeName(group);
        // The group name without its last character is the list property's name, so "items"
        // selects "item". When several entries have that name, the last one wins.
        const QString listName = groupName.chopped(1);
        const TPropInfo* prop = nullptr;
        for (const TPropEntry& entry : owner_.GetPropertyNames()) {
            if (entry.name == listName) prop = entry.info;
        }
        // An unknown name, or a name that is not a list, raises Error. ParseOnDom's caller then
        // reports the answer as unreadable.
        if (prop == nullptr || prop->kind != PropKind::List) {
            throw Error(QStringLiteral("The answer names no list property \"%1\"").arg(listName));
        }
        std::unique_ptr<TBizList>& list = PropList(owner_, *prop);
        // An existing list is kept and appended to. These items load no nested lists and no path
        // rule.
        if (!list) list = std::make_unique<TBizList>();
        TItemReader& reader = ReaderOf(TBizObject::FindRegisteredClass(groupName, false));
        for (_xmlNode* node = FirstChildNode(group); node != nullptr;
             node = NextSiblingNode(node)) {
            list->Add(LoadItem(reader, node, false, false, children));
        }
    }
}

std::unique_ptr<TBizObject> DomAnswerLoader::LoadItem(TItemReader& reader, _xmlNode* node,
                                                      bool pathRule, bool loadLists,
                                                      TFoundChildren& children) {
    std::unique_ptr<TBizObject> item = reader.NewItem(owner_);
    reader.FindChildren(node, children);
    const TPropertyList& props = reader.Props();
    reader.Walk(children, [&](int i) {
        const TPropEntry& entry = props[i];
        if (entry.info->kind == PropKind::List) {
            // With loadLists false, properties after the first list step in property order are not
            // visited, so they keep the values a new item has.
            if (!loadLists) return false;  // the walk ends at the first list
            LoadListElement(FreshList(*item, *entry.info), entry.name, children.byName[size_t(i)],
                            false);
            return true;
        }
        // The path rule runs only when LoadItemValue reported the value as handled. An absent
        // path-rule name whose twin was sent is left alone.
        if (LoadItemValue(reader, *item, i, children) && pathRule &&
            IsStringKind(entry.info->kind)) {
            ApplyPathRule(*item, entry);
        }
        return true;
    });
    SetItemBranch(*item, children.byName.back());
    return item;
}

void DomAnswerLoader::ApplyPathRule(TBizObject& item, const TPropEntry& entry) {
    // A short-cut owner copies its source paths. Any other owner builds the paths from its own
    // values. A property the owner lacks reads as empty text.
    const bool shortCut = owner_.ClassInfo().InheritsFrom(QStringLiteral("TRNVShortCut"));
    auto ownerText = [this](const char* name) {
        const TPropInfo* prop = owner_.FindProperty(QLatin1String(name));
        return prop != nullptr ? PropText(owner_, *prop) : QString();
    };
    auto publishes = [this](const char* name) {
        return owner_.FindProperty(QLatin1String(name)) != nullptr;
    };
    QString value;
    if (entry.name == QLatin1String("parentid")) {
        if (shortCut) {
            value = ownerText("sourceidpath");
        } else {
            // Object types 10 and 11 use the owner's tssid. Other types use the owner's key
            // property, with KeyIndex counted from 1 by PropertyAt.
            if (owner_.ObjType == 10 || owner_.ObjType == 11) {
                value = ownerText("tssid");
            } else if (const TPropInfo* key = owner_.PropertyAt(owner_.KeyIndex)) {
                value = PropText(owner_, *key);
            }
            // When the owner has a parentid, the item's path extends it. Example: owner parentid
            // "1\2" with key "7" gives "1\2\7".
            if (publishes("parentid")) value = ownerText("parentid") + u'\\' + value;
        }
    } else if (entry.name == QLatin1String("parenttype")) {
        if (shortCut) {
            value = ownerText("sourcetypepath");
        } else {
            value = QString::number(owner_.ObjType);
            // Example: an owner with parenttype "3" and ObjType 5 gives "3\5".
            if (publishes("parenttype")) value = ownerText("parenttype") + u'\\' + value;
        }
    } else if (entry.name == QLatin1String("wsright")) {
        // The default applies when the owner is not a short cut and has no wsright property.
        value = QStringLiteral("11111");
        if (shortCut) {
            value = ownerText("sourcewsright");
        } else if (publishes("wsright")) {
            value = ownerText("wsright");
        }
    } else {
        return;
    }
    // Each path value is charged to the budget before it is stored in the item.
    TObjectBudget::ChargeText(value.size());
    SetPropText(item, *entry.info, value);
}

}  // namespace portlex
