/*
 * Declares the vault business objects, each as an X-macro property list followed by a class that
 * hands the list to PORTLEX_BIZ_CLASS; vault_classes.cpp passes the same list to
 * PORTLEX_BIZ_DEFINE_CLASS. Each P(name, kind) entry is one property of kind Integer, WideString,
 * Currency or List, and the loaders read and write properties as members of the same name, such as
 * WSRight or ObjAccess; the second macro argument A is used by no entry here. The classes differ
 * through constructor settings and a few overrides of request kinds, answer loading, child
 * creation, parser choice, folder insertion and export; the rest comes from TBizObject.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "business/biz_object.h"
#include "business/catalogue/rights_org_classes.h"

// The vault classes (service "vaultman"): vaults and their storage locations, workspaces,
// folders and folder history, shortcuts, classification codes with their property sets,
// deleted objects and favourites. Some take part only in some request kinds: for the others
// their request step and answer loading do nothing, so a request carries the request data
// prepared last. Every list an object holds is freed with it.
namespace portlex {

// Scalar entries only: Sizes and Used are Currency, every other one Integer or WideString; with no
// List entry, a vault declares no child list.
#define PORTLEX_TRNVVAULT_PROPS(P, A) \
    P(VaultId, Integer)               \
    P(VaultName, WideString)          \
    P(Clas, Integer)                  \
    P(OSType, Integer)                \
    P(ServerIp, WideString)           \
    P(Sizes, Currency)                \
    P(Used, Currency)                 \
    P(Creator, WideString)            \
    P(CreateTime, WideString)         \
    P(Locked, Integer)                \
    P(CompRegCode, WideString)        \
    P(Note, WideString)               \
    P(Set_of_books_id, Integer)       \
    P(Organization_id, Integer)

// Constructor sets CaptionId 159 and nothing else beyond service word and class id; its
// CreateChildByName is the only one here that yields objects, a vault or a location.
class TRNVVault : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVVault, TBizObject, PORTLEX_TRNVVAULT_PROPS)
  public:
    TRNVVault();
    // An empty name or "trnvvault" gives a vault, "trnvloc" a location (letter case
    // ignored); other names none.
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    // Both steps pass kinds 0 to 5 to TBizObject and do nothing for any other kind, including 16
    // and 17, which location and folder accept.
    void BeforeRequest(quint8 kind) override;
    void LoadResponse(quint8 kind) override;
};

// Scalar entries only, with no List; VaultId is a property the vault list declares as well.
#define PORTLEX_TRNVLOC_PROPS(P, A) \
    P(VaultId, Integer)             \
    P(LocId, Integer)               \
    P(LocName, WideString)          \
    P(Clas, Integer)                \
    P(URL, WideString)              \
    P(Path, WideString)             \
    P(SharePath, WideString)        \
    P(Sizes, Currency)              \
    P(Used, Currency)               \
    P(Creator, WideString)          \
    P(CreateTime, WideString)       \
    P(Locked, Integer)              \
    P(IsDefault, Integer)           \
    P(WsId, WideString)             \
    P(Note, WideString)             \
    P(IsReadonly, Integer)          \
    P(fdrType, Integer)             \
    P(SplitDate, WideString)        \
    P(ShareUrl, WideString)         \
    P(CacheServers, WideString)     \
    P(URLs, WideString)

// Constructor sets CaptionId 160 and the inherited KeyIndex 2; TRNVVault builds one for a
// "trnvloc" element name.
class TRNVLoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVLoc, TBizObject, PORTLEX_TRNVLOC_PROPS)
  public:
    TRNVLoc();
    // Returns null for every element name.
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    // Both steps take kinds 0 to 4, 16 and 17 and skip 5, which the vault and workspace pass.
    void BeforeRequest(quint8 kind) override;
    void LoadResponse(quint8 kind) override;
};

// WSRight and RightOfObj are filled by the select-ref loader from the answer's "wsright" and
// "rightofobjs" elements; RightOfObj, held as std::unique_ptr<TBizList>, may be null, and that
// loader creates it when absent. ObjType here is a property of its own and hides the inherited
// TBizObject::ObjType, which is why the constructor names the base member to set 1.
#define PORTLEX_TRNVWORKSPACE_PROPS(P, A) \
    P(WSId, Integer)                      \
    P(WSTag, Integer)                     \
    P(WSName, WideString)                 \
    P(WSType, Integer)                    \
    P(ModId, Integer)                     \
    P(UserId, WideString)                 \
    P(Note, WideString)                   \
    P(Entid, Integer)                     \
    P(ObjType, Integer)                   \
    P(MaxSearchRltCmt, Integer)           \
    P(SqlWhere, WideString)               \
    P(WSRight, WideString)                \
    P(ExcludeRight, Integer)              \
    P(RightOfObj, List)                   \
    P(Maxspace, Integer)                  \
    P(Usespace, Currency)

// Constructor sets CaptionId 181, the inherited ObjType 1, SendAllItemProps and
// LoadResultItemLists; it is the only class here that turns on the latter.
class TRNVWorkSpace : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVWorkSpace, TBizObject, PORTLEX_TRNVWORKSPACE_PROPS)
  public:
    TRNVWorkSpace();
    // Returns null for every element name; the rights in RightOfObj are built by LoadResponse
    // instead, by class name.
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    // Passes kinds 0 to 5 to TBizObject; any other kind, 16 or 17 among them, prepares nothing.
    void BeforeRequest(quint8 kind) override;
    // Kind 4 (always on the DOM road): WSRight from the answer's "wsright", then the groups
    // (which take it), then the items of "rightofobjs" appended to RightOfObj, which is never
    // emptied here.
    void LoadResponse(quint8 kind) override;
    // Forces kKindSelectRef off the streaming parser, since LoadResponse walks the answer's DOM
    // nodes through DataNode and ChildElement; other kinds follow TBizObject's choice.
    bool UsesSaxParser(quint8 kind) override;
};

// Four List entries, ObjRight, ObjDefProp, ObjCross and Doc; SysBuiltinObj is the field Insert
// sets to 1 before the base insert.
#define PORTLEX_TRNVFDR_PROPS(P, A) \
    P(FdrId, Integer)               \
    P(FdrName, WideString)          \
    P(Rev, Integer)                 \
    P(RevLabel, WideString)         \
    P(Clas, Integer)                \
    P(Stat, Integer)                \
    P(Flag, Integer)                \
    P(Locked, Integer)              \
    P(Inspect, Integer)             \
    P(IsSecret, Integer)            \
    P(Creator, WideString)          \
    P(CreateTime, WideString)       \
    P(Updator, WideString)          \
    P(UpdateTime, WideString)       \
    P(UpdateReason, WideString)     \
    P(Publishor, WideString)        \
    P(PublishTime, WideString)      \
    P(PublishStage, Integer)        \
    P(PublishStatus, Integer)       \
    P(Actived, Integer)             \
    P(Note, WideString)             \
    P(ObjAccess, Integer)           \
    P(ObjAccessType, Integer)       \
    P(WSRight, WideString)          \
    P(ParentId, WideString)         \
    P(ParentType, WideString)       \
    P(NamePath, WideString)         \
    P(ExcludeRight, Integer)        \
    P(IsUpdateRight, Integer)       \
    P(Attribute, Integer)           \
    P(SourceId, Integer)            \
    P(IdPath, WideString)           \
    P(TypePath, WideString)         \
    P(SysBuiltinObj, Integer)       \
    P(SubCount, Integer)            \
    P(GetAllWftemp, Integer)        \
    P(Projname, WideString)         \
    P(ObjName, WideString)          \
    P(FullPath, WideString)         \
    P(Teamid, WideString)           \
    P(Manageid, WideString)         \
    P(TeamName, WideString)         \
    P(ObjRight, List)               \
    P(ObjDefProp, List)             \
    P(ObjCross, List)               \
    P(Doc, List)

// Constructor sets CaptionId 161, the inherited ObjType 2 and SendAllItemProps.
class TRNVFdr : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVFdr, TBizObject, PORTLEX_TRNVFDR_PROPS)
  public:
    TRNVFdr();
    // Returns null for every element name.
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    // Both steps take kinds 0 to 4, 6 and 17 and skip 5 and 16.
    void BeforeRequest(quint8 kind) override;
    void LoadResponse(quint8 kind) override;
    // Marks the new folder as a system object (SysBuiltinObj 1) first.
    QByteArray Insert(quint8 progressMode = 0) override;
    // Runs ExportFolderTree(folder, false).
    void ExportToFolder(const QString& folder) override;
    // Recreates the folder and everything below it under `folder`: action "exportfdr" (Rev -1
    // asks for the latest revisions), then a sub-folder named after FdrName, into which every
    // result object exports itself; sub-folders recurse, one request per level. ResultList is
    // emptied before the request. Raises Error for a folder name that is not one plain path
    // component, for a target that is a symbolic link or cannot be made, and below
    // kMaxExportDepth levels; what was exported before stays.
    void ExportFolderTree(const QString& folder, bool latestRevision);

    // Public and static, so callers can read the limit named in ExportFolderTree's comment without
    // an object.
    static constexpr int kMaxExportDepth = 64;

  private:
    // Takes a depth count beside the folder and revision flag that ExportFolderTree receives.
    void ExportTree(const QString& folder, bool latestRevision, int depth);
};

// Shares most folder entries but adds Inherit and has no List or rights fields such as ObjAccess
// and WSRight.
#define PORTLEX_TRNVFDRH_PROPS(P, A) \
    P(FdrId, Integer)                \
    P(FdrName, WideString)           \
    P(Rev, Integer)                  \
    P(RevLabel, WideString)          \
    P(Clas, Integer)                 \
    P(Stat, Integer)                 \
    P(Flag, Integer)                 \
    P(Locked, Integer)               \
    P(Inspect, Integer)              \
    P(IsSecret, Integer)             \
    P(Creator, WideString)           \
    P(CreateTime, WideString)        \
    P(Updator, WideString)           \
    P(UpdateTime, WideString)        \
    P(UpdateReason, WideString)      \
    P(Publishor, WideString)         \
    P(PublishTime, WideString)       \
    P(PublishStage, Integer)         \
    P(PublishStatus, Integer)        \
    P(Inherit, Integer)              \
    P(Actived, Integer)              \
    P(Note, WideString)              \
    P(Attribute, Integer)            \
    P(SourceId, Integer)

// Constructor sets the inherited KeyIndex 2 only, with no caption id, object type or flags.
class TRNVFdrH : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVFdrH, TBizObject, PORTLEX_TRNVFDRH_PROPS)
  public:
    TRNVFdrH();
    // Returns null for every element name.
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// ObjRight is the only List; SourceWSRight and ObjAccess are the two entries the shortcut's loader
// fills from "sourcewsright" and "objaccess" before the base load.
#define PORTLEX_TRNVSHORTCUT_PROPS(P, A) \
    P(SCId, Integer)                     \
    P(SCName, WideString)                \
    P(RefId, Integer)                    \
    P(RefType, Integer)                  \
    P(RefAddr, WideString)               \
    P(WFFlag, Integer)                   \
    P(WFId, Integer)                     \
    P(ProcId, Integer)                   \
    P(Creator, WideString)               \
    P(CreateTime, WideString)            \
    P(Updator, WideString)               \
    P(UpdateTime, WideString)            \
    P(Note, WideString)                  \
    P(SourcePathName, WideString)        \
    P(SourceIdPath, WideString)          \
    P(SourceTypePath, WideString)        \
    P(SourceWSRight, WideString)         \
    P(SourceCode, WideString)            \
    P(SourceModId, Integer)              \
    P(Refrev, Integer)                   \
    P(ObjAccess, Integer)                \
    P(ObjAccessType, Integer)            \
    P(ObjAccessPass, WideString)         \
    P(WSRight, WideString)               \
    P(ParentId, WideString)              \
    P(ParentType, WideString)            \
    P(IdPath, WideString)                \
    P(typePath, WideString)              \
    P(NamePath, WideString)              \
    P(ExcludeRight, Integer)             \
    P(IsUpdateRight, Integer)            \
    P(RefStat, Integer)                  \
    P(IsMajor, Integer)                  \
    P(SuppName, WideString)              \
    P(SuppId, Integer)                   \
    P(ObjRight, List)

// Constructor sets CaptionId 200 and the inherited ObjType 25; the parser choice is TBizObject's,
// and the loader tests it with RequestKind, so a kKindSelectRef answer read on the streaming road
// skips both values.
class TRNVShortCut : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVShortCut, TBizObject, PORTLEX_TRNVSHORTCUT_PROPS)
  public:
    TRNVShortCut();
    // Returns null for every element name.
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    // Kind 4: ObjAccess and SourceWSRight from the answer first; a missing or non-numeric
    // "objaccess" fails the load.
    void LoadResponse(quint8 kind) override;
};

// Scalar entries only, with no List.
#define PORTLEX_TRNVDEFC_PROPS(P, A) \
    P(DefCId, Integer)               \
    P(DefCCode, WideString)          \
    P(DefCName, WideString)          \
    P(CodeId, Integer)               \
    P(DefCType, Integer)             \
    P(CompOrgId, Integer)            \
    P(Note, WideString)              \
    P(DefCPId, Integer)              \
    P(DefCIdpath, WideString)        \
    P(CodeName, WideString)          \
    P(CompOrgName, WideString)       \
    P(ReceiveNew, Integer)           \
    P(SqlWhere, WideString)          \
    P(ParentIdPath, WideString)      \
    P(MaxSearchRltCmt, Integer)

// Constructor sets the inherited ObjType 39 and SendAllItemProps; CreateChildByName returns null
// for every name.
class TRNVDefC : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDefC, TBizObject, PORTLEX_TRNVDEFC_PROPS)
  public:
    TRNVDefC();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// The largest list here, with seven List entries from ObjRight to KeyCConditionOfKeyC. As in the
// workspace, the ObjType entry hides the inherited member, so the constructor writes
// TBizObject::ObjType 17 to reach it.
#define PORTLEX_TRNVKEYC_PROPS(P, A) \
    P(KeyCId, Integer)               \
    P(KeyCName, WideString)          \
    P(KeyCCode, WideString)          \
    P(KeyCEName, WideString)         \
    P(KeyCInfo, WideString)          \
    P(ObjType, Integer)              \
    P(SuperId, Integer)              \
    P(UserShtId, Integer)            \
    P(SearchShtId, Integer)          \
    P(CanSelect, Integer)            \
    P(Creator, WideString)           \
    P(CreateTime, WideString)        \
    P(Updator, WideString)           \
    P(UpdateTime, WideString)        \
    P(IsTemp, Integer)               \
    P(Note, WideString)              \
    P(ShtName, WideString)           \
    P(SearchShtName, WideString)     \
    P(ObjAccess, Integer)            \
    P(ObjAccessType, Integer)        \
    P(WSRight, WideString)           \
    P(ParentId, WideString)          \
    P(ParentType, WideString)        \
    P(NamePath, WideString)          \
    P(ExcludeRight, Integer)         \
    P(IsUpdateRight, Integer)        \
    P(DefPropSet, WideString)        \
    P(EnumStr, WideString)           \
    P(CompOrgId, Integer)            \
    P(CompOrgName, WideString)       \
    P(RLink1, WideString)            \
    P(RLink2, WideString)            \
    P(ParentIdPath, WideString)      \
    P(KeyCLevel, Integer)            \
    P(DefPropKeyCId, Integer)        \
    P(IsRBrand, Integer)             \
    P(IsRRef, Integer)               \
    P(reuseratio, Integer)           \
    P(ClasName, WideString)          \
    P(SqlWhere, WideString)          \
    P(MaxSearchRltCmt, Integer)      \
    P(CodePath, WideString)          \
    P(UseKeyCName, Integer)          \
    P(ExpertS, WideString)           \
    P(WFTempId, Integer)             \
    P(WFTempName, WideString)        \
    P(StdLevel, WideString)          \
    P(ItemDescRule, WideString)      \
    P(IsInherited, Integer)          \
    P(SearchType, Integer)           \
    P(IdPath, WideString)            \
    P(TypePath, WideString)          \
    P(InvOrgId, Integer)             \
    P(InvOrgIds, WideString)         \
    P(EntId, Integer)                \
    P(SketchDocSyncMode, Integer)    \
    P(TssType, Integer)              \
    P(FieldName, WideString)         \
    P(ParaName, WideString)          \
    P(ParaValue, WideString)         \
    P(virtualLevel, Integer)         \
    P(IsSearchNow, Integer)          \
    P(WsId, Integer)                 \
    P(MATKL, WideString)             \
    P(EXTWG, WideString)             \
    P(KeycodeClas, WideString)       \
    P(Business_type, WideString)     \
    P(ByName, WideString)            \
    P(ISKEYPART, Integer)            \
    P(ItemType, Integer)             \
    P(ISPage, Integer)               \
    P(Pagetotal, Integer)            \
    P(Pagesize, Integer)             \
    P(PageNO, Integer)               \
    P(RowCount, Integer)             \
    P(IncludeDisItem, Integer)       \
    P(ViewAllInvItem, Integer)       \
    P(SName, WideString)             \
    P(User1, WideString)             \
    P(User2, WideString)             \
    P(User3, WideString)             \
    P(User4, WideString)             \
    P(User5, WideString)             \
    P(OwnerOrgId, WideString)        \
    P(OwnerOrgName, WideString)      \
    P(IsMainItem, Integer)           \
    P(CodeRuleId, Integer)           \
    P(CodeRuleName, WideString)      \
    P(ERP_KeyCCode, WideString)      \
    P(PropsearchType, Integer)       \
    P(ItemCodeRule, WideString)      \
    P(ViewBomRoles, WideString)      \
    P(OwnerViewBom, Integer)         \
    P(QuerySql, Integer)             \
    P(ObjRight, List)                \
    P(KeyCTempPropOfRNVKeyC, List)   \
    P(DefPropSetOfKeyC, List)        \
    P(KeycOfKeyc, List)              \
    P(KeycSketchDocOfKeyC, List)     \
    P(KeycCombListOfKeyc, List)      \
    P(KeyCConditionOfKeyC, List)

// Constructor sets the inherited ObjType 17 and SendAllItemProps; CreateChildByName returns null
// for every name.
class TRNVKeyC : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVKeyC, TBizObject, PORTLEX_TRNVKEYC_PROPS)
  public:
    TRNVKeyC();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    // Kind 4 answers on the streaming road, all others on the DOM road. KeyCConditionOfKeyC
    // has no item class: an answer with items for it fails the class lookup.
    bool UsesSaxParser(quint8 kind) override;
};

#define PORTLEX_TRNVKEYCTEMPPROP_PROPS(P, A) \
    P(Keycid, Integer)                       \
    P(Propname, WideString)                  \
    P(Propvalue, WideString)                 \
    P(Note, WideString)                      \
    P(SqlWhere, WideString)

// Sets only the service word and class id; inherits every request and loading step.
class TRNVKeyCTempProp : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVKeyCTempProp, TBizObject, PORTLEX_TRNVKEYCTEMPPROP_PROPS)
  public:
    TRNVKeyCTempProp();
};

// Scalar entries only, each Integer or WideString; Propname through Propname9 are nine separate
// properties.
#define PORTLEX_TRNVDEFPROPSET_PROPS(P, A) \
    P(Keycid, Integer)                     \
    P(Seq, Integer)                        \
    P(Propname, WideString)                \
    P(Proptype, Integer)                   \
    P(Canempty, Integer)                   \
    P(Propset, WideString)                 \
    P(Propctype, Integer)                  \
    P(InDesc, Integer)                     \
    P(ExcludeName, Integer)                \
    P(ParamPrefix, WideString)             \
    P(Propname2, WideString)               \
    P(Propname3, WideString)               \
    P(Propname4, WideString)               \
    P(Propname5, WideString)               \
    P(Propname6, WideString)               \
    P(Propname7, WideString)               \
    P(Propname8, WideString)               \
    P(Propname9, WideString)               \
    P(KeyCLevel, Integer)                  \
    P(KeyCName, WideString)                \
    P(Reffieldname, WideString)            \
    P(PropValue, WideString)               \
    P(PropOutValue, WideString)            \
    P(ItemId, Integer)                     \
    P(ItemRev, Integer)                    \
    P(SynCMode, Integer)                   \
    P(PropMaxlen, Integer)                 \
    P(SqlWhere, WideString)                \
    P(DpsId, Integer)                      \
    P(PropCtrlType, WideString)            \
    P(PropCtrlTypeName, WideString)        \
    P(PropFuncId, Integer)                 \
    P(PropFuncName, WideString)            \
    P(Note, WideString)                    \
    P(PropValueType, Integer)              \
    P(PropUnit, WideString)                \
    P(ExcludeUnit, Integer)                \
    P(Virtuallevel, Integer)               \
    P(Orderby, Integer)                    \
    P(IsKey, Integer)                      \
    P(RelationRefProp, WideString)         \
    P(DictId, Integer)                     \
    P(DictName, WideString)                \
    P(DictCode, WideString)                \
    P(Cnhint, WideString)                  \
    P(EnHint, WideString)                  \
    P(Suffix, WideString)                  \
    P(InDescSeq, Integer)                  \
    P(PropClas, Integer)                   \
    P(PropDefRights, Integer)              \
    P(Propinset, WideString)               \
    P(Proproles, WideString)               \
    P(SortSeq, Integer)                    \
    P(IsChoose, Integer)                   \
    P(PropDefValue, WideString)            \
    P(PropOutDefValue, WideString)         \
    P(IsChange, Integer)                   \
    P(PropConfId, Integer)                 \
    P(IsReadOnly, Integer)                 \
    P(PropSetDesc, WideString)             \
    P(PropSetSortStr, WideString)          \
    P(PropSetStat, WideString)             \
    P(RegExpress, WideString)              \
    P(CodeSet, WideString)                 \
    P(MaxLen, Integer)                     \
    P(DescSet, WideString)                 \
    P(Sqls, WideString)

// No overrides; the constructor sets only the inherited KeyIndex 2 beyond service word and class
// id.
class TRNVDefPropSet : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDefPropSet, TBizObject, PORTLEX_TRNVDEFPROPSET_PROPS)
  public:
    TRNVDefPropSet();
};

// FdrofDelobj is the one List; Objtype, spelled with a lower-case t, is a property of its own and
// does not hide the inherited ObjType.
#define PORTLEX_TRNVDELOBJ_PROPS(P, A) \
    P(UserId, WideString)              \
    P(Objtype, Integer)                \
    P(ObjId, Integer)                  \
    P(IdPath, WideString)              \
    P(TypePath, WideString)            \
    P(DelUser, WideString)             \
    P(DelTime, WideString)             \
    P(SqlWhere, WideString)            \
    P(FdrofDelobj, List)

// Constructor sets SendAllItemProps and no object type; no overrides.
class TRNVDelObj : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDelObj, TBizObject, PORTLEX_TRNVDELOBJ_PROPS)
  public:
    TRNVDelObj();
};

#define PORTLEX_TRNVKEYCSKETCHDOC_PROPS(P, A) \
    P(KeyCId, Integer)                        \
    P(Seq, Integer)                           \
    P(SketchDesc, WideString)                 \
    P(SketchDocId, Integer)                   \
    P(SketchDocName, WideString)              \
    P(DisplayType, Integer)                   \
    P(SynCMode, Integer)

// No overrides; the constructor adds the inherited KeyIndex 2.
class TRNVKeycSketchDoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVKeycSketchDoc, TBizObject, PORTLEX_TRNVKEYCSKETCHDOC_PROPS)
  public:
    TRNVKeycSketchDoc();
};

#define PORTLEX_TRNVKEYCCOMBLIST_PROPS(P, A) \
    P(KeycId, Integer)                       \
    P(Seq, Integer)                          \
    P(ChildKeycId, Integer)                  \
    P(ChildKeycName, WideString)             \
    P(ChildKeycCode, WideString)             \
    P(Selected, Integer)                     \
    P(SpecialDesc, WideString)               \
    P(Note, WideString)

// No overrides; the constructor adds the inherited KeyIndex 2.
class TRNVkeycCombList : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVkeycCombList, TBizObject, PORTLEX_TRNVKEYCCOMBLIST_PROPS)
  public:
    TRNVkeycCombList();
};

#define PORTLEX_TRNVFAVOURITETYPE_PROPS(P, A) \
    P(ftid, Integer)                          \
    P(ftname, WideString)                     \
    P(sysuserid, Integer)                     \
    P(wstag, Integer)                         \
    P(Creator, WideString)                    \
    P(CreateTime, WideString)                 \
    P(Updator, WideString)                    \
    P(UpdateTime, WideString)                 \
    P(Pid, Integer)                           \
    P(idpath, WideString)                     \
    P(Note, WideString)                       \
    P(ObjAccess, Integer)                     \
    P(ObjAccessType, Integer)                 \
    P(WSRight, WideString)                    \
    P(ParentId, WideString)                   \
    P(ParentType, WideString)

// Scalar entries only; no overrides and no settings beyond service word and class id.
class TRNVFavouriteType : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVFavouriteType, TBizObject, PORTLEX_TRNVFAVOURITETYPE_PROPS)
  public:
    TRNVFavouriteType();
};

// DocOfFavourite is the one List.
#define PORTLEX_TRNVFAVOURITE_PROPS(P, A) \
    P(favid, Integer)                     \
    P(sysuerid, Integer)                  \
    P(wstag, Integer)                     \
    P(wsid, Integer)                      \
    P(objid, Integer)                     \
    P(objrev, Integer)                    \
    P(objtype, Integer)                   \
    P(ftid, Integer)                      \
    P(createtime, WideString)             \
    P(ObjName, WideString)                \
    P(IdPath, WideString)                 \
    P(TypePath, WideString)               \
    P(DocOfFavourite, List)

// No overrides and no settings beyond service word and class id.
class TRNVFavourite : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVFavourite, TBizObject, PORTLEX_TRNVFAVOURITE_PROPS)
  public:
    TRNVFavourite();
};

}  // namespace portlex
