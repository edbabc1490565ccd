/*
 * Declares the rights and organisation business classes, each a TBizObject subclass generated from
 * an X-macro property list. A PORTLEX_..._PROPS(P, A) macro names every property with its type.
 * The class body hands that list to PORTLEX_BIZ_CLASS, and rights_org_classes.cpp hands the same
 * list to PORTLEX_BIZ_DEFINE_CLASS, so the declaration and the definition follow one list. Most
 * classes add only a constructor and, where they build children from element names,
 * CreateChildByName. TRNVUser also runs a shared password step before Insert and Update, using the
 * CurrentLoginUser hook and MakePasswordDigest declared beside it.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "business/biz_object.h"

// The rights and organisation classes: modules, rights, roles, organisations, users,
// positions, menus, functions, enterprises, dictionaries, applications for rights, sets of
// books, inventory organisations and form-control search settings. They talk to "authman"
// unless their constructor names another service. Every list an object holds is freed with it.
//
// Child factories: classes that override CreateChildByName answer an empty name or their own
// class name (letter case ignored) with a new object of their class and give none otherwise;
// TRNVUserG answers the name of TRNVUser as well, TRNVOrg and TRNVposition give none.
namespace portlex {

// Property list for TRNVUser. Each P(name, type) entry here uses WideString, Integer or List. The
// A parameter is accepted, but no entry in any list of this header uses it. The organisation
// hierarchy appears as Group, Comp, Dept, Room and Team triples of Integer id, WideString code and
// WideString name, followed by a FeeCenter triple. TRNVUser's constructor allocates none of the
// thirteen List entries at the end.
#define PORTLEX_TRNVUSER_PROPS(P, A) \
    P(UserId, WideString)            \
    P(SysUserId, Integer)            \
    P(UserName, WideString)          \
    P(Clas, Integer)                 \
    P(UserPass, WideString)          \
    P(EmpId, WideString)             \
    P(Email, WideString)             \
    P(TelO, WideString)              \
    P(TelH, WideString)              \
    P(Position, WideString)          \
    P(Mobil, WideString)             \
    P(ShortMobil, WideString)        \
    P(Actived, Integer)              \
    P(EnablePwd, Integer)            \
    P(Goout, Integer)                \
    P(Agent, WideString)             \
    P(GoOutStartTime, WideString)    \
    P(GoOutEndTime, WideString)      \
    P(EnableMMsg, Integer)           \
    P(DisableOutMail, Integer)       \
    P(EnableFolder, Integer)         \
    P(MRPOrgId, WideString)          \
    P(MRPUserId, WideString)         \
    P(MaxSpace, Integer)             \
    P(HideIP, Integer)               \
    P(Creator, WideString)           \
    P(CreateTime, WideString)        \
    P(Updator, WideString)           \
    P(UpdateTime, WideString)        \
    P(Note, WideString)              \
    P(NoticeEnt, WideString)         \
    P(NoticeUser, WideString)        \
    P(MapDocId, Integer)             \
    P(CustId, Integer)               \
    P(VendId, Integer)               \
    P(LoginTime, WideString)         \
    P(ClientIP, WideString)          \
    P(EscapeTime, WideString)        \
    P(IdleTime, WideString)          \
    P(LoginGUID, WideString)         \
    P(ClientVersion, WideString)     \
    P(Refuse, Integer)               \
    P(ParentId, WideString)          \
    P(ParentType, WideString)        \
    P(NamePath, WideString)          \
    P(SourceOrgId, Integer)          \
    P(SourceOrgName, WideString)     \
    P(Flag, Integer)                 \
    P(IsLocal, Integer)              \
    P(CustCode, WideString)          \
    P(CustName, WideString)          \
    P(VendCode, WideString)          \
    P(VendName, WideString)          \
    P(GroupOrgId, Integer)           \
    P(GroupOrgCode, WideString)      \
    P(GroupOrgName, WideString)      \
    P(CompOrgId, Integer)            \
    P(CompOrgCode, WideString)       \
    P(CompOrgName, WideString)       \
    P(DeptOrgId, Integer)            \
    P(DeptOrgCode, WideString)       \
    P(DeptOrgName, WideString)       \
    P(RoomOrgId, Integer)            \
    P(RoomOrgCode, WideString)       \
    P(RoomOrgName, WideString)       \
    P(TeamOrgId, Integer)            \
    P(TeamOrgCode, WideString)       \
    P(TeamOrgName, WideString)       \
    P(FeeCenterId, Integer)          \
    P(FeeCenterCode, WideString)     \
    P(FeeCenterName, WideString)     \
    P(Md5SN, WideString)             \
    P(IdPath, WideString)            \
    P(TypePath, WideString)          \
    P(MaxEmailSpace, Integer)        \
    P(MaxSearchRltCmt, Integer)      \
    P(ObjAccess, Integer)            \
    P(Limited, Integer)              \
    P(EntCode, WideString)           \
    P(SqlWhere, WideString)          \
    P(UserModIds, WideString)        \
    P(UserMenuIds, WideString)       \
    P(UserFuncIds, WideString)       \
    P(UserFuncCtrls, WideString)     \
    P(MaxAttachSize, Integer)        \
    P(InheritRole, Integer)          \
    P(Orgid, Integer)                \
    P(UserType, Integer)             \
    P(srcflag, WideString)           \
    P(nsuniqueid, WideString)        \
    P(entrydn, WideString)           \
    P(Email_Flag, Integer)           \
    P(ImportFlag, Integer)           \
    P(OrgName, WideString)           \
    P(OrgPath, WideString)           \
    P(Gender, WideString)            \
    P(Position1, WideString)         \
    P(Department, WideString)        \
    P(ImportTime, WideString)        \
    P(VirtualDep, WideString)        \
    P(VirtualPos, WideString)        \
    P(seq, Integer)                  \
    P(BEncryption, Integer)          \
    P(PositionFlag, Integer)         \
    P(OrgOfUser, List)               \
    P(RoleOfUser, List)              \
    P(PositionOfUser, List)          \
    P(ObjRightOfUser, List)          \
    P(WFOfUser, List)                \
    P(UserAgentOfUser, List)         \
    P(ModOfUser, List)               \
    P(MenuOfUser, List)              \
    P(FuncOfUser, List)              \
    P(EntOfUser, List)               \
    P(UserRelofUser, List)           \
    P(UserGofUser, List)             \
    P(UserDutyOfUser, List)

// The constructor gives this class ObjType 13, which TRNVOnlineUser also uses, plus CaptionId 155
// and SendAllItemProps. It has no CreateChildByName override, so building children by element name
// is left to TBizObject.
class TRNVUser : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVUser, TBizObject, PORTLEX_TRNVUSER_PROPS)
  public:
    TRNVUser();
    // Both apply the password rule first: a UserPass that is not yet a digest (64 characters,
    // or 32 on update) becomes the login user's digest of it, and Md5SN the MD5 of the clear
    // text. Raise Error, sending nothing, when there is no login user.
    QByteArray Insert(quint8 progressMode = 0) override;
    // Update is the only write besides Insert that TRNVUser overrides, and both go through
    // ApplyPasswordRule before sending. Delete is not overridden here.
    QByteArray Update(quint8 progressMode = 0) override;

  private:
    // keptLength is the length at which UserPass counts as already a digest. It lets Insert and
    // Update share the rest of the rule while passing different thresholds.
    void ApplyPasswordRule(qsizetype keptLength);
};

// The current login user (GetLoginUser of the login module, which sets this hook); null or
// unset before a login.
extern std::function<TRNVUser*()> CurrentLoginUser;

// The 64-character digest the server compares: PasswordDigest of an empty text, the user id
// (the login user's own when `userId` is empty) and the password, each as legacy-code-page
// text of at most 255 characters.
QString MakePasswordDigest(const TRNVUser& loginUser, const QString& password,
                           const QString& userId);

// Property list for TRNVMod. ModName2 to ModName9 and ParentName2 to ParentName9 add eight
// numbered name entries each beside Modname and ParentName. The WEB* entries are WideString,
// except WEBImageIndex, which is Integer. Neither List entry, UserOfMod or RoleOfMod, is allocated
// by the constructor.
#define PORTLEX_TRNVMOD_PROPS(P, A) \
    P(Modid, Integer)               \
    P(ModCode, WideString)          \
    P(Modname, WideString)          \
    P(Flag, Integer)                \
    P(Isitem, Integer)              \
    P(Clas, Integer)                \
    P(Isws, Integer)                \
    P(Imageindex, Integer)          \
    P(Modpid, Integer)              \
    P(Modidpath, WideString)        \
    P(RefAddr, WideString)          \
    P(SortIndex, Integer)           \
    P(ModTag, Integer)              \
    P(Creator, WideString)          \
    P(Createtime, WideString)       \
    P(Updator, WideString)          \
    P(Updatetime, WideString)       \
    P(Note, WideString)             \
    P(DocId, Integer)               \
    P(Usable, Integer)              \
    P(ShowStyle, Integer)           \
    P(ModName2, WideString)         \
    P(ModName3, WideString)         \
    P(ModName4, WideString)         \
    P(ModName5, WideString)         \
    P(ModName6, WideString)         \
    P(ModName7, WideString)         \
    P(ModName8, WideString)         \
    P(ModName9, WideString)         \
    P(BplName, WideString)          \
    P(EntId, Integer)               \
    P(ParentIdPath, WideString)     \
    P(ParentName, WideString)       \
    P(ParentName2, WideString)      \
    P(ParentName3, WideString)      \
    P(ParentName4, WideString)      \
    P(ParentName5, WideString)      \
    P(ParentName6, WideString)      \
    P(ParentName7, WideString)      \
    P(ParentName8, WideString)      \
    P(ParentName9, WideString)      \
    P(SysBuiltinObj, Integer)       \
    P(DocFlag, Integer)             \
    P(ParentImageIndex, Integer)    \
    P(SqlWhere, WideString)         \
    P(ModType, Integer)             \
    P(WEBImageIndex, Integer)       \
    P(WEBImageUrl, WideString)      \
    P(WEBRefAddr, WideString)       \
    P(WEBLoadFile, WideString)      \
    P(Url, WideString)              \
    P(Hint_Count_Func, WideString)  \
    P(UserOfMod, List)              \
    P(RoleOfMod, List)

// Overrides Insert but neither Update nor Delete. Its factory defers to OwnClassChild<TRNVMod>,
// and its constructor sets nothing beyond ServiceWord.
class TRNVMod : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVMod, TBizObject, PORTLEX_TRNVMOD_PROPS)
  public:
    TRNVMod();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    QByteArray Insert(quint8 progressMode = 0) override;
};

// Property list for TRNVRight. The ObjType entry has the same name as the base member
// TBizObject::ObjType, so keep the two apart when editing this class. ObjRight is Integer here
// while OldObjRight is WideString, and RoleId is WideString like TRNVRole's RoleId.
#define PORTLEX_TRNVRIGHT_PROPS(P, A) \
    P(RoleId, WideString)             \
    P(WSId, Integer)                  \
    P(ObjType, Integer)               \
    P(ObjRight, Integer)              \
    P(EntId, Integer)                 \
    P(WSName, WideString)             \
    P(WSType, Integer)                \
    P(ModId, Integer)                 \
    P(OldObjRight, WideString)        \
    P(ObjTypeName, WideString)

// Its constructor sets only ServiceWord, leaving ObjType, KeyIndex and CaptionId unassigned.
class TRNVRight : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVRight, TBizObject, PORTLEX_TRNVRIGHT_PROPS)
  public:
    TRNVRight();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVObjRight. ObjRight is a List here, unlike the Integer ObjRight of
// TRNVRight, and the constructor does not allocate it. StaTime, EndTime and GrantTime are
// WideString, as is every time entry in this header.
#define PORTLEX_TRNVOBJRIGHT_PROPS(P, A) \
    P(IdPath, WideString)                \
    P(TypePath, WideString)              \
    P(ReceiverId, WideString)            \
    P(ReceiverName, WideString)          \
    P(Flag, Integer)                     \
    P(ObjAccess, Integer)                \
    P(CanTransfer, Integer)              \
    P(AccessType, Integer)               \
    P(AccessPath, WideString)            \
    P(Grantor, WideString)               \
    P(GrantTime, WideString)             \
    P(StaTime, WideString)               \
    P(EndTime, WideString)               \
    P(IsManager, Integer)                \
    P(ObjAccessPass, WideString)         \
    P(UserModIds, WideString)            \
    P(UserMenuIds, WideString)           \
    P(UserName, WideString)              \
    P(orgname, WideString)               \
    P(ObjRight, List)

// The constructor sets KeyIndex 2 and SendAllItemProps. Its factory defers to
// OwnClassChild<TRNVObjRight>.
class TRNVObjRight : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVObjRight, TBizObject, PORTLEX_TRNVOBJRIGHT_PROPS)
  public:
    TRNVObjRight();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVObjDefProp. VarType is Integer while VarValue and VarRange are WideString,
// so a value of any VarType is held as text in this object.
#define PORTLEX_TRNVOBJDEFPROP_PROPS(P, A) \
    P(ObjId, Integer)                      \
    P(ObjRev, Integer)                     \
    P(Seq, Integer)                        \
    P(VarName, WideString)                 \
    P(VarType, Integer)                    \
    P(VarValue, WideString)                \
    P(IsPublic, Integer)                   \
    P(VarRange, WideString)                \
    P(Relation, WideString)

// KeyIndex 2. No List property, so the constructor allocates nothing.
class TRNVObjDefProp : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVObjDefProp, TBizObject, PORTLEX_TRNVOBJDEFPROP_PROPS)
  public:
    TRNVObjDefProp();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVObjCross. ObjId, ObjRev and the Ref* ids are Integer, while RefName,
// RefCode and RefRevlabel are WideString. Qty is Integer here, as it is in TRNVposition.
#define PORTLEX_TRNVOBJCROSS_PROPS(P, A) \
    P(ObjId, Integer)                    \
    P(ObjRev, Integer)                   \
    P(RefId, Integer)                    \
    P(RefType, Integer)                  \
    P(RefRev, Integer)                   \
    P(Qty, Integer)                      \
    P(RefName, WideString)               \
    P(RefCode, WideString)               \
    P(RefRevlabel, WideString)

// KeyIndex 3, the only class in this header with that value.
class TRNVObjCross : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVObjCross, TBizObject, PORTLEX_TRNVOBJCROSS_PROPS)
  public:
    TRNVObjCross();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVRole. RoleId is WideString while Sysroleid and Pid are Integer. Clas is
// the entry Delete tests for the built-in value. None of the seven List entries at the end is
// allocated by the constructor.
#define PORTLEX_TRNVROLE_PROPS(P, A) \
    P(RoleId, WideString)            \
    P(RoleName, WideString)          \
    P(Clas, Integer)                 \
    P(MaxSpace, Integer)             \
    P(MapDocId, Integer)             \
    P(Note, WideString)              \
    P(EntId, Integer)                \
    P(Fieldid, Integer)              \
    P(Fieldcode, WideString)         \
    P(Fieldname, WideString)         \
    P(RoleType, Integer)             \
    P(Flag, Integer)                 \
    P(MaxSearchRltCmt, Integer)      \
    P(MaxEmailSpace, Integer)        \
    P(IsChangeUsers, Integer)        \
    P(Creator, WideString)           \
    P(CreateTime, WideString)        \
    P(Updator, WideString)           \
    P(Updatetime, WideString)        \
    P(Sysroleid, Integer)            \
    P(Pid, Integer)                  \
    P(Global, Integer)               \
    P(RolePage, WideString)          \
    P(UserOfRole, List)              \
    P(OrgOfRole, List)               \
    P(ModOfRole, List)               \
    P(RightOfRole, List)             \
    P(MenuOfRole, List)              \
    P(FuncOfRole, List)              \
    P(EntOfRole, List)

// ObjType 14, CaptionId 153 and SendAllItemProps. It has no CreateChildByName override, and Delete
// is its only overridden write.
class TRNVRole : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVRole, TBizObject, PORTLEX_TRNVROLE_PROPS)
  public:
    TRNVRole();
    // Refuses a built-in role (Clas 1) with an Error naming it; nothing is sent then.
    QByteArray Delete(quint8 progressMode = 0) override;
};

// Property list for TRNVOrg. SuperId and Lev are Integer, while ParentId and ParentType are
// WideString. Both ObjRight and ObjRightOfOrg appear as separate List entries. Of the seven List
// entries, the constructor allocates only PositionOfOrg and OrgRelofOrg.
#define PORTLEX_TRNVORG_PROPS(P, A) \
    P(OrgId, Integer)               \
    P(OrgName, WideString)          \
    P(Code, WideString)             \
    P(SuperId, Integer)             \
    P(Manager, WideString)          \
    P(ViceManager, WideString)      \
    P(EmailManager, WideString)     \
    P(EmailUser, WideString)        \
    P(Stat, Integer)                \
    P(OrgType, Integer)             \
    P(PubFdrId, Integer)            \
    P(MRPOrgId, WideString)         \
    P(FocusFdrId1, Integer)         \
    P(FocusFdrId2, Integer)         \
    P(ShowInPosition, Integer)      \
    P(Creator, WideString)          \
    P(CreateTime, WideString)       \
    P(Updator, WideString)          \
    P(UpdateTime, WideString)       \
    P(AreaId, Integer)              \
    P(IsFeeCenter, Integer)         \
    P(IsBC, Integer)                \
    P(OrgUserId, WideString)        \
    P(Note, WideString)             \
    P(Lev, Integer)                 \
    P(ParentId, WideString)         \
    P(ParentType, WideString)       \
    P(ObjAccess, Integer)           \
    P(ObjAccessType, Integer)       \
    P(WSRight, WideString)          \
    P(ExcludeRight, Integer)        \
    P(IsUpdateRight, Integer)       \
    P(NamePath, WideString)         \
    P(PubFdrName, WideString)       \
    P(AreaCode, WideString)         \
    P(AreaName, WideString)         \
    P(FocusFdrName1, WideString)    \
    P(FocusFdrName2, WideString)    \
    P(IsDefault, Integer)           \
    P(IdPath, WideString)           \
    P(SqlWhere, WideString)         \
    P(Flag, Integer)                \
    P(TypePath, WideString)         \
    P(MaxSearchRltCmt, Integer)     \
    P(InheritRole, Integer)         \
    P(EntId, Integer)               \
    P(VisitUser, WideString)        \
    P(Limited, Integer)             \
    P(srcflag, WideString)          \
    P(nsuniqueid, WideString)       \
    P(entrydn, WideString)          \
    P(ImportTime, WideString)       \
    P(seq, Integer)                 \
    P(EmailCheck, Integer)          \
    P(ProjCode, WideString)         \
    P(UserOfOrg, List)              \
    P(ObjRight, List)               \
    P(PositionOfOrg, List)          \
    P(LocOfOrg, List)               \
    P(ObjRightOfOrg, List)          \
    P(RoleOfOrg, List)              \
    P(OrgRelofOrg, List)

// ObjType 12, CaptionId 152 and SendAllItemProps. CreateChildByName returns nullptr for every
// name, so no child of any class is created through it.
class TRNVOrg : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVOrg, TBizObject, PORTLEX_TRNVORG_PROPS)
  public:
    TRNVOrg();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVOnlineUser. It shares LoginGUID, ClientIP, IdleTime, LoginTime and similar
// entries with TRNVUser. However, it spells UserID, isLocal, EMail and position in a different
// letter case from TRNVUser's UserId, IsLocal, Email and Position. UDPPort and HttpPort appear
// only here.
#define PORTLEX_TRNVONLINEUSER_PROPS(P, A) \
    P(LoginGUID, WideString)               \
    P(UserID, WideString)                  \
    P(Mobil, WideString)                   \
    P(Refuse, Integer)                     \
    P(ClientIP, WideString)                \
    P(UDPPort, Integer)                    \
    P(HttpPort, Integer)                   \
    P(isLocal, Integer)                    \
    P(IdleTime, WideString)                \
    P(ClientVersion, WideString)           \
    P(TelO, WideString)                    \
    P(NamePath, WideString)                \
    P(LoginTime, WideString)               \
    P(EscapeTime, WideString)              \
    P(EMail, WideString)                   \
    P(position, WideString)                \
    P(IsFriend, WideString)                \
    P(UserName, WideString)

// ObjType 13, the same as TRNVUser. It has no SendAllItemProps, no CaptionId and no child factory.
class TRNVOnlineUser : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVOnlineUser, TBizObject, PORTLEX_TRNVONLINEUSER_PROPS)
  public:
    TRNVOnlineUser();
};

// Property list for TRNVUserAgent: two WideString user ids and an Integer WFTempId with its
// WideString name.
#define PORTLEX_TRNVUSERAGENT_PROPS(P, A) \
    P(UserId, WideString)                 \
    P(AgentId, WideString)                \
    P(WFTempId, Integer)                  \
    P(WFTempName, WideString)

// KeyIndex 2 and SendAllItemProps. Its factory defers to OwnClassChild<TRNVUserAgent>.
class TRNVUserAgent : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVUserAgent, TBizObject, PORTLEX_TRNVUSERAGENT_PROPS)
  public:
    TRNVUserAgent();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVOrgPosition. OrgPositionOfOrg is its only List, and the constructor
// allocates it. Syspositionid is spelled here with a lower-case p, unlike SysPositionId in the
// position lists below.
#define PORTLEX_TRNVORGPOSITION_PROPS(P, A) \
    P(OrgId, Integer)                       \
    P(OrgName, WideString)                  \
    P(PositionId, WideString)               \
    P(UserId, WideString)                   \
    P(PositionDesc, WideString)             \
    P(NewPositionId, WideString)            \
    P(SqlWhere, WideString)                 \
    P(OrgCode, WideString)                  \
    P(CompOrgId, Integer)                   \
    P(Syspositionid, Integer)               \
    P(srcflag, WideString)                  \
    P(seq, Integer)                         \
    P(OrgPositionOfOrg, List)

// KeyIndex 2 and SendAllItemProps. Its factory defers to OwnClassChild<TRNVOrgPosition>.
class TRNVOrgPosition : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVOrgPosition, TBizObject, PORTLEX_TRNVORGPOSITION_PROPS)
  public:
    TRNVOrgPosition();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVPositionUser. It matches the TRNVOrgPosition list except that it drops
// OrgId, CompOrgId and the List, spells the position id SysPositionId, and adds IsDefault.
#define PORTLEX_TRNVPOSITIONUSER_PROPS(P, A) \
    P(SysPositionId, Integer)                \
    P(OrgName, WideString)                   \
    P(PositionId, WideString)                \
    P(UserId, WideString)                    \
    P(PositionDesc, WideString)              \
    P(NewPositionId, WideString)             \
    P(SqlWhere, WideString)                  \
    P(OrgCode, WideString)                   \
    P(srcflag, WideString)                   \
    P(seq, Integer)                          \
    P(IsDefault, Integer)

// The constructor is defaulted, making this the one class in this header whose constructor sets no
// ServiceWord. It has no child factory.
class TRNVPositionUser : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVPositionUser, TBizObject, PORTLEX_TRNVPOSITIONUSER_PROPS)
  public:
    TRNVPositionUser();
};

// Property list for TRNVUserG. OwnerType is Integer while OwnerID is WideString. The constructor
// does not allocate UserOfUserG.
#define PORTLEX_TRNVUSERG_PROPS(P, A) \
    P(UserGId, Integer)               \
    P(UserGName, WideString)          \
    P(Note, WideString)               \
    P(OwnerType, Integer)             \
    P(OwnerID, WideString)            \
    P(UserOfUserG, List)

// ObjType 15. It is the only factory in this header that can return an object of a class other
// than its own.
class TRNVUserG : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVUserG, TBizObject, PORTLEX_TRNVUSERG_PROPS)
  public:
    TRNVUserG();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVposition. Positionid and PositionId2 are WideString, while SysPositionId,
// SysPositionId2 and SYSSUPERPOSITION are Integer. The constructor allocates none of the three
// List entries.
#define PORTLEX_TRNVPOSITION_PROPS(P, A) \
    P(SysPositionId, Integer)            \
    P(Positionid, WideString)            \
    P(Code, WideString)                  \
    P(Qty, Integer)                      \
    P(AQty, Integer)                     \
    P(SuperPosition, WideString)         \
    P(LowerPosition, WideString)         \
    P(Innercontact, WideString)          \
    P(Outercontact, WideString)          \
    P(RPosition, WideString)             \
    P(Positiondesc, WideString)          \
    P(Sex, Integer)                      \
    P(Age, Integer)                      \
    P(Experience, WideString)            \
    P(Degree, WideString)                \
    P(Specialty, WideString)             \
    P(Lang, WideString)                  \
    P(Mustreq, WideString)               \
    P(Specialreq, WideString)            \
    P(Duty, WideString)                  \
    P(IsVisible, Integer)                \
    P(ObjAccess, Integer)                \
    P(Creator, WideString)               \
    P(CreateTime, WideString)            \
    P(Updator, WideString)               \
    P(UpdateTime, WideString)            \
    P(PositionId2, WideString)           \
    P(OrgId, Integer)                    \
    P(OrgName, WideString)               \
    P(MaxSearchRltCmt, Integer)          \
    P(SqlWhere, WideString)              \
    P(Department, WideString)            \
    P(ImportTime, WideString)            \
    P(srcflag, WideString)               \
    P(nsuniqueid, WideString)            \
    P(entrydn, WideString)               \
    P(seq, Integer)                      \
    P(UserId, WideString)                \
    P(SYSSUPERPOSITION, Integer)         \
    P(SysPositionId2, Integer)           \
    P(namepath, WideString)              \
    P(PositionUserOfPosition, List)      \
    P(PositionWorkOfPosition, List)      \
    P(PositionIndexOfPosition, List)

// The lower-case p in the class name is used exactly as written. The constructor sets
// SendAllItemProps, and CreateChildByName returns nullptr for every name.
class TRNVposition : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVposition, TBizObject, PORTLEX_TRNVPOSITION_PROPS)
  public:
    TRNVposition();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVPositionWork. Rate is one of only two Currency entries in this header; the
// other is TRNVMemo's Period.
#define PORTLEX_TRNVPOSITIONWORK_PROPS(P, A) \
    P(SysPositionId, Integer)                \
    P(PositionId, WideString)                \
    P(Seq, Integer)                          \
    P(Work, WideString)                      \
    P(Rate, Currency)                        \
    P(WorkRule, WideString)                  \
    P(WorkAccess, Integer)                   \
    P(Freq, Integer)                         \
    P(Note, WideString)                      \
    P(SqlWhere, WideString)

// Its constructor sets only ServiceWord. Its factory defers to OwnClassChild<TRNVPositionWork>.
class TRNVPositionWork : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVPositionWork, TBizObject, PORTLEX_TRNVPOSITIONWORK_PROPS)
  public:
    TRNVPositionWork();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVPositionIndex. The KeyIndex entry here has the same name as the base
// member TBizObject::KeyIndex, which this class's constructor does not assign.
#define PORTLEX_TRNVPOSITIONINDEX_PROPS(P, A) \
    P(SysPositionId, Integer)                 \
    P(PositionId, WideString)                 \
    P(Seq, Integer)                           \
    P(KeyIndex, WideString)

// Its constructor sets only ServiceWord. Its factory defers to OwnClassChild<TRNVPositionIndex>.
class TRNVPositionIndex : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVPositionIndex, TBizObject, PORTLEX_TRNVPOSITIONINDEX_PROPS)
  public:
    TRNVPositionIndex();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVGridOp. Lockcol and Movecol are Integer, while the Visiblecol/Visiblewidth
// and Displaycol/Displaywidth pairs are WideString.
#define PORTLEX_TRNVGRIDOP_PROPS(P, A) \
    P(Opid, Integer)                   \
    P(Opcode, WideString)              \
    P(Userid, WideString)              \
    P(Lockcol, Integer)                \
    P(Movecol, Integer)                \
    P(Visiblecol, WideString)          \
    P(Visiblewidth, WideString)        \
    P(Displaycol, WideString)          \
    P(Displaywidth, WideString)        \
    P(Rev, Integer)                    \
    P(SqlWhere, WideString)

// Its constructor sets only ServiceWord. Its factory defers to OwnClassChild<TRNVGridOp>.
class TRNVGridOp : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVGridOp, TBizObject, PORTLEX_TRNVGRIDOP_PROPS)
  public:
    TRNVGridOp();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVMenu. It has seven Integer Au_ entries from Au_All to Au_Print, MenuName2
// to MenuName9, and MenuParam to MenuParam5. MenuPass and OldMenuPass are WideString beside the
// Integer UseMenuPass. The constructor allocates neither UserOfMenu nor RoleOfMenu.
#define PORTLEX_TRNVMENU_PROPS(P, A) \
    P(Menuid, Integer)               \
    P(Modid, Integer)                \
    P(Menucode, WideString)          \
    P(Menuname, WideString)          \
    P(Menupid, Integer)              \
    P(Menuidpath, WideString)        \
    P(Isitem, Integer)               \
    P(Flag, Integer)                 \
    P(Clas, Integer)                 \
    P(SortIndex, Integer)            \
    P(Objtype, Integer)              \
    P(Objid, Integer)                \
    P(Objcode, WideString)           \
    P(Objname, WideString)           \
    P(Formstyle, Integer)            \
    P(Showstyle, Integer)            \
    P(Creator, WideString)           \
    P(Createtime, WideString)        \
    P(Updator, WideString)           \
    P(Updatetime, WideString)        \
    P(Note, WideString)              \
    P(RefAddr, WideString)           \
    P(MenuTag, Integer)              \
    P(SqlWhere, WideString)          \
    P(MenuName2, WideString)         \
    P(MenuName3, WideString)         \
    P(MenuName4, WideString)         \
    P(MenuName5, WideString)         \
    P(MenuName6, WideString)         \
    P(MenuName7, WideString)         \
    P(MenuName8, WideString)         \
    P(MenuName9, WideString)         \
    P(CondRole, Integer)             \
    P(Condition, WideString)         \
    P(Script, WideString)            \
    P(InitScript, WideString)        \
    P(ScriptEnt, WideString)         \
    P(EntId, Integer)                \
    P(Usable, Integer)               \
    P(ModName, WideString)           \
    P(ParentCode, WideString)        \
    P(ParentIdPath, WideString)      \
    P(ParentName, WideString)        \
    P(SysBuiltinObj, Integer)        \
    P(UseMenuPass, Integer)          \
    P(MenuPass, WideString)          \
    P(OldMenuPass, WideString)       \
    P(MenuParam, WideString)         \
    P(MenuParam2, WideString)        \
    P(MenuParam3, WideString)        \
    P(MenuParam4, WideString)        \
    P(MenuParam5, WideString)        \
    P(ImgSrc, WideString)            \
    P(CatName, WideString)           \
    P(Describe, WideString)          \
    P(Au_All, Integer)               \
    P(Au_Insert, Integer)            \
    P(Au_Update, Integer)            \
    P(Au_Delete, Integer)            \
    P(Au_Audit, Integer)             \
    P(Au_Export, Integer)            \
    P(Au_Print, Integer)             \
    P(WEBLoadFile, WideString)       \
    P(WEBRefAddr, WideString)        \
    P(MenuType, Integer)             \
    P(Url, WideString)               \
    P(UserOfMenu, List)              \
    P(RoleOfMenu, List)

// Overrides Insert but neither Update nor Delete. Its factory defers to OwnClassChild<TRNVMenu>.
class TRNVMenu : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVMenu, TBizObject, PORTLEX_TRNVMENU_PROPS)
  public:
    TRNVMenu();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    QByteArray Insert(quint8 progressMode = 0) override;
};

// Property list for TRNVEnt. Underscored names such as Ent_Type, Set_Of_Books_Id and Fix_org_Id
// sit beside CamelCase ones and are kept exactly as written. RNVEnt is its one List, and the
// constructor does not allocate it.
#define PORTLEX_TRNVENT_PROPS(P, A)  \
    P(Entid, Integer)                \
    P(EntName, WideString)           \
    P(PEntName, WideString)          \
    P(Creator, WideString)           \
    P(Createtime, WideString)        \
    P(Updator, WideString)           \
    P(Ent_Type, Integer)             \
    P(Updatetime, WideString)        \
    P(Note, WideString)              \
    P(wfid, Integer)                 \
    P(Seq, Integer)                  \
    P(Enterprise_Id, Integer)        \
    P(Enterprise_Name, WideString)   \
    P(IsDisabled, Integer)           \
    P(Run_Short_Flag, Integer)       \
    P(Business_Group_Id, Integer)    \
    P(Organization_Id, Integer)      \
    P(Org_Id, Integer)               \
    P(Org_Name, WideString)          \
    P(Location_Id, Integer)          \
    P(Set_Of_Books_Id, Integer)      \
    P(Search_Flag, Integer)          \
    P(SqlWhere, WideString)          \
    P(Erpvaulttype, WideString)      \
    P(Item_Id, Integer)              \
    P(Set_Of_Books_Name, WideString) \
    P(Fix_org_Id, Integer)           \
    P(Fix_org_code, WideString)      \
    P(Fix_org_Name, WideString)      \
    P(Fix_org_Idpath, WideString)    \
    P(Cust_Id, Integer)              \
    P(Cust_code, WideString)         \
    P(Cust_Name, WideString)         \
    P(Cust_Idpath, WideString)       \
    P(EntName3, WideString)          \
    P(DrawModel, Integer)            \
    P(VaultId, Integer)              \
    P(EntCode, WideString)           \
    P(RNVEnt, List)

// It has no child factory, and its constructor sets only ServiceWord.
class TRNVEnt : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVEnt, TBizObject, PORTLEX_TRNVENT_PROPS)
  public:
    TRNVEnt();
};

// Property list for TRNVFunc. Funcpid, Seq and Refid are Integer, while Funcidpath and
// ParentIdPath are WideString. It has no List entry.
#define PORTLEX_TRNVFUNC_PROPS(P, A) \
    P(Funcid, Integer)               \
    P(Funccode, WideString)          \
    P(Modid, Integer)                \
    P(Funcname, WideString)          \
    P(Note, WideString)              \
    P(FormName, WideString)          \
    P(Relateobj, WideString)         \
    P(Funcpid, Integer)              \
    P(Isitem, Integer)               \
    P(Funcidpath, WideString)        \
    P(Seq, Integer)                  \
    P(Isnew, Integer)                \
    P(Ctrlclass, WideString)         \
    P(Parentctrl, WideString)        \
    P(Reftype, Integer)              \
    P(Refid, Integer)                \
    P(Refaddr, WideString)           \
    P(Otherprop, WideString)         \
    P(Script, WideString)            \
    P(IsPublic, Integer)             \
    P(EFuncName, WideString)         \
    P(SysBuiltinObj, Integer)        \
    P(EntId, Integer)                \
    P(FuncCtrl, Integer)             \
    P(ParentIdPath, WideString)      \
    P(SqlWhere, WideString)

// Overrides Insert, like TRNVMod and TRNVMenu. Its factory defers to OwnClassChild<TRNVFunc>.
class TRNVFunc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVFunc, TBizObject, PORTLEX_TRNVFUNC_PROPS)
  public:
    TRNVFunc();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
    QByteArray Insert(quint8 progressMode = 0) override;
};

// Property list for TRnvDict. It spells SysBuiltInObj with a capital I, whereas TRNVMod, TRNVMenu
// and TRNVFunc use SysBuiltinObj. DictName2 to DictName9 follow the same numbered pattern as the
// module and menu names.
#define PORTLEX_TRNVDICT_PROPS(P, A) \
    P(Dictid, Integer)               \
    P(Dictcode, WideString)          \
    P(Dictname, WideString)          \
    P(Isitem, Integer)               \
    P(Dictvalue, WideString)         \
    P(Pid, Integer)                  \
    P(ParentIdPath, WideString)      \
    P(Idpath, WideString)            \
    P(Usable, Integer)               \
    P(Creator, WideString)           \
    P(Createtime, WideString)        \
    P(Updator, WideString)           \
    P(Updatetime, WideString)        \
    P(Note, WideString)              \
    P(InvOrgId, Integer)             \
    P(UseInvOrg, Integer)            \
    P(DictName2, WideString)         \
    P(DictName3, WideString)         \
    P(DictName4, WideString)         \
    P(DictName5, WideString)         \
    P(DictName6, WideString)         \
    P(DictName7, WideString)         \
    P(DictName8, WideString)         \
    P(DictName9, WideString)         \
    P(SysBuiltInObj, Integer)        \
    P(SqlWhere, WideString)          \
    P(MaxSearchRltCmt, Integer)

// The class name uses mixed letter case, while its property macro is all capitals. Its constructor
// sets only ServiceWord.
class TRnvDict : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvDict, TBizObject, PORTLEX_TRNVDICT_PROPS)
  public:
    TRnvDict();
};

// Property list for TRNVDocCache. The constructor does not allocate DocCacheOfSys.
#define PORTLEX_TRNVDOCCACHE_PROPS(P, A) \
    P(DocId, Integer)                    \
    P(DocName, WideString)               \
    P(Rev, Integer)                      \
    P(FileTime, WideString)              \
    P(Creator, WideString)               \
    P(CreateTime, WideString)            \
    P(Updator, WideString)               \
    P(UpdateTime, WideString)            \
    P(Note, WideString)                  \
    P(DocCacheOfSys, List)

// Bound to docman rather than authman, with SendAllItemProps set. Its factory defers to
// OwnClassChild<TRNVDocCache>.
class TRNVDocCache : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDocCache, TBizObject, PORTLEX_TRNVDOCCACHE_PROPS)
  public:
    TRNVDocCache();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVMemo. Period is Currency, while StaTime and EndTime are WideString.
#define PORTLEX_TRNVMEMO_PROPS(P, A) \
    P(MemoId, Integer)               \
    P(MemoName, WideString)          \
    P(UserId, WideString)            \
    P(Seq, Integer)                  \
    P(Closed, Integer)               \
    P(StaTime, WideString)           \
    P(EndTime, WideString)           \
    P(Period, Currency)              \
    P(Alert, Integer)                \
    P(Note, WideString)

// Bound to workman, with CaptionId 178. Its factory defers to OwnClassChild<TRNVMemo>.
class TRNVMemo : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVMemo, TBizObject, PORTLEX_TRNVMEMO_PROPS)
  public:
    TRNVMemo();
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Property list for TRNVFName: an Integer id, a WideString name, a note and SqlWhere.
#define PORTLEX_TRNVFNAME_PROPS(P, A) \
    P(FnameId, Integer)               \
    P(Fname, WideString)              \
    P(Note, WideString)               \
    P(SqlWhere, WideString)

class TRNVFName : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVFName, TBizObject, PORTLEX_TRNVFNAME_PROPS)
  public:
    TRNVFName();
};

// Property list for TRnvUserRel. It matches the TRnvOrgRel list except for the first entry, which
// is a WideString Userid here against an Integer orgid there.
#define PORTLEX_TRNVUSERREL_PROPS(P, A) \
    P(Userid, WideString)               \
    P(Reltype, Integer)                 \
    P(Relid, WideString)                \
    P(OrgPath, WideString)              \
    P(RelName, WideString)              \
    P(SqlWhere, WideString)

// Its constructor sets only ServiceWord.
class TRnvUserRel : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvUserRel, TBizObject, PORTLEX_TRNVUSERREL_PROPS)
  public:
    TRnvUserRel();
};

// Property list for TRnvOrgRel, keyed by the Integer orgid written in lower case.
#define PORTLEX_TRNVORGREL_PROPS(P, A) \
    P(orgid, Integer)                  \
    P(Reltype, Integer)                \
    P(Relid, WideString)               \
    P(OrgPath, WideString)             \
    P(RelName, WideString)             \
    P(SqlWhere, WideString)

// Its constructor sets only ServiceWord.
class TRnvOrgRel : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvOrgRel, TBizObject, PORTLEX_TRNVORGREL_PROPS)
  public:
    TRnvOrgRel();
};

// Property list for TRNVModDoc. Sheetname2 to Sheetname9 are numbered like the name entries of the
// module and menu lists, and Ctrltype is Integer while Ctrlparam is WideString.
#define PORTLEX_TRNVMODDOC_PROPS(P, A) \
    P(Modid, Integer)                  \
    P(Docid, Integer)                  \
    P(Sheetname, WideString)           \
    P(Ctrltype, Integer)               \
    P(Ctrlparam, WideString)           \
    P(Sheetname2, WideString)          \
    P(Sheetname3, WideString)          \
    P(Sheetname4, WideString)          \
    P(Sheetname5, WideString)          \
    P(Sheetname6, WideString)          \
    P(Sheetname7, WideString)          \
    P(Sheetname8, WideString)          \
    P(Sheetname9, WideString)          \
    P(Note, WideString)                \
    P(SqlWhere, WideString)

// KeyIndex 2. There is no child factory.
class TRNVModDoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVModDoc, TBizObject, PORTLEX_TRNVMODDOC_PROPS)
  public:
    TRNVModDoc();
};

// Property list for TRnvfield, with the same Fieldid, Fieldcode and Fieldname trio that TRNVRole
// carries.
#define PORTLEX_TRNVFIELD_PROPS(P, A) \
    P(Fieldid, Integer)               \
    P(Fieldcode, WideString)          \
    P(Fieldname, WideString)          \
    P(Note, WideString)               \
    P(SqlWhere, WideString)

class TRnvfield : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvfield, TBizObject, PORTLEX_TRNVFIELD_PROPS)
  public:
    TRnvfield();
};

// Property list for TRnVArea. SuperId is Integer, while IdPath, PAreaCode and PAreaName are
// WideString.
#define PORTLEX_TRNVAREA_PROPS(P, A) \
    P(AreaId, Integer)               \
    P(AreaCode, WideString)          \
    P(AreaName, WideString)          \
    P(AssistCode, WideString)        \
    P(TelZone, WideString)           \
    P(PostCode, WideString)          \
    P(Note, WideString)              \
    P(SuperId, Integer)              \
    P(IdPath, WideString)            \
    P(AreaType, Integer)             \
    P(PAreaCode, WideString)         \
    P(PAreaName, WideString)         \
    P(MaxSearchRltCmt, Integer)      \
    P(SqlWhere, WideString)

// Its constructor binds it to crmserviceman, the only class here on that service.
class TRnVArea : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnVArea, TBizObject, PORTLEX_TRNVAREA_PROPS)
  public:
    TRnVArea();
};

// Property list for TRNVAuthApply. Most names are lower case, and creattime and updattime are
// spelled that way. userpass is a plain WideString, and none of the four List entries is allocated
// by the constructor.
#define PORTLEX_TRNVAUTHAPPLY_PROPS(P, A) \
    P(applyid, Integer)                   \
    P(applycode, WideString)              \
    P(inputman, WideString)               \
    P(inputdt, WideString)                \
    P(stat, Integer)                      \
    P(clas, Integer)                      \
    P(wfid, Integer)                      \
    P(WFflag, Integer)                    \
    P(procid, Integer)                    \
    P(checkmen, WideString)               \
    P(checkdt, WideString)                \
    P(userid, WideString)                 \
    P(username, WideString)               \
    P(userpass, WideString)               \
    P(orgid, Integer)                     \
    P(OrgName, WideString)                \
    P(creator, WideString)                \
    P(creattime, WideString)              \
    P(updator, WideString)                \
    P(updattime, WideString)              \
    P(note, WideString)                   \
    P(Entapplyofauthapply, List)          \
    P(Modapplyofauthapply, List)          \
    P(Menuapplyofauthapply, List)         \
    P(Roleapplyofauthapply, List)

// It overrides neither Insert nor Update, so the TRNVUser password rule is not part of this class.
class TRNVAuthApply : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVAuthApply, TBizObject, PORTLEX_TRNVAUTHAPPLY_PROPS)
  public:
    TRNVAuthApply();
};

// Property list for TRnventApply. Like the other three apply lists below, it starts with applyid
// and has an Integer action.
#define PORTLEX_TRNVENTAPPLY_PROPS(P, A) \
    P(applyid, Integer)                  \
    P(entid, Integer)                    \
    P(action, Integer)

// Its constructor sets only ServiceWord.
class TRnventApply : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnventApply, TBizObject, PORTLEX_TRNVENTAPPLY_PROPS)
  public:
    TRnventApply();
};

// Property list for TRnvroleApply. roleid is WideString, matching TRNVRole's RoleId.
#define PORTLEX_TRNVROLEAPPLY_PROPS(P, A) \
    P(applyid, Integer)                   \
    P(roleid, WideString)                 \
    P(action, Integer)

// Its constructor sets only ServiceWord.
class TRnvroleApply : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvroleApply, TBizObject, PORTLEX_TRNVROLEAPPLY_PROPS)
  public:
    TRnvroleApply();
};

// Property list for TRnvmenuApply. It is the only apply list with a Usable entry.
#define PORTLEX_TRNVMENUAPPLY_PROPS(P, A) \
    P(applyid, Integer)                   \
    P(menuid, Integer)                    \
    P(entid, Integer)                     \
    P(action, Integer)                    \
    P(Usable, Integer)

// Its constructor sets only ServiceWord.
class TRnvmenuApply : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvmenuApply, TBizObject, PORTLEX_TRNVMENUAPPLY_PROPS)
  public:
    TRnvmenuApply();
};

// Property list for TRnvmodApply, with the same shape as TRnvmenuApply minus Usable.
#define PORTLEX_TRNVMODAPPLY_PROPS(P, A) \
    P(applyid, Integer)                  \
    P(modid, Integer)                    \
    P(entid, Integer)                    \
    P(action, Integer)

// Its constructor sets only ServiceWord.
class TRnvmodApply : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvmodApply, TBizObject, PORTLEX_TRNVMODAPPLY_PROPS)
  public:
    TRnvmodApply();
};

// Property list for TRNVSob. It spells SQLWhere in capitals, unlike the SqlWhere of most lists
// here. Ents and InvOrgs are single WideString entries, not Lists.
#define PORTLEX_TRNVSOB_PROPS(P, A) \
    P(SobId, Integer)               \
    P(SobName, WideString)          \
    P(ServerUrl, WideString)        \
    P(VaultId, Integer)             \
    P(RegCompCode, WideString)      \
    P(Ents, WideString)             \
    P(InvOrgs, WideString)          \
    P(Note, WideString)             \
    P(SQLWhere, WideString)

// Its constructor sets only ServiceWord.
class TRNVSob : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVSob, TBizObject, PORTLEX_TRNVSOB_PROPS)
  public:
    TRNVSob();
};

// Property list for TRNVUserSob. It repeats TRNVSob's SobId, SobName, Ents, InvOrgs, ServerUrl,
// VaultId, RegCompCode and SQLWhere, and adds per-user entries such as SysUserId, AutoUserPass and
// the default ids.
#define PORTLEX_TRNVUSERSOB_PROPS(P, A) \
    P(SobId, Integer)                   \
    P(SobName, WideString)              \
    P(SysUserId, Integer)               \
    P(AutoUserId, WideString)           \
    P(AutoUserPass, WideString)         \
    P(DefEntId, Integer)                \
    P(DefInvOrgId, Integer)             \
    P(Note, WideString)                 \
    P(Ents, WideString)                 \
    P(InvOrgs, WideString)              \
    P(ServerUrl, WideString)            \
    P(VaultId, Integer)                 \
    P(RegCompCode, WideString)          \
    P(Actived, Integer)                 \
    P(SQLWhere, WideString)

// Its constructor sets only ServiceWord.
class TRNVUserSob : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVUserSob, TBizObject, PORTLEX_TRNVUSERSOB_PROPS)
  public:
    TRNVUserSob();
};

// Property list for TRNVInvOrgSearch. MinBomQty and MaxBomQty are the only Float entries in this
// header. InvOrgName2 to InvOrgName9 follow the numbered-name pattern. The constructor allocates
// all three List entries.
#define PORTLEX_TRNVINVORGSEARCH_PROPS(P, A)     \
    P(InvOrgId, Integer)                         \
    P(Seq, Integer)                              \
    P(InvOrgName, WideString)                    \
    P(MInvOrgId, Integer)                        \
    P(EntId, Integer)                            \
    P(LocationId, WideString)                    \
    P(Actived, Integer)                          \
    P(TssDefPropSet, WideString)                 \
    P(BomFields, WideString)                     \
    P(MergeBomFields, WideString)                \
    P(MItemFields, WideString)                   \
    P(ToPdmItemFields, WideString)               \
    P(BOMToPdmBomFields, WideString)             \
    P(RInvOrgId, WideString)                     \
    P(UseReference, Integer)                     \
    P(CodeId, Integer)                           \
    P(NewItemCtrl, Integer)                      \
    P(InvOrgName2, WideString)                   \
    P(InvOrgName3, WideString)                   \
    P(InvOrgName4, WideString)                   \
    P(InvOrgName5, WideString)                   \
    P(InvOrgName6, WideString)                   \
    P(InvOrgName7, WideString)                   \
    P(InvOrgName8, WideString)                   \
    P(InvOrgName9, WideString)                   \
    P(OperRight, Integer)                        \
    P(BorrowBomByWF, Integer)                    \
    P(MaxSearchRltCmt, Integer)                  \
    P(SqlWhere, WideString)                      \
    P(BomQtyCfg, Integer)                        \
    P(MinBomQty, Float)                          \
    P(MaxBomQty, Float)                          \
    P(ErpBomRule, WideString)                    \
    P(orgtype, Integer)                          \
    P(DrawModel, Integer)                        \
    P(DrawShareLocid, Integer)                   \
    P(DrawSharePath, WideString)                 \
    P(DrawShareUser, WideString)                 \
    P(DrawSharePass, WideString)                 \
    P(BomSeqStep, Integer)                       \
    P(DefPropSetOfInvOrgSearch, List)            \
    P(ItemFormControlSearchOfInvOrgSearch, List) \
    P(BomFormControlSearchOfInvOrgSearch, List)

// Sets SendAllItemProps. It has no child factory, so its three lists are filled by means other
// than CreateChildByName on this class.
class TRNVInvOrgSearch : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVInvOrgSearch, TBizObject, PORTLEX_TRNVINVORGSEARCH_PROPS)
  public:
    TRNVInvOrgSearch();
};

// Property list for TRNVGroupPosition. PositionId is WideString while GroupId and SysuserId are
// Integer. The constructor does not allocate GroupPositionOfGroupPosition.
#define PORTLEX_TRNVGROUPPOSITION_PROPS(P, A) \
    P(PositionId, WideString)                 \
    P(PositionName, WideString)               \
    P(PositionDesc, WideString)               \
    P(GroupId, Integer)                       \
    P(GroupName, WideString)                  \
    P(SysuserId, Integer)                     \
    P(IsOpen, Integer)                        \
    P(Creator, WideString)                    \
    P(CreateTime, WideString)                 \
    P(Updator, WideString)                    \
    P(UpdateTime, WideString)                 \
    P(Note, WideString)                       \
    P(GroupPositionOfGroupPosition, List)

// ObjType 36, the highest ObjType set by any class here.
class TRNVGroupPosition : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVGroupPosition, TBizObject, PORTLEX_TRNVGROUPPOSITION_PROPS)
  public:
    TRNVGroupPosition();
};

// Property list for TRnvItemFormControlSearch. Invorgid is spelled here with a lower-case o, while
// the BOM list below uses InvorgId. Each Fields entry is a single WideString.
#define PORTLEX_TRNVITEMFORMCONTROLSEARCH_PROPS(P, A) \
    P(Invorgid, Integer)                              \
    P(Seq, Integer)                                   \
    P(RoleId, WideString)                             \
    P(HideFields, WideString)                         \
    P(ReadOnlyFields, WideString)                     \
    P(AModifyFields, WideString)                      \
    P(BModifyFields, WideString)

// Its constructor sets only ServiceWord.
class TRnvItemFormControlSearch : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvItemFormControlSearch, TBizObject,
                      PORTLEX_TRNVITEMFORMCONTROLSEARCH_PROPS)
  public:
    TRnvItemFormControlSearch();
};

// Property list for TRnvBomFormControlSearch. It shares InvorgId, Seq and RoleId with the item
// list above and adds BomFields, MergeBomFields and MultBomFields.
#define PORTLEX_TRNVBOMFORMCONTROLSEARCH_PROPS(P, A) \
    P(InvorgId, Integer)                             \
    P(Seq, Integer)                                  \
    P(RoleId, WideString)                            \
    P(BomFields, WideString)                         \
    P(MergeBomFields, WideString)                    \
    P(MultBomFields, WideString)

// Its constructor sets only ServiceWord.
class TRnvBomFormControlSearch : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvBomFormControlSearch, TBizObject, PORTLEX_TRNVBOMFORMCONTROLSEARCH_PROPS)
  public:
    TRnvBomFormControlSearch();
};

}  // namespace portlex
