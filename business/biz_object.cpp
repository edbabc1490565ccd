/*
 * Holds the owning object list and the business object's context, property lookup, copying and
 * request methods. A request goes Execute → PostCommand → Post, which transfers the request and
 * calls ParseAnswer, and Execute then calls LoadResponse to fill the object when online or logged
 * in. Objects made under one login on one thread share a copy-on-write context that SetBranch
 * detaches when it writes. Failures from any step are raised again as Error with a message from
 * ComposeFailure.
 */
#include "business/biz_object.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include "business/biz_class_registry.h"
#include "business/biz_texts.h"
#include "business/data_packet_answer.h"
#include "business/object_budget.h"
#include "business/sax_loader.h"
#include "foundation/data_packet.h"
#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/folder_helpers.h"
#include "foundation/sys_vars.h"

Q_LOGGING_CATEGORY(lcBusiness, "portlex.business")

namespace portlex {

// Unset unless assigned elsewhere. ParseOnDom calls it only when it is set, and ignores anything
// it throws.
std::function<void()> TerminateMessageThread;

namespace {

bool SameText(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- TBizList

TBizList::TBizList() = default;
TBizList::~TBizList() { Clear(); }

// Returns the raw pointer to the item the list now owns. The pointer stays valid until the item is
// removed or the list is cleared.
TBizObject* TBizList::Add(std::unique_ptr<TBizObject> item) {
    items_.push_back(std::move(item));
    return items_.back().get();
}

void TBizList::Clear() {
    while (!items_.empty()) items_.pop_back();
}

// Removes null slots only. The remaining items keep their order.
void TBizList::Pack() { std::erase(items_, nullptr); }

std::unique_ptr<TBizObject> TBizList::Take(int index) {
    // at() raises std::out_of_range for a bad index, and the erase shifts later items down by one.
    std::unique_ptr<TBizObject> item = std::move(items_.at(size_t(index)));
    items_.erase(items_.begin() + index);
    return item;
}

void ClearObjectList(TBizList* list) {
    if (list != nullptr) list->Clear();
}

void TBizObject::FreeList(std::unique_ptr<TBizList>& list, bool alsoList) {
    ClearObjectList(list.get());
    // Without alsoList the list object stays, emptied, for reuse.
    if (alsoList) list.reset();
}

// ---- TBizObject

const TBizClassInfo& TBizObject::StaticClassInfo() {
    static const TBizClassInfo info{"TBizObject",
                                    nullptr,
                                    {},
                                    []() -> TBizObject* { return new TBizObject(); },
                                    sizeof(TBizObject)};
    return info;
}

TBizObject::TBizObject() : context_(CurrentLoginContext()) {
    TransferForm = DataTransferForm;
    if (LoggedIn) VaultId = GetCurSysLoginVaultId();
}

// The context an object starts with: empty, or while logged in the current login's. Objects
// made on one thread under the same login share one (the pushed-message thread makes objects
// too; the shared data is never written, a change copies it).
QSharedDataPointer<TBizObject::TBizContext> TBizObject::CurrentLoginContext() {
    // The logged-out context is one shared empty instance. The login context is one instance per
    // thread, rebuilt when the login GUID or server changes. constData() reads it without
    // detaching the shared data.
    static const QSharedDataPointer<TBizContext> none(new TBizContext);
    thread_local QSharedDataPointer<TBizContext> login(new TBizContext);
    if (!LoggedIn) return none;
    const QString guid = GetCurSysLoginGUID();
    const QString server = GetCurSysServerUrl();
    if (login.constData()->loginGuid != guid || login.constData()->serverBase != server) {
        login = QSharedDataPointer<TBizContext>(new TBizContext);
        login->loginGuid = guid;
        login->serverBase = server;
    }
    return login;
}

TBizObject::~TBizObject() = default;

TBizObject::TBizActionState::TBizActionState() = default;
TBizObject::TBizActionState::~TBizActionState() = default;

const TBizObject::TBizActionState& TBizObject::ActionOrNone() const {
    static const TBizActionState none;
    // A shared empty state is returned when the object has none, so no state is allocated just to
    // read it.
    return action_ ? *action_ : none;
}

void TBizObject::SetBranch(const QString& text) {
    // Writes only on a change, because writing through the shared pointer detaches the context for
    // this object.
    if (Branch() != text) context_->branch = text;
}

void RaiseForeignListItem(const TBizObject& item, const char* expected) {
    throw Error(QStringLiteral("A list of %1 objects holds an object of class %2.")
                    .arg(QLatin1String(expected), item.ClassName()));
}

std::unique_ptr<TBizObject> TBizObject::CreateByClassName(const QString& className) const {
    // An empty name means this object's own class. An unregistered name raises Error, and creation
    // is charged to the budget through MakeBizObject.
    const QString name = className.isEmpty() ? ClassName() : className;
    const TBizClassInfo* info = FindBizClass(name);
    if (info == nullptr) throw Error(QStringLiteral("未注册%1类").arg(name));
    return MakeBizObject(*info);
}

std::unique_ptr<TBizObject> TBizObject::CreateChildByName(const QString& elementName) {
    if (elementName.isEmpty()) return nullptr;
    // The object made here is only a template. It is destroyed on return after a deep clone of it
    // is made.
    const std::unique_ptr<TBizObject> made = CreateByClassName(elementName);
    return made->Clone(true);
}

std::unique_ptr<TBizObject> TBizObject::Clone(bool deep) {
    // ServiceWord is copied explicitly, because AssignFrom copies only context and published
    // properties.
    std::unique_ptr<TBizObject> copy = NewSameClass();
    copy->AssignFrom(*this, deep);
    copy->ServiceWord = ServiceWord;
    return copy;
}

void TBizObject::AssignFrom(TBizObject& source, bool deep) {
    CopyPublishedProps(source, *this, deep);
}

void TBizObject::CopyContextTo(TBizObject& other) {
    // Does nothing while logged out. Otherwise the target shares this context, so its branch and
    // server data match until one writes.
    if (!LoggedIn) return;
    other.context_ = context_;  // server base, login GUID, download base and branch
    other.VaultId = VaultId;
    other.SetBranch(Branch());
}

const TPropertyList& TBizObject::GetPropertyNames() {
    // The class's property table is looked up once and cached in PropertyNameList.
    if (PropertyNameList == nullptr) {
        PropertyNameList = &PropertyTableOf(ClassInfo(), LowerCasePropNames);
    }
    return PropertyNameList->list;
}

const TPropInfo* TBizObject::FindProperty(const QString& name) {
    GetPropertyNames();
    // Case-insensitive, because the table is keyed by lowercased names.
    return PropertyNameList->byLowerName.value(name.toLower(), nullptr);
}

const TPropInfo* TBizObject::PropertyAt(int position) {
    const TPropertyList& list = GetPropertyNames();
    // Positions count from 1. Position 0, a negative position or one past the end gives null.
    return position >= 1 && position <= list.size() ? list[position - 1].info : nullptr;
}

QString TBizObject::GetParentPath() {
    const TPropInfo* key = PropertyAt(KeyIndex);
    const QString keyText = key != nullptr ? PropText(*this, *key) : QString();
    if (const TPropInfo* parent = FindProperty(QStringLiteral("parentid"))) {
        // Example: parentid "3\5" with key text "9" gives "3\5\9". Without a parentid property the
        // result is just the key text.
        return PropText(*this, *parent) + u'\\' + keyText;
    }
    return keyText;
}

QString TBizObject::GetVaultCacheFolder() {
    // The root defaults to the temp folder on first use.
    if (VaultCacheRoot().isEmpty()) VaultCacheRoot() = GetTempFolder();
    const QString folder =
        IncludeBackslash(VaultCacheRoot()) +
        QStringLiteral("vault_%1.{BDEADF00-C265-11d0-BCED-00A0C90AB50F}/").arg(VaultId);
    // A folder that cannot be made is an error, not a path to use.
    if (!QFileInfo(folder).isDir()) ForceFolderOrRaise(folder);
    return folder;
}

void TBizObject::GetPropertyAsVariant(const QString& name, QString& value) {
    // Reads from the kept answer document. Without one, value is left unchanged.
    if (DataNode()) value = NodeText(ChildElement(DataNode().node, name));
}

void TBizObject::CopyPublishedProps(TBizObject& source, TBizObject& target, bool deep) {
    source.CopyContextTo(target);
    for (const TPropEntry& entry : target.GetPropertyNames()) {
        const TPropInfo& prop = *entry.info;
        // Properties are matched by the target's property name in the source class, and any the
        // source lacks are skipped.
        const TPropInfo* from = FindPropInfo(source.ClassInfo(), QLatin1String(prop.name));
        if (from == nullptr) continue;
        switch (prop.kind) {
            case PropKind::AnsiString:
                // String kinds are copied even when empty, so the target takes the source's empty
                // text.
                SetPropText(target, prop, PropText(source, *from));
                break;
            case PropKind::WideString:
                SetPropText(target, prop, PropText(source, *from));
                break;
            case PropKind::List: {
                // A shallow copy leaves the target's list untouched. A deep copy empties or makes
                // the list, and then fills it only when the source has a list.
                if (!deep) break;
                std::unique_ptr<TBizList>& list = PropList(target, prop);
                if (list) {
                    list->Clear();
                } else {
                    list = std::make_unique<TBizList>();
                }
                if (from->kind != PropKind::List || !PropList(source, *from)) break;
                TBizList& items = *PropList(source, *from);
                // Pack removes null slots from the source list itself before counting.
                items.Pack();
                const QString itemClass = FindRegisteredClass(entry.name, true);
                for (int i = 0; i < items.Count(); ++i) {
                    // Each item becomes a new object of the class registered for the property's
                    // name, filled by a deep recursive copy.
                    std::unique_ptr<TBizObject> copy = target.CreateByClassName(itemClass);
                    CopyPublishedProps(*items.At(i), *copy, true);
                    list->Add(std::move(copy));
                }
                break;
            }
            default: {
                const QString text = PropText(source, *from);
                // Other kinds are copied only when the source's text is non-empty, so an empty
                // source value leaves the target's value.
                if (!text.isEmpty()) SetPropText(target, prop, text);
            }
        }
    }
}

// ---- Requests

QString TBizObject::ComposeFailure(quint8 kind, int stringId, const QString& message) {
    const QString action = BizText(stringId);
    const QString caption = BizText(CaptionId);
    const QString failed = BizText(kTextFailed);
    QString key;
    // PropertyAt counts from 1, so KeyIndex + 1 selects the entry after position KeyIndex.
    if (const TPropInfo* prop = PropertyAt(KeyIndex + 1)) key = PropText(*this, *prop);
    // Without a caption, the message is just the action text, the failed text, a CR and the cause.
    // Each request kind has its own layout below.
    if (caption.isEmpty()) return action + failed + u'\r' + message;
    if (kind == kKindSelectRef || kind == kKindSelectH) {
        return BizText(105) + QStringLiteral(" \"") + caption + QStringLiteral("--") + key +
               QStringLiteral("\" ") + action + failed + u'\r' + message;
    }
    if (kind == kKindSelectAll) {
        return action + QStringLiteral(" \"") + caption + QStringLiteral("\" ") + failed + u'\r' +
               message;
    }
    return action + QStringLiteral(" \"") + caption + QStringLiteral("--") + key +
           QStringLiteral("\" ") + failed + u'\r' + message;
}

QByteArray TBizObject::Execute(quint8 kind, int stringId, quint8 progressMode) {
    try {
        // A missing ClassId is taken from the class name without its first character, lowercased,
        // so "TBizObject" gives "bizobject".
        if (ClassId.isEmpty()) ClassId = ClassName().mid(1).toLower();
        BeforeRequest(kind);
        // RequestKind is set before posting, because ParseAnswer in Post chooses the SAX or DOM
        // path by it.
        RequestKind = kind;
        QByteArray answer = PostCommand(progressMode);
        // Only Error and std::exception are rewrapped with ComposeFailure. Other exceptions pass
        // through unchanged.
        if (Online || LoggedIn) LoadResponse(kind);
        return answer;
    } catch (const Error& failure) {
        throw Error(ComposeFailure(kind, stringId, failure.text()));
    } catch (const std::exception& failure) {
        throw Error(ComposeFailure(kind, stringId, QString::fromLocal8Bit(failure.what())));
    }
}

QByteArray TBizObject::ExecuteAction(const QString& action, quint8 kind, int stringId,
                                     quint8 progressMode) {
    ActionWord() = action;
    return Execute(kind, stringId, progressMode);
}

QByteArray TBizObject::Insert(quint8 progressMode) {
    struct FreshResults {
        TBizObject* object;
        // The destructor runs on both return and exception, so after an insert ResultList is
        // always a new empty list.
        ~FreshResults() { object->ResultList() = std::make_unique<TBizList>(); }
    } fresh{this};
    return ExecuteAction(QStringLiteral("insert"), kKindInsert, 102, progressMode);
}
QByteArray TBizObject::Update(quint8 m) {
    return ExecuteAction(QStringLiteral("update"), kKindUpdate, 104, m);
}
QByteArray TBizObject::Delete(quint8 m) {
    return ExecuteAction(QStringLiteral("delete"), kKindDelete, 103, m);
}
QByteArray TBizObject::BatchDelete(quint8 m) {
    return ExecuteAction(QStringLiteral("batchdelete"), kKindCommand, 103, m);
}
// Hide and Delete send different action words under the same kind and text id.
QByteArray TBizObject::Hide(quint8 m) {
    return ExecuteAction(QStringLiteral("hide"), kKindDelete, 103, m);
}
QByteArray TBizObject::Select(quint8 m) {
    return ExecuteAction(QStringLiteral("select"), kKindSelect, 105, m);
}
QByteArray TBizObject::SelectRef(quint8 m) {
    return ExecuteAction(QStringLiteral("selectref"), kKindSelectRef, 106, m);
}
QByteArray TBizObject::SelectAll(quint8 m) {
    return ExecuteAction(QStringLiteral("selectall"), kKindSelectAll, 107, m);
}
// Search uses kKindSelectAll, so its answer loads into ResultList like SelectAll.
QByteArray TBizObject::Search(quint8 m) {
    return ExecuteAction(QStringLiteral("search"), kKindSelectAll, 108, m);
}
QByteArray TBizObject::SelectH(quint8 m) {
    return ExecuteAction(QStringLiteral("selecth"), kKindSelectH, 109, m);
}
QByteArray TBizObject::Paste(quint8 m) {
    return ExecuteAction(QStringLiteral("paste"), kKindCommand, 110, m);
}
QByteArray TBizObject::Cut(quint8 m) {
    return ExecuteAction(QStringLiteral("cut"), kKindCommand, 111, m);
}
QByteArray TBizObject::Rename(quint8 m) {
    return ExecuteAction(QStringLiteral("rename"), kKindCommand, 112, m);
}
QByteArray TBizObject::Check(quint8 m) {
    return ExecuteAction(QStringLiteral("check"), kKindCommand, 104, m);
}
QByteArray TBizObject::Audit(quint8 m) {
    return ExecuteAction(QStringLiteral("audit"), kKindCommand, 104, m);
}
QByteArray TBizObject::BatchAudit(quint8 m) {
    return ExecuteAction(QStringLiteral("batchaudit"), kKindCommand, 104, m);
}
QByteArray TBizObject::GetObjRealAccess(quint8 m) {
    return ExecuteAction(QStringLiteral("getobjrealaccess"), kKindKeysOnly, 105, m);
}
QByteArray TBizObject::WebPrint(quint8 m) {
    struct RestoreService {
        TBizObject* object;
        QString word;
        // Restores the previous ServiceWord on any exit, including an exception.
        ~RestoreService() { object->ServiceWord = word; }
    } restore{this, ServiceWord};
    // With this service word, Post returns the raw answer and does not parse it. kKindWebPrint
    // makes Load read nothing.
    ServiceWord = QStringLiteral("webprint");
    return ExecuteAction(QStringLiteral("webprint"), kKindWebPrint, 105, m);
}

QByteArray TBizObject::PostCommand(quint8 progressMode) {
    QString url;
    BuildUrl(u'C', QString(), 0, 1024, 0, url);
    return Post(url, GetRequestXml(), progressMode);
}

QByteArray TBizObject::Post(const QString& url, const QString& requestXml, quint8 progressMode) {
    if (TransferForm == nullptr) throw Error(QStringLiteral("No transfer component to post with"));
    qCDebug(lcBusiness) << "post" << QString::fromLatin1(MaskDumpSecrets(url.toLatin1()));
    // Offline, only a session is opened. No request is sent and the result is empty.
    if (!Online) {
        TransferForm->OpenSession(url);
        return {};
    }
    QByteArray request = RequestStream(requestXml);
    if (OnBeforePost()) OnBeforePost()(*this);
    QByteArray answer;
    TransferForm->Transfer(Online, url, request, answer, progressMode, true, false, Branch());
    if (DebugMode == 2) WriteDiagnosticDump(QStringLiteral("get.xml"), answer);
    QByteArray result;
    const TPropInfo* packetFlag = FindProperty(QStringLiteral("DataPacketFlag"));
    // Evaluated after ParseAnswer, so it sees the flag as it stands after the parse.
    const auto asksForPacket = [this, packetFlag] {
        return packetFlag != nullptr && PropText(*this, *packetFlag) == QLatin1String("2");
    };
    if (SameText(ServiceWord, "webprint")) {
        // Only a webprint returns the answer. Every other request returns an empty result and
        // leaves its data in the object.
        result = answer;
    } else {
        ParseAnswer(answer);
    }
    if (asksForPacket()) {
        if (!ClientDataSet()) ClientDataSet() = std::make_unique<TDataPacketTable>();
        ClientDataSet()->Clear();
        if (DebugMode == 2) WriteDiagnosticDump(QStringLiteral("get2.xml"), answer);
        // The packet shares its budget with the document the object keeps of an answer.
        const TObjectBudget budget;
        if (DataNode()) TObjectBudget::ChargeDocumentNodes(NodeCount(DataNode().doc));
        LoadDataPacketAnswer(answer, *ClientDataSet());
    }
    if (DebugMode == 2) {
        QString copy = requestXml;
        QString shownUrl = url;
        shownUrl.replace(u'&', u'+');
        // The URL is inserted 10 characters before the end of the request text. qMax keeps the
        // position at 0 for shorter text, and '&' is replaced by '+'.
        copy.insert(qMax<qsizetype>(0, copy.size() - 10),
                    QStringLiteral("<URL>") + shownUrl + QStringLiteral("</URL>"));
        WriteDiagnosticDump(QStringLiteral("post.xml"), RequestStream(copy));
    }
    if (OnAfterPost()) OnAfterPost()(*this);
    return result;
}

void TBizObject::LoadFromStream(const QByteArray& stream) {
    // An empty stream changes nothing. Otherwise the stream is parsed by the current RequestKind
    // and loaded as a select, and LoadResponse returns at once on the SAX path.
    if (stream.isEmpty()) return;
    ParseAnswer(stream);
    LoadResponse(kKindSelect);
}

}  // namespace portlex
