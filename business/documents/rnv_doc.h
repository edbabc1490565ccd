/*
 * Declares the vault's document class TRNVDoc, its download switches, and three smaller classes of
 * the same "docman" service, each with its property list as an X-macro. A property list is given
 * to PORTLEX_BIZ_CLASS in the class and to PORTLEX_BIZ_DEFINE_CLASS in rnv_doc.cpp, so both read
 * the same entries. TRNVDoc adds methods for file information, sub-drawings, family lookup,
 * download, locking and export, some of them defined in other source files. SilentAbort marks an
 * abort that callers report no further, and ExchangeIdsInProgress holds the exchange documents
 * being fetched.
 */
#pragma once

#include <QSet>
#include <QString>

#include <memory>

#include "business/biz_object.h"
#include "business/documents/document_lock_options.h"
#include "foundation/error.h"
#include "platform/x11_windows.h"

// Documents of the vault (service "docman") and the small classes that share their service.
namespace portlex {

// Only a pointer to it is held, so a declaration is enough here.
class TDocRequestPoster;

// Each P(name, kind) entry is one property, named as code uses it, such as DocId and FileTime read
// in rnv_doc.cpp. Kind List marks a child list such as DocOfSubDraw, which the constructors create
// or leave null. An edit to this list reaches both the class and its definition at once; the
// parameter A is not used by any entry.
#define PORTLEX_TRNVDOC_PROPS(P, A)   \
    P(DocId, Integer)                 \
    P(DocName, WideString)            \
    P(Rev, Integer)                   \
    P(RevLabel, WideString)           \
    P(Code, WideString)               \
    P(CodeId, Integer)                \
    P(DocType, Integer)               \
    P(KeyWord, WideString)            \
    P(Clas, Integer)                  \
    P(Stat, Integer)                  \
    P(Flag, Integer)                  \
    P(Locked, Integer)                \
    P(Inspect, Integer)               \
    P(ProjId, Integer)                \
    P(EcrId, Integer)                 \
    P(EcnId, Integer)                 \
    P(DocCId, Integer)                \
    P(UserId, WideString)             \
    P(Location, WideString)           \
    P(CheckTime, WideString)          \
    P(Creator, WideString)            \
    P(CreateTime, WideString)         \
    P(Updator, WideString)            \
    P(UpdateTime, WideString)         \
    P(UpdateReason, WideString)       \
    P(Publishor, WideString)          \
    P(PublishTime, WideString)        \
    P(PublishStage, Integer)          \
    P(PublishStatus, Integer)         \
    P(WFFlag, Integer)                \
    P(WFId, Integer)                  \
    P(WFTempId, Integer)              \
    P(LocId, Integer)                 \
    P(LotId, WideString)              \
    P(EffTime, WideString)            \
    P(ExpTime, WideString)            \
    P(PageCount, Integer)             \
    P(PageNum, Integer)               \
    P(DrawId, WideString)             \
    P(UsePurpose, WideString)         \
    P(AppId, Integer)                 \
    P(Picture, WideString)            \
    P(Proportion, WideString)         \
    P(WeightUnit, WideString)         \
    P(Weight, Currency)               \
    P(Material, WideString)           \
    P(Standard, WideString)           \
    P(Spec, WideString)               \
    P(Model, WideString)              \
    P(IsZiped, Integer)               \
    P(ZipSize, Integer)               \
    P(OldSize, Integer)               \
    P(OldFile, WideString)            \
    P(FileTime, WideString)           \
    P(SourceId, Integer)              \
    P(TrkVisit, Integer)              \
    P(Rate, Currency)                 \
    P(RateDesc, WideString)           \
    P(CRC32, Integer)                 \
    P(OldCRC32, Integer)              \
    P(RealFileName, WideString)       \
    P(ViewDocId, Integer)             \
    P(ViewDocRev, Integer)            \
    P(UserShtId, Integer)             \
    P(IsSecret, Integer)              \
    P(Actived, Integer)               \
    P(IsFamily, Integer)              \
    P(FamilyDocId, Integer)           \
    P(FlatDocId, WideString)          \
    P(DrawName, WideString)           \
    P(LocVersion, WideString)         \
    P(StatOfDoc, Integer)             \
    P(WorkSpaceStatus, Integer)       \
    P(ClientFileName, WideString)     \
    P(Note, WideString)               \
    P(TmpFileName, WideString)        \
    P(UploadFileName, WideString)     \
    P(ClientFileTime, WideString)     \
    P(ObjAccess, Integer)             \
    P(IsUpdateRight, Integer)         \
    P(ParentId, WideString)           \
    P(ParentType, WideString)         \
    P(IdPath, WideString)             \
    P(TypePath, WideString)           \
    P(NamePath, WideString)           \
    P(NamePath2, WideString)          \
    P(DocCName, WideString)           \
    P(IsAttach, Integer)              \
    P(IsMajor, Integer)               \
    P(MrkDocId, Integer)              \
    P(MrkDocRev, Integer)             \
    P(WFTempName, WideString)         \
    P(AutoCode, Integer)              \
    P(Act, Integer)                   \
    P(Qty, Currency)                  \
    P(RefId, WideString)              \
    P(RefMessage, WideString)         \
    P(HasTmpRev, Integer)             \
    P(LocName, WideString)            \
    P(FamilyDocName, WideString)      \
    P(FlatDocName, WideString)        \
    P(ModelDocName, WideString)       \
    P(FlatClientFileName, WideString) \
    P(OldDocName, WideString)         \
    P(CtrlText, WideString)           \
    P(MD5, WideString)                \
    P(KeepHereIds, WideString)        \
    P(ShareMode, Integer)             \
    P(SysBuiltinObj, Integer)         \
    P(Statofcompare, Integer)         \
    P(Author, WideString)             \
    P(Drawtype, WideString)           \
    P(Drawdesc, WideString)           \
    P(SqlWhere, WideString)           \
    P(CadVisible, Integer)            \
    P(CadReadFlag, Integer)           \
    P(RefFlag, Integer)               \
    P(CheckFlag, Integer)             \
    P(InheritedId, Integer)           \
    P(MaxSearchRltCmt, Integer)       \
    P(Hits, Integer)                  \
    P(LcId, Integer)                  \
    P(LcCode, WideString)             \
    P(ModelType, Integer)             \
    P(SuppName, WideString)           \
    P(SuppId, Integer)                \
    P(ItemId, Integer)                \
    P(FileType, WideString)           \
    P(Notes, WideString)              \
    P(IsTempRev, Integer)             \
    P(isvirtual, Integer)             \
    P(FlatDocRev, Integer)            \
    P(BigRev, Integer)                \
    P(ModelDocRev, WideString)        \
    P(ModelDocId, WideString)         \
    P(isdraw, Integer)                \
    P(ActivedRev, Integer)            \
    P(DocIdOfCompare, Integer)        \
    P(DocRevOfCompare, Integer)       \
    P(OpenType, Integer)              \
    P(ViewDocName, WideString)        \
    P(ViewDocTempFile, WideString)    \
    P(IsCover, Integer)               \
    P(PDocId, Integer)                \
    P(PicSize, WideString)            \
    P(PicPos, WideString)             \
    P(CopySourceId, Integer)          \
    P(CopySourceRev, Integer)         \
    P(IsImport, Integer)              \
    P(favid, Integer)                 \
    P(ClasID, Integer)                \
    P(WsRight, WideString)            \
    P(WorkSpaceID, Integer)           \
    P(BaseLineID, Integer)            \
    P(BaseLineName, WideString)       \
    P(RevList, WideString)            \
    P(RevLabelList, WideString)       \
    P(BigRevList, WideString)         \
    P(IsClassified, Integer)          \
    P(CadDef1, WideString)            \
    P(CadDef2, WideString)            \
    P(CadDef3, WideString)            \
    P(CadDef4, WideString)            \
    P(CadDef5, WideString)            \
    P(RefRel, Integer)                \
    P(IsEXChange, Integer)            \
    P(ExDocIDs, WideString)           \
    P(ExBigRevs, WideString)          \
    P(XMLFileName, WideString)        \
    P(Params, WideString)             \
    P(KeyCId, Integer)                \
    P(PLMState, WideString)           \
    P(DrawShareLocid, Integer)        \
    P(ObjRight, List)                 \
    P(ObjDefProp, List)               \
    P(ObjCross, List)                 \
    P(DocOfMrk, List)                 \
    P(DocTrk, List)                   \
    P(DocOfSubDraw, List)             \
    P(RNVDocAttachOfRNVDoc, List)     \
    P(rnvdocofrnvdoc, List)           \
    P(RNVDocTssRelationOfRNVDoc, List)

// Switches of TRNVDoc::DownloadTo.
struct DownloadOptions {
    bool readOnlyUnlessMine = false;  // read-only unless checked out by the current user
    bool confirmOverwrite = false;    // ask before replacing an existing target file
    bool markAct = false;             // Act := 1
    bool loadSubDraws = false;
    bool prefixDocId = false;  // target named "(DocId)name"
    bool queryFileInfo = false;
    platform::WindowId progressWindow = 0;  // receives message 1125; 0 = none
    bool forceOverwrite = false;
    bool hidden = false;
};

// A vault document whose constructor sets its requests to the "docman" service as object type 6,
// with key index 1 and all item properties sent.
class TRNVDoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDoc, TBizObject, PORTLEX_TRNVDOC_PROPS)
  public:
    TRNVDoc();
    // A holder document: the optional lists on request; the attachment and document lists
    // always.
    TRNVDoc(bool withDefProps, bool withCross, bool withSubDraws);

    // Answers of every kind are read without the SAX parser.
    bool UsesSaxParser(quint8 kind) override;
    // Passes kinds 0 to 6, 9, 16 and 17 to the base hook; other kinds skip the base preparation.
    void BeforeRequest(quint8 kind) override;
    // Passes kinds 0 to 6, 16 and 17 to the base hook, so an answer to kind 9 is not loaded by the
    // base class.
    void LoadResponse(quint8 kind) override;
    // Select and Insert both set Loaded once the base call returns; a raised Error leaves it as it
    // was.
    QByteArray Select(quint8 progressMode = 0) override;
    QByteArray Insert(quint8 progressMode = 0) override;
    // A select or an insert of this document succeeded.
    bool Loaded() const { return loaded_; }
    // The base delete, then the document's copies in the vault cache folder.
    QByteArray Delete(quint8 progressMode = 0) override;
    void ExportToFolder(const QString& folder) override;

    // Places the document file in `targetFolder` (fetching it into the vault cache first
    // when the cached copy is not current). Raises Error; a silent abort is SilentAbort.
    void DownloadTo(const QString& targetFolder, const QString& workFolder,
                    DownloadOptions options);
    // Downloads the document and opens it with the desktop's application for its type;
    // the started process's id, or -1 when nothing was started.
    qint64 OpenDocument(const QString& folder, const QString& workFolder, bool readOnlyUnlessMine,
                        bool handOver, bool keepVersionCopy);

    // True when the first id of IdPath (or of the parent path when IdPath is empty) matches a
    // workspace of the current login whose tag is -8.
    bool IsInSpecialWorkspace();
    // Compares the file's time with FileTime as text, through SameFileTimeText.
    bool IsFileCurrent(const QString& path) const;
    // Applies to document types 2 and 4 only, and once per document. It fetches sub-drawings on a
    // clone and deep-copies them into DocOfSubDraw, creating that list when absent.
    void LoadSubDraws(bool withFlag, bool compress);
    // Fills subDraw's file information from the item of this document's last answer whose docid
    // matches. Raises Error when that item lacks a required child.
    void TakeSubDrawInfo(TRNVDoc& subDraw);
    // Sets Flag to 2 or 1 and runs the "getsubdraws" action; `compress` picks progress mode 1 or
    // 0.
    void GetSubDraws(bool withFlag, bool compress);
    // Runs "selectfamilydoc" with progress mode 1.
    void SelectFamilyDoc();
    // Runs "searchtemprev". TargetName calls it on a holder whose DocOfSubDraw holds the generic
    // document.
    void SearchTempRev(bool compress);
    // Runs "unzipdrawfile" with progress mode 1.
    void UnzipDrawFile();

    // Locking (document_checkout.cpp, document_checkin.cpp). Checkout locks the document
    // for the current user, recording `folder` in Location; UndoCheckout unlocks it and
    // makes the local file read-only; Checkin uploads a changed file as a new revision (or
    // over the current one) or undoes the check-out of an unchanged one. Raise Error.
    void Checkout(const QString& folder, const CheckoutOptions& options);
    void UndoCheckout(const QString& filePath, bool showBytes);
    void Checkin(const QString& filePath, const CheckinOptions& options);
    // OpenType := 2 when checked out by the current user, else 1; sub-drawings alike.
    void SetOpenTypes();

    // Export for the CAD/BOM side (cad_bom_export.cpp): writes folder + "bomxml/" +
    // DocName + ".xml" with a "PdmDoc" for the document (with `includeSelf`) and for each
    // sub-drawing; `outFileName` is that file, or empty when nothing was written. Raises
    // Error.
    void ExportToXml(const QString& folder, bool includeSelf, QString& outFileName);

    // The cache copy: vault cache folder + "DocId_Rev.tmp".
    QString CachePath();
    // The file name the document is stored under (the generic document's for a family).
    QString TargetName();

    // Set by LoadSubDraws once the sub-drawings are copied; while true, LoadSubDraws does nothing.
    bool SubDrawsLoaded = false;
    bool LastReadOnly = false;
    // Filled by the file information from its "url" child, as ServerTempName is from
    // "tmpfilename", together with FileTime, ZipSize and CRC32.
    QString ServerFileUrl;
    QString ServerTempName;
    TDocRequestPoster* RequestPoster = nullptr;
    qint32 CrcRetryCount = 0;

  private:
    void DownloadGuarded(QString targetFolder, QString workFolder, DownloadOptions options,
                         int decision, int flag, bool idPathMatched, bool& copyBegun);
    // Reads the last answer's file information into this document. Raises Error when there is none
    // or when a required child is missing.
    void ReadFileInfo();
    void UpdateInstanceIndex(qint32 genericId, const QString& genericDrawId,
                             const QString& workFolder);
    void IndexFamilyInstances(qint32 genericId, const QString& genericDrawId, const QString& work,
                              QSet<qint32>& indexedGenerics);
    void FetchExchangeDocument(const QString& id, const QString& bigRev, const QString& target,
                               const QString& work, bool readOnlyUnlessMine);
    void FetchFamilyDrawings(qint32 familyId, qint32 tempRev, const QString& target,
                             const QString& work, bool readOnlyUnlessMine);
    // Nothing in this class resets it once Select or Insert has set it.
    bool loaded_ = false;
};

// Properties of an application entry.
#define PORTLEX_TRNVAPP_PROPS(P, A) \
    P(AppId, Integer)               \
    P(Suffix, WideString)           \
    P(AppName, WideString)          \
    P(ViewDocExt, WideString)       \
    P(AppType, Integer)             \
    P(AppRev, WideString)           \
    P(Vendor, WideString)           \
    P(Addr, WideString)             \
    P(Exe, WideString)              \
    P(OSType, Integer)              \
    P(StartWay, Integer)            \
    P(CmdLine, WideString)          \
    P(AgencyId, WideString)         \
    P(SpecialFdr, Integer)          \
    P(SpecialOpen, Integer)         \
    P(SaveNameH, Integer)           \
    P(DrawClas, Integer)            \
    P(DrawViewMode, WideString)     \
    P(ExcludeComps, WideString)     \
    P(WFTempID, Integer)            \
    P(WFTempName, WideString)       \
    P(Note, WideString)             \
    P(ExcludeCompsName, WideString) \
    P(SqlWhere, WideString)         \
    P(IsSeparate, Integer)

// Its constructor gives it the "docman" service, caption 196 and key index 1, but sets no object
// type. It passes request kinds 0 to 5 to the base hooks.
class TRNVApp : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVApp, TBizObject, PORTLEX_TRNVAPP_PROPS)
  public:
    TRNVApp();
    void BeforeRequest(quint8 kind) override;
    void LoadResponse(quint8 kind) override;
};

// Properties of a document relation; its single List entry is a child list.
#define PORTLEX_TRNVDOCTSSRELATION_PROPS(P, A) \
    P(DocId, Integer)                          \
    P(TssId, Integer)                          \
    P(DocName, WideString)                     \
    P(DrawId, WideString)                      \
    P(DrawName, WideString)                    \
    P(ItemId, Integer)                         \
    P(ItemCode, WideString)                    \
    P(TssName, WideString)                     \
    P(TssCode, WideString)                     \
    P(TssDrawId, WideString)                   \
    P(IdPath, WideString)                      \
    P(typepath, WideString)                    \
    P(IsRelated, Integer)                      \
    P(Flag, Integer)                           \
    P(Material, WideString)                    \
    P(Spec, WideString)                        \
    P(Rev, Integer)                            \
    P(TssRev, Integer)                         \
    P(Locked, Integer)                         \
    P(RevLabel, WideString)                    \
    P(KeyWord, WideString)                     \
    P(jointype, Integer)                       \
    P(Drawdesc, WideString)                    \
    P(AppId, Integer)                          \
    P(DocToTss, Integer)                       \
    P(Note, WideString)                        \
    P(FdrIds, WideString)                      \
    P(Actived, Integer)                        \
    P(DocTssRelationOfDocTssRelation, List)

// Keyed by index 2 and sends all item properties. It has no hook overrides, so every request kind
// reaches the base hooks.
class TRNVDocTssRelation : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDocTssRelation, TBizObject, PORTLEX_TRNVDOCTSSRELATION_PROPS)
  public:
    TRNVDocTssRelation();
};

// Properties of a document attachment.
#define PORTLEX_TRNVDOCATTACH_PROPS(P, A) \
    P(DocID, Integer)                     \
    P(Rev, Integer)                       \
    P(AttachID, Integer)                  \
    P(AttachRev, Integer)                 \
    P(Flag, Integer)                      \
    P(Seq, Integer)                       \
    P(AttachName, WideString)             \
    P(Locked, Integer)                    \
    P(SqlWhere, WideString)               \
    P(OldSize, Integer)                   \
    P(LocalFileName, WideString)          \
    P(HasChanged, Integer)

// Keyed by index 1, with no hook overrides, so every request kind reaches the base hooks.
class TRNVDocAttach : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDocAttach, TBizObject, PORTLEX_TRNVDOCATTACH_PROPS)
  public:
    TRNVDocAttach();
};

// The silent abort: the caller's UI shows nothing more.
class SilentAbort : public Error {
  public:
    // The message is fixed. Because SilentAbort derives from Error, a handler for Error also
    // catches it, so callers must catch SilentAbort first to tell it apart.
    SilentAbort() : Error(QStringLiteral("Operation aborted")) {}
};

// The ids of the exchange documents being fetched: "," + id for each.
extern QString ExchangeIdsInProgress;

}  // namespace portlex
