/*
 * Implements the vault document class and three sibling classes of the "docman" service.
 * Constructors set each class's service, caption, key and lists, and the request hooks pass only
 * listed request kinds to TBizObject. TRNVDoc's named actions run through ExecuteAction. File
 * information read from a server answer fills the download fields, and sub-drawings are fetched on
 * a clone and copied into this document. TargetName finds a family member's generic document with
 * a further request.
 */
#include "business/documents/rnv_doc.h"

#include <QFileInfo>

#include "business/biz_texts.h"
#include "business/catalogue/catalogue_helpers.h"
#include "business/catalogue/vault_classes.h"
#include "business/documents/document_files.h"
#include "business/documents/document_login.h"
#include "business/xml_dom.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"

namespace portlex {

using catalogue::KindIn;

// Each property list is defined here once for its class, the same list its PORTLEX_BIZ_CLASS in
// the header takes.
PORTLEX_BIZ_DEFINE_CLASS(TRNVDoc, TBizObject, PORTLEX_TRNVDOC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVApp, TBizObject, PORTLEX_TRNVAPP_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDocTssRelation, TBizObject, PORTLEX_TRNVDOCTSSRELATION_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDocAttach, TBizObject, PORTLEX_TRNVDOCATTACH_PROPS)

QString ExchangeIdsInProgress;

namespace {
// Passed as the third argument of ExecuteAction by each of the four named actions below.
constexpr int kTextReading = 105;

// The text of a child the file information must hold.
QString RequiredChild(_xmlNode* node, const char* name) {
    // A missing child raises Error naming it.
    _xmlNode* child = ChildElement(node, QLatin1String(name));
    if (child == nullptr) {
        throw Error(QStringLiteral("The file information lacks \"%1\".").arg(QLatin1String(name)));
    }
    return NodeText(child);
}

qint32 NumberOf(const QString& text, const char* name) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Both signed and unsigned 32-bit text is accepted, and values above 2147483647 wrap through
    // quint32. For example, a crc32 of "4294967295" becomes -1, and "2147483648" becomes
    // -2147483648.
    if (!ok || value < -2147483648LL || value > 4294967295LL) {
        throw Error(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
    }
    (void)name;
    return qint32(quint32(value));
}

quint8 ProgressOf(bool compress) { return compress ? 1 : 0; }
}  // namespace

TRNVDoc::TRNVDoc() {
    ServiceWord = QStringLiteral("docman");
    CaptionId = 157;
    TBizObject::ObjType = 6;
    TBizObject::KeyIndex = 1;
    SendAllItemProps = true;
    // Every plain document starts with the attachment, child-document and relation lists ready for
    // answers to fill.
    RNVDocAttachOfRNVDoc = std::make_unique<TBizList>();
    rnvdocofrnvdoc = std::make_unique<TBizList>();
    RNVDocTssRelationOfRNVDoc = std::make_unique<TBizList>();
}

TRNVDoc::TRNVDoc(bool withDefProps, bool withCross, bool withSubDraws) : TRNVDoc() {
    // A holder drops the relation list and adds only the lists asked for. TargetName uses one with
    // sub-drawings to carry the generic document into SearchTempRev.
    RNVDocTssRelationOfRNVDoc.reset();
    if (withDefProps) ObjDefProp = std::make_unique<TBizList>();
    if (withCross) ObjCross = std::make_unique<TBizList>();
    if (withSubDraws) DocOfSubDraw = std::make_unique<TBizList>();
}

// Answers of every kind are read without the SAX parser.
bool TRNVDoc::UsesSaxParser(quint8 kind) {
    (void)kind;
    return false;
}

void TRNVDoc::BeforeRequest(quint8 kind) {
    // Kind 9 is prepared by the base class, but its answer is not loaded by LoadResponse, whose
    // list lacks 9.
    if (KindIn(kind, {0, 1, 2, 3, 4, 5, 6, 9, 16, 17})) TBizObject::BeforeRequest(kind);
}

void TRNVDoc::LoadResponse(quint8 kind) {
    if (KindIn(kind, {0, 1, 2, 3, 4, 5, 6, 16, 17})) TBizObject::LoadResponse(kind);
}

QByteArray TRNVDoc::Select(quint8 progressMode) {
    QByteArray answer = TBizObject::Select(progressMode);
    // Set only after the base call returns, so a request that raises leaves Loaded as it was.
    loaded_ = true;
    return answer;
}

QByteArray TRNVDoc::Insert(quint8 progressMode) {
    QByteArray answer = TBizObject::Insert(progressMode);
    loaded_ = true;
    return answer;
}

QByteArray TRNVDoc::Delete(quint8 progressMode) {
    // The id as it was sent: the answer may load other values.
    const QString mask = QStringLiteral("%1_*.tmp").arg(DocId);
    QByteArray answer = TBizObject::Delete(progressMode);
    DeleteFilesByMask(GetVaultCacheFolder(), mask, true);
    return answer;
}

QString TRNVDoc::CachePath() {
    // The folder is joined without a separator; DocId 42 with Rev 3 gives the folder followed by
    // "42_3.tmp".
    return QStringLiteral("%1%2_%3.tmp").arg(GetVaultCacheFolder()).arg(DocId).arg(Rev);
}

static void ReadFileInfoOf(_xmlNode* node, TRNVDoc& doc) {
    // Fields are filled in order, so a missing child leaves the fields before it already set.
    doc.ServerFileUrl = RequiredChild(node, "url");
    doc.ServerTempName = RequiredChild(node, "tmpfilename");
    doc.FileTime = RequiredChild(node, "filetime");
    // isziped may be missing or malformed; IsZiped then keeps its former value.
    try {
        doc.IsZiped = NumberOf(RequiredChild(node, "isziped"), "isziped");
    } catch (const Error&) {
    }
    doc.ZipSize = NumberOf(RequiredChild(node, "filesize"), "filesize");
    doc.CRC32 = NumberOf(RequiredChild(node, "crc32"), "crc32");
    // Picture position and size are required only of a family member, that is IsFamily 1 with a
    // positive FamilyDocId.
    if (doc.IsFamily == 1 && doc.FamilyDocId > 0) {
        doc.PicPos = RequiredChild(node, "picpos");
        doc.PicSize = RequiredChild(node, "picsize");
    }
}

void TRNVDoc::ReadFileInfo() {
    // The file information comes from the last answer's data node, so a request must have filled
    // that node before this call.
    if (!DataNode()) throw Error(QStringLiteral("The server gave no file information."));
    ReadFileInfoOf(DataNode().node, *this);
}

bool TRNVDoc::IsFileCurrent(const QString& path) const { return SameFileTimeText(path, FileTime); }

void TRNVDoc::GetSubDraws(bool withFlag, bool compress) {
    // Flag carries the switch to the server: 2 with the flag, 1 without.
    Flag = withFlag ? 2 : 1;
    ExecuteAction(QStringLiteral("getsubdraws"), kKindSelect, kTextReading, ProgressOf(compress));
}

void TRNVDoc::SelectFamilyDoc() {
    ExecuteAction(QStringLiteral("selectfamilydoc"), kKindSelect, kTextReading, ProgressOf(true));
}

void TRNVDoc::SearchTempRev(bool compress) {
    ExecuteAction(QStringLiteral("searchtemprev"), kKindSelect, kTextReading, ProgressOf(compress));
}

void TRNVDoc::UnzipDrawFile() {
    ExecuteAction(QStringLiteral("unzipdrawfile"), kKindSelect, kTextReading, ProgressOf(true));
}

void TRNVDoc::LoadSubDraws(bool withFlag, bool compress) {
    // A failed request raises before SubDrawsLoaded is set, so the next call tries again.
    if ((DocType != 2 && DocType != 4) || SubDrawsLoaded) return;
    std::unique_ptr<TBizObject> made = Clone(false);
    auto* clone = static_cast<TRNVDoc*>(made.get());
    // The request runs on a clone, so its answer fills the clone and leaves this document's
    // properties untouched.
    CopyContextTo(*clone);
    clone->GetSubDraws(withFlag, compress);
    if (!DocOfSubDraw) DocOfSubDraw = std::make_unique<TBizList>();
    if (clone->DocOfSubDraw) {
        for (int i = 0; i < clone->DocOfSubDraw->Count(); ++i) {
            TBizObject* item = clone->DocOfSubDraw->At(i);
            // Deep copies, so this list owns its items apart from the clone, which is destroyed on
            // return.
            if (item != nullptr) DocOfSubDraw->Add(item->Clone(true));
        }
    }
    SubDrawsLoaded = true;
}

void TRNVDoc::TakeSubDrawInfo(TRNVDoc& subDraw) {
    if (!DataNode()) return;
    _xmlNode* group = ChildElement(DataNode().node, QStringLiteral("docofsubdraws"));
    const QString wanted = QString::number(subDraw.DocId);
    // The first item whose docid text equals the sub-drawing's DocId in decimal gives its file
    // information. With no match, subDraw is left unchanged.
    for (_xmlNode* item = FirstChildNode(group); item != nullptr; item = NextSiblingNode(item)) {
        if (!IsElementNode(item) ||
            NodeText(ChildElement(item, QStringLiteral("docid"))) != wanted) {
            continue;
        }
        ReadFileInfoOf(item, subDraw);
        return;
    }
}

bool TRNVDoc::IsInSpecialWorkspace() {
    // The first id of the path picks the workspace: "17\230\5" gives 17, and text that is not a
    // number gives 0.
    QString path = IdPath.isEmpty() ? GetParentPath() : IdPath;
    const qsizetype slash = path.indexOf(u'\\');
    if (slash >= 0) path.truncate(slash);
    bool ok = false;
    qint32 id = path.toInt(&ok);
    if (!ok) id = 0;
    for (const TWorkspaceTag& ws : CurrentDocumentLogin().Workspaces()) {
        if (ws.wsTag == -8 && ws.wsId == id) return true;
    }
    return false;
}

QString TRNVDoc::TargetName() {
    // A document outside a family keeps its own name, and a cached FamilyDocName spares a request.
    if (FamilyDocId == 0) return DocName;
    if (!FamilyDocName.isEmpty()) return FamilyDocName;
    if (IsTempRev == 2) {
        // A temporary revision's generic document is looked up through SearchTempRev, which reads
        // the holder's sub-drawing list. No result gives an empty name.
        TRNVDoc holder(false, false, true);
        CopyContextTo(holder);
        auto generic = std::make_unique<TRNVDoc>();
        generic->DocId = FamilyDocId;
        holder.DocOfSubDraw->Add(std::move(generic));
        holder.SearchTempRev(true);
        if (holder.DocOfSubDraw && holder.DocOfSubDraw->Count() > 0) {
            if (const TRNVDoc* first = ListItemAs<TRNVDoc>(*holder.DocOfSubDraw, 0)) {
                return first->DocName;
            }
        }
        return {};
    }
    // Otherwise a select of the generic document, made with this document's context, supplies the
    // name.
    TRNVDoc generic;
    CopyContextTo(generic);
    generic.DocId = FamilyDocId;
    generic.Rev = -1;
    generic.Select();
    return generic.DocName;
}

TRNVApp::TRNVApp() {
    ServiceWord = QStringLiteral("docman");
    CaptionId = 196;
    TBizObject::KeyIndex = 1;
}

void TRNVApp::BeforeRequest(quint8 kind) {
    // Kinds 0 to 5 reach the base hooks, both on request and on answer.
    if (KindIn(kind, {0, 1, 2, 3, 4, 5})) TBizObject::BeforeRequest(kind);
}

void TRNVApp::LoadResponse(quint8 kind) {
    if (KindIn(kind, {0, 1, 2, 3, 4, 5})) TBizObject::LoadResponse(kind);
}

TRNVDocTssRelation::TRNVDocTssRelation() {
    ServiceWord = QStringLiteral("docman");
    TBizObject::KeyIndex = 2;
    SendAllItemProps = true;
}

TRNVDocAttach::TRNVDocAttach() {
    ServiceWord = QStringLiteral("docman");
    TBizObject::KeyIndex = 1;
}

}  // namespace portlex
