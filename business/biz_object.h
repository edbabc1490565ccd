#pragma once

#include <QByteArray>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "business/biz_event.h"
#include "business/biz_property.h"
#include "business/from_data.h"
#include "business/xml_dom.h"
#include "foundation/error.h"

namespace portlex {

class TDataTransferForm;
class TDataPacketTable;
class TBizObject;
class TXmlToBizObj;

// A downloaded file that does not give the CRC-32 it was asked for (DownloadFile); the file
// is gone, so the caller may fetch it again.
class DownloadCrcMismatch : public Error {
  public:
    using Error::Error;
};

// A list of business objects; it owns its items. Empty slots (null) may stand in it until
// it is packed.
class TBizList {
  public:
    TBizList();
    ~TBizList();
    TBizList(const TBizList&) = delete;
    TBizList& operator=(const TBizList&) = delete;

    int Count() const { return int(items_.size()); }
    TBizObject* At(int index) const { return items_.at(size_t(index)).get(); }
    TBizObject* Add(std::unique_ptr<TBizObject> item);
    // Frees the items, last to first, and empties the list.
    void Clear();
    // Removes the empty slots.
    void Pack();
    // Takes the item out of the list; the caller owns it.
    std::unique_ptr<TBizObject> Take(int index);

  private:
    std::vector<std::unique_ptr<TBizObject>> items_;
};

// Frees every object of the list and empties it (ClearObjectList with the free-list flag
// off); a null list is left alone.
void ClearObjectList(TBizList* list);

// Request kinds.
enum BizRequestKind : quint8 {
    kKindInsert = 0,
    kKindDelete = 1,
    kKindUpdate = 2,
    kKindSelect = 3,
    kKindSelectRef = 4,
    kKindSelectAll = 5,
    kKindSelectH = 6,
    kKindNamedLists = 10,
    kKindKeysOnly = 16,
    kKindCommand = 17,
    kKindWebPrint = 19,
};

// The base class of every business object exchanged with the platform's services. A class
// publishes properties (biz_property.h); an action renders them as a UTF-16 XML request,
// posts it through the transfer component to the object's service URL and loads the answer
// back into the object, its list properties or its result lists.
//
// Business objects are used on the GUI thread only.
class TBizObject {
  public:
    TBizObject();
    virtual ~TBizObject();
    TBizObject(const TBizObject&) = delete;
    TBizObject& operator=(const TBizObject&) = delete;

    static const TBizClassInfo& StaticClassInfo();
    virtual const TBizClassInfo& ClassInfo() const { return StaticClassInfo(); }
    QString ClassName() const { return ClassInfo().Name(); }

    // Events, and what an object holds once it runs actions or loads answers (TBizActionState
    // below). Each accessor makes that state on first use; the const ones read it without
    // making it.
    TBizEvent<void(TBizObject&)>& OnBeforePost() { return Action().OnBeforePost; }
    TBizEvent<void(TBizObject&)>& OnAfterPost() { return Action().OnAfterPost; }
    TBizEvent<void(TBizObject&)>& OnParseBegin() { return Action().OnParseBegin; }
    TBizEvent<void(TBizObject&)>& OnParseEnd() { return Action().OnParseEnd; }
    TBizEvent<void(TBizObject&, const QString&)>& OnParseError() { return Action().OnParseError; }
    // Root of the vault cache folder; the temporary folder when empty.
    QString& VaultCacheRoot() { return Action().VaultCacheRoot; }
    QString& ActionWord() { return Action().ActionWord; }      // action of the running request
    TFromData& RequestData() { return Action().RequestData; }  // renderer and holder of the body
    // Data element of the last answer loaded on the DOM road.
    TXmlNodeRef& DataNode() { return Action().DataNode; }
    const TXmlNodeRef& DataNode() const { return ActionOrNone().DataNode; }
    QString& ErrorMessage() { return Action().ErrorMessage; }  // of the last answer's error element
    qint32& MsgObjectId() { return Action().MsgObjectId; }     // non-zero: the message command URL
    qint32& SheetId() { return Action().SheetId; }
    QString& CtrlUser() { return Action().CtrlUser; }
    std::unique_ptr<TBizList>& ResultList() { return Action().ResultList; }
    const std::unique_ptr<TBizList>& ResultList() const { return ActionOrNone().ResultList; }
    std::unique_ptr<TBizList>& TreeList() { return Action().TreeList; }
    // Target of data-packet answers.
    std::unique_ptr<TDataPacketTable>& ClientDataSet() { return Action().ClientDataSet; }
    const std::unique_ptr<TDataPacketTable>& ClientDataSet() const {
        return ActionOrNone().ClientDataSet;
    }

    // The login context of requests. An owner shares it with the items that its answers make;
    // a change gives the object a copy of its own.
    const QString& ServerBase() const { return context_->serverBase; }  // empty: ServerUrl
    void SetServerBase(const QString& text) { context_->serverBase = text; }
    // Empty: the current variables object's login GUID.
    const QString& LoginGuid() const { return context_->loginGuid; }
    void SetLoginGuid(const QString& text) { context_->loginGuid = text; }
    // Base of downloads through the update service.
    const QString& BaseUrl() const { return context_->baseUrl; }
    void SetBaseUrl(const QString& text) { context_->baseUrl = text; }
    // Sent as the "branch" header; set through SetBranch.
    const QString& Branch() const { return context_->branch; }

    QString ServiceWord;  // service of the class ("docman", "authman", ...)
    QString ClassId;      // class word of the URL; empty: class name less its first letter
    bool SendAllItemProps = false;     // list items go out with all their properties
    bool LoadItemLists = false;        // own list items get their lists loaded, one level
    bool LoadResultItemLists = false;  // result items get their lists loaded
    quint8 RequestKind = 0;            // kind of the running action
    bool UseSax = false;               // answers are loaded on the SAX road
    bool Online = true;                // posts run through the transfer with progress shown
    TDataTransferForm* TransferForm = nullptr;  // not owned
    qint32 ObjType = 0;                         // sent as "objtype" in message commands
    qint32 KeyIndex = 1;                        // the first KeyIndex properties identify the object
    qint32 ErrorId = 0;                         // of the last answer's error element
    qint32 ErrorType = 0;
    qint32 VaultId = 0;    // in the vault cache folder's name
    qint32 CaptionId = 0;  // text id of the class's display name in error texts; 0 = none

    // Virtual methods.
    virtual void SetBranch(const QString& text);
    // A new object for an element name (none for an empty name). Raises Error for a name
    // that is not registered.
    virtual std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName);
    // The content handler of the streaming road for this object and its RequestKind.
    virtual std::unique_ptr<TXmlToBizObj> CreateSaxHandler();
    virtual QString GetRequestXml() { return RenderRequestXml(); }
    virtual bool UsesSaxParser(quint8 kind) {
        (void)kind;
        return UseSax;
    }
    virtual QString GetServiceUrl(const QString& serviceWord) {
        (void)serviceWord;
        return {};
    }
    virtual void ExportToFolder(const QString& folder) { (void)folder; }

    // Renders the request of a kind into RequestData.
    virtual void BeforeRequest(quint8 kind);
    // The DOM loader: fills the object from DataNode by kind (answer_loader.cpp).
    virtual void LoadResponse(quint8 kind);
    virtual std::unique_ptr<TBizObject> Clone(bool deep);

    // Actions; each returns the answer, empty except for WebPrint.
    virtual QByteArray Insert(quint8 progressMode = 0);
    virtual QByteArray Update(quint8 progressMode = 0);
    virtual QByteArray Delete(quint8 progressMode = 0);
    virtual QByteArray BatchDelete(quint8 progressMode = 0);
    virtual QByteArray Hide(quint8 progressMode = 0);
    virtual QByteArray Select(quint8 progressMode = 0);
    virtual QByteArray SelectRef(quint8 progressMode = 0);
    virtual QByteArray SelectAll(quint8 progressMode = 0);
    virtual QByteArray Search(quint8 progressMode = 0);
    virtual QByteArray SelectH(quint8 progressMode = 0);
    virtual QByteArray Paste(quint8 progressMode = 0);
    virtual QByteArray Cut(quint8 progressMode = 0);
    virtual QByteArray Rename(quint8 progressMode = 0);
    virtual QByteArray Check(quint8 progressMode = 0);
    virtual QByteArray Audit(quint8 progressMode = 0);
    virtual QByteArray BatchAudit(quint8 progressMode = 0);
    virtual QByteArray GetObjRealAccess(quint8 progressMode = 0);
    virtual QByteArray WebPrint(quint8 progressMode = 0);

    // One action: render, post, load. Failures are raised as Error with the composed text.
    QByteArray Execute(quint8 kind, int stringId, quint8 progressMode);
    QByteArray PostCommand(quint8 progressMode);
    QByteArray Post(const QString& url, const QString& requestXml, quint8 progressMode);
    // The service URL of a kind letter (C, F, T, U, D, G); any other letter leaves `url`.
    void BuildUrl(QChar letter, const QString& tempFileName, qint64 filePosition,
                  qint64 packageSize, qint32 crc32, QString& url);
    QString RenderRequestXml() { return RequestData().GetXml(); }
    // Parses an answer (error check, then the SAX loader or a DOM for LoadResponse).
    void ParseAnswer(const QByteArray& answer);
    void LoadFromStream(const QByteArray& stream);

    // Object handling.
    // A new object of the registered class of that name (empty: this object's class).
    std::unique_ptr<TBizObject> CreateByClassName(const QString& className = QString()) const;
    std::unique_ptr<TBizObject> NewSameClass() const { return CreateByClassName(); }
    void AssignFrom(TBizObject& source, bool deep);
    // Copies ServerBase, LoginGuid, VaultId, BaseUrl and the branch, only while LoggedIn.
    void CopyContextTo(TBizObject& other);
    const TPropertyList& GetPropertyNames();
    // The listed property of that name, letter case ignored; null when none.
    const TPropInfo* FindProperty(const QString& name);
    // The property at a 1-based position of the property list; null when out of range.
    const TPropInfo* PropertyAt(int position);
    QString GetParentPath();
    // The vault cache folder, with a trailing "/"; created when missing. Raises Error when
    // it cannot be created.
    QString GetVaultCacheFolder();
    // The text of the data element's child of that name; `value` unchanged without DataNode.
    void GetPropertyAsVariant(const QString& name, QString& value);
    // Frees the list's objects and, when asked, the list itself.
    static void FreeList(std::unique_ptr<TBizList>& list, bool alsoList);
    void FreeResultList() { FreeList(ResultList(), true); }

    // Copies published properties (string properties always, others when not empty, lists
    // only when deep).
    static void CopyPublishedProps(TBizObject& source, TBizObject& target, bool deep);
    // The registered class name for a list property or group element name (see
    // class_lookup.cpp). Raises Error "No regist class ..." when none is registered.
    static QString FindRegisteredClass(const QString& name, bool keepPlural);

    QByteArray ExecuteAction(const QString& action, quint8 kind, int stringId, quint8 progressMode);

    // File transfer in packages of TransPackageBytes (transfer/file_transfer.cpp). Both
    // resume from the records kept under the current variables object's registry keys, retry
    // a failed package up to MaxTransRetries times, report progress with message 1125 and
    // raise Error on failure.
    //
    // Uploads the local file `fileName`; on return it holds the server's temporary name and
    // `locationId` the location the server gave. A CRC-32 of 0 is computed from the file.
    void UploadFile(qint32 workspaceId, qint32 docId, qint32& locationId, QString& fileName,
                    bool forgetWhenDone, quint8 progressMode, qint32 crc32);
    // Downloads the server's temporary file into `localFile`, appending to what is there
    // when resuming the same server file of the same size under the same `resumeToken` (its
    // download record). `expectedCrc32`, when not 0, is checked against the finished file:
    // a resumed file that does not match is fetched again whole, and a whole one that does
    // not match raises DownloadCrcMismatch. An empty `baseAddress` means ServerUrl.
    virtual void DownloadFile(const QString& baseAddress, const QString& tempFileName,
                              const QString& localFile, const QString& resumeToken,
                              qint64 expectedSize, qint32 expectedCrc32, bool resume,
                              quint8 progressMode, bool throughUpdateService);
    // Asks how far an upload came; the answer is loaded into DataNode.
    void QueryUploadStatus(qint32 workspaceId, qint32 docId, qint32 locationId,
                           const QString& tempFileName);
    // Posts the object's own request to the download status service.
    void QueryDownloadStatus();
    // A status byte, then data: raises the server's error when the status is not 0.
    void ParseFlaggedAnswer(const QByteArray& answer);

  protected:
    // The request table of the list property's items (one row per column).
    TRequestTable ListToVariant(TBizList& list, const QString& propertyName, bool sendAll);

  private:
    QString ComposeFailure(quint8 kind, int stringId, const QString& message);
    void ParseOnDom(const QByteArray& answer);
    void ParseOnSax(const QByteArray& answer);
    // The streaming parse and its error check, between the parse begin and end events.
    void LoadOnSax(const QByteArray& answer);

    // State that only an object running actions, loading answers or with handlers set holds.
    // The many items that one answer makes hold none of it, which keeps them small.
    struct TBizActionState {
        TBizActionState();
        ~TBizActionState();

        TBizEvent<void(TBizObject&)> OnBeforePost;
        TBizEvent<void(TBizObject&)> OnAfterPost;
        TBizEvent<void(TBizObject&)> OnParseBegin;
        TBizEvent<void(TBizObject&)> OnParseEnd;
        TBizEvent<void(TBizObject&, const QString&)> OnParseError;
        QString VaultCacheRoot;
        QString ActionWord;
        TFromData RequestData;
        TXmlNodeRef DataNode;
        QString ErrorMessage;
        qint32 MsgObjectId = 0;
        qint32 SheetId = 0;
        QString CtrlUser;
        std::unique_ptr<TBizList> ResultList;
        std::unique_ptr<TBizList> TreeList;
        std::unique_ptr<TDataPacketTable> ClientDataSet;
    };
    TBizActionState& Action() {
        if (!action_) action_ = std::make_unique<TBizActionState>();
        return *action_;
    }
    const TBizActionState& ActionOrNone() const;

    struct TBizContext : QSharedData {
        QString serverBase;
        QString loginGuid;
        QString baseUrl;
        QString branch;
    };
    static QSharedDataPointer<TBizContext> CurrentLoginContext();

    const TPropertyTable* PropertyNameList = nullptr;  // of the class, made on first use
    std::unique_ptr<TBizActionState> action_;
    QSharedDataPointer<TBizContext> context_;
};

// Raises Error: the list holds `item` where an object of class `expected` belongs.
[[noreturn]] void RaiseForeignListItem(const TBizObject& item, const char* expected);

// The list's item at `index` as a T (null for an empty slot). Answers name the classes of
// the objects they build, so an item is checked before a typed use: an item of another
// class raises Error.
template <class T>
T* ListItemAs(const TBizList& list, int index) {
    TBizObject* item = list.At(index);
    if (item == nullptr) return nullptr;
    if (auto* typed = dynamic_cast<T*>(item)) return typed;
    RaiseForeignListItem(*item, T::StaticClassInfo().name);
}

// A hook the pushed-message road sets: asks a running message thread to end when the server
// ends the session (error 20011). It may run on any thread and must not wait for the
// message thread. Failures are ignored.
extern std::function<void()> TerminateMessageThread;

}  // namespace portlex
