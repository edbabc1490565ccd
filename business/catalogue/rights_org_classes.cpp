/*
 * Defines the catalogue's rights and organisation business classes. Each PORTLEX_BIZ_DEFINE_CLASS
 * line builds one class from the same property list that the header passes to PORTLEX_BIZ_CLASS.
 * Each constructor then sets the base-class settings for that class: always ServiceWord, and for
 * some classes CaptionId, ObjType, KeyIndex, SendAllItemProps and the TBizList objects behind
 * selected List properties. The child factories take one of three forms. TRNVOrg and TRNVposition
 * refuse every name with nullptr. TRNVUserG tests for TRNVUser first. The rest hand the name
 * straight to OwnClassChild for their own class. No state is shared between the classes; every
 * setting is fixed when an object is constructed.
 */
#include "business/catalogue/rights_org_classes.h"

#include "business/catalogue/catalogue_helpers.h"

namespace portlex {

using catalogue::IsClassName;
using catalogue::OwnClassChild;

// Each line must pair a class with the property list its header declaration was generated from,
// since the declaration and this definition come from one list. TRnvDict is paired with
// PORTLEX_TRNVDICT_PROPS even though its class name is spelled with a different letter case.
PORTLEX_BIZ_DEFINE_CLASS(TRNVUser, TBizObject, PORTLEX_TRNVUSER_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVMod, TBizObject, PORTLEX_TRNVMOD_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVRight, TBizObject, PORTLEX_TRNVRIGHT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVObjRight, TBizObject, PORTLEX_TRNVOBJRIGHT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVObjDefProp, TBizObject, PORTLEX_TRNVOBJDEFPROP_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVObjCross, TBizObject, PORTLEX_TRNVOBJCROSS_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVRole, TBizObject, PORTLEX_TRNVROLE_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVOrg, TBizObject, PORTLEX_TRNVORG_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVOnlineUser, TBizObject, PORTLEX_TRNVONLINEUSER_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVUserAgent, TBizObject, PORTLEX_TRNVUSERAGENT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVOrgPosition, TBizObject, PORTLEX_TRNVORGPOSITION_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVPositionUser, TBizObject, PORTLEX_TRNVPOSITIONUSER_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVUserG, TBizObject, PORTLEX_TRNVUSERG_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVposition, TBizObject, PORTLEX_TRNVPOSITION_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVPositionWork, TBizObject, PORTLEX_TRNVPOSITIONWORK_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVPositionIndex, TBizObject, PORTLEX_TRNVPOSITIONINDEX_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVGridOp, TBizObject, PORTLEX_TRNVGRIDOP_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVMenu, TBizObject, PORTLEX_TRNVMENU_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVEnt, TBizObject, PORTLEX_TRNVENT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVFunc, TBizObject, PORTLEX_TRNVFUNC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvDict, TBizObject, PORTLEX_TRNVDICT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDocCache, TBizObject, PORTLEX_TRNVDOCCACHE_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVMemo, TBizObject, PORTLEX_TRNVMEMO_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVFName, TBizObject, PORTLEX_TRNVFNAME_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvUserRel, TBizObject, PORTLEX_TRNVUSERREL_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvOrgRel, TBizObject, PORTLEX_TRNVORGREL_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVModDoc, TBizObject, PORTLEX_TRNVMODDOC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvfield, TBizObject, PORTLEX_TRNVFIELD_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnVArea, TBizObject, PORTLEX_TRNVAREA_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVAuthApply, TBizObject, PORTLEX_TRNVAUTHAPPLY_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnventApply, TBizObject, PORTLEX_TRNVENTAPPLY_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvroleApply, TBizObject, PORTLEX_TRNVROLEAPPLY_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvmenuApply, TBizObject, PORTLEX_TRNVMENUAPPLY_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvmodApply, TBizObject, PORTLEX_TRNVMODAPPLY_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVSob, TBizObject, PORTLEX_TRNVSOB_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVUserSob, TBizObject, PORTLEX_TRNVUSERSOB_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVInvOrgSearch, TBizObject, PORTLEX_TRNVINVORGSEARCH_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVGroupPosition, TBizObject, PORTLEX_TRNVGROUPPOSITION_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvItemFormControlSearch, TBizObject,
                         PORTLEX_TRNVITEMFORMCONTROLSEARCH_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvBomFormControlSearch, TBizObject,
                         PORTLEX_TRNVBOMFORMCONTROLSEARCH_PROPS)

TRNVUser::TRNVUser() {
    // "authman" is the service most constructors here name. TRNVDocCache, TRNVMemo and TRnVArea
    // name other services, and TRNVPositionUser names none.
    ServiceWord = QStringLiteral("authman");
    CaptionId = 155;
    // TRNVOnlineUser uses the same ObjType 13. In every constructor of this file the base member
    // is written as TBizObject::ObjType.
    TBizObject::ObjType = 13;
    SendAllItemProps = true;
}

TRNVMod::TRNVMod() { ServiceWord = QStringLiteral("authman"); }

std::unique_ptr<TBizObject> TRNVMod::CreateChildByName(const QString& elementName) {
    // The element-name lookup is left entirely to OwnClassChild, with TRNVMod as the only class it
    // may build. The same one-line pattern repeats in most factories below.
    return OwnClassChild<TRNVMod>(elementName);
}

TRNVRight::TRNVRight() { ServiceWord = QStringLiteral("authman"); }

std::unique_ptr<TBizObject> TRNVRight::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVRight>(elementName);
}

TRNVObjRight::TRNVObjRight() {
    ServiceWord = QStringLiteral("authman");
    // KeyIndex is set to 2 here and for TRNVObjDefProp, TRNVUserAgent, TRNVOrgPosition and
    // TRNVModDoc. Only TRNVObjCross sets it to 3, and every other class leaves it unassigned.
    TBizObject::KeyIndex = 2;
    SendAllItemProps = true;
}

std::unique_ptr<TBizObject> TRNVObjRight::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVObjRight>(elementName);
}

TRNVObjDefProp::TRNVObjDefProp() {
    ServiceWord = QStringLiteral("authman");
    TBizObject::KeyIndex = 2;
}

std::unique_ptr<TBizObject> TRNVObjDefProp::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVObjDefProp>(elementName);
}

TRNVObjCross::TRNVObjCross() {
    ServiceWord = QStringLiteral("authman");
    TBizObject::KeyIndex = 3;
}

std::unique_ptr<TBizObject> TRNVObjCross::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVObjCross>(elementName);
}

TRNVRole::TRNVRole() {
    ServiceWord = QStringLiteral("authman");
    CaptionId = 153;
    TBizObject::ObjType = 14;
    SendAllItemProps = true;
}

TRNVOrg::TRNVOrg() {
    ServiceWord = QStringLiteral("authman");
    CaptionId = 152;
    TBizObject::ObjType = 12;
    SendAllItemProps = true;
    // Only two of TRNVOrg's seven List properties get a new TBizList here. UserOfOrg, ObjRight,
    // LocOfOrg, ObjRightOfOrg and RoleOfOrg are not created by this constructor.
    OrgRelofOrg = std::make_unique<TBizList>();
    PositionOfOrg = std::make_unique<TBizList>();
}

// Returns nullptr for every element name, so this factory never builds a child. The (void) cast
// only marks the parameter as deliberately unused.
std::unique_ptr<TBizObject> TRNVOrg::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

TRNVOnlineUser::TRNVOnlineUser() {
    ServiceWord = QStringLiteral("authman");
    // Uses ObjType 13 like TRNVUser. Unlike TRNVUser, it sets no CaptionId or SendAllItemProps and
    // has no child factory.
    TBizObject::ObjType = 13;
}

TRNVUserAgent::TRNVUserAgent() {
    ServiceWord = QStringLiteral("authman");
    TBizObject::KeyIndex = 2;
    SendAllItemProps = true;
}

std::unique_ptr<TBizObject> TRNVUserAgent::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVUserAgent>(elementName);
}

TRNVOrgPosition::TRNVOrgPosition() {
    ServiceWord = QStringLiteral("authman");
    TBizObject::KeyIndex = 2;
    SendAllItemProps = true;
    // OrgPositionOfOrg is the only List property of this class, so a new TRNVOrgPosition has all
    // its lists from the moment it is constructed.
    OrgPositionOfOrg = std::make_unique<TBizList>();
}

std::unique_ptr<TBizObject> TRNVOrgPosition::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVOrgPosition>(elementName);
}

// This is the one constructor in the file that assigns no ServiceWord, so a TRNVPositionUser keeps
// whatever value TBizObject starts it with.
TRNVPositionUser::TRNVPositionUser() = default;

TRNVUserG::TRNVUserG() {
    ServiceWord = QStringLiteral("authman");
    TBizObject::ObjType = 15;
}

std::unique_ptr<TBizObject> TRNVUserG::CreateChildByName(const QString& elementName) {
    // The TRNVUser test runs first, so an element named after TRNVUser produces a TRNVUser. Any
    // other name, including TRNVUserG's own, falls through to OwnClassChild<TRNVUserG>.
    if (IsClassName(elementName, TRNVUser::StaticClassInfo())) return std::make_unique<TRNVUser>();
    return OwnClassChild<TRNVUserG>(elementName);
}

TRNVposition::TRNVposition() {
    ServiceWord = QStringLiteral("authman");
    SendAllItemProps = true;
}

// Like TRNVOrg's factory, this refuses every element name with nullptr.
std::unique_ptr<TBizObject> TRNVposition::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

TRNVPositionWork::TRNVPositionWork() { ServiceWord = QStringLiteral("authman"); }

std::unique_ptr<TBizObject> TRNVPositionWork::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVPositionWork>(elementName);
}

TRNVPositionIndex::TRNVPositionIndex() { ServiceWord = QStringLiteral("authman"); }

std::unique_ptr<TBizObject> TRNVPositionIndex::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVPositionIndex>(elementName);
}

TRNVGridOp::TRNVGridOp() { ServiceWord = QStringLiteral("authman"); }

std::unique_ptr<TBizObject> TRNVGridOp::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVGridOp>(elementName);
}

TRNVMenu::TRNVMenu() { ServiceWord = QStringLiteral("authman"); }

std::unique_ptr<TBizObject> TRNVMenu::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVMenu>(elementName);
}

TRNVEnt::TRNVEnt() { ServiceWord = QStringLiteral("authman"); }

TRNVFunc::TRNVFunc() { ServiceWord = QStringLiteral("authman"); }

std::unique_ptr<TBizObject> TRNVFunc::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVFunc>(elementName);
}

TRnvDict::TRnvDict() { ServiceWord = QStringLiteral("authman"); }

TRNVDocCache::TRNVDocCache() {
    // docman rather than authman: this is one of the three classes in the file bound to a
    // different service.
    ServiceWord = QStringLiteral("docman");
    SendAllItemProps = true;
}

std::unique_ptr<TBizObject> TRNVDocCache::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVDocCache>(elementName);
}

TRNVMemo::TRNVMemo() {
    // Uses the workman service and CaptionId 178. TRNVUser, TRNVRole, TRNVOrg and TRNVMemo are the
    // only classes here that set a CaptionId.
    ServiceWord = QStringLiteral("workman");
    CaptionId = 178;
}

std::unique_ptr<TBizObject> TRNVMemo::CreateChildByName(const QString& elementName) {
    return OwnClassChild<TRNVMemo>(elementName);
}

TRNVFName::TRNVFName() { ServiceWord = QStringLiteral("authman"); }

TRnvUserRel::TRnvUserRel() { ServiceWord = QStringLiteral("authman"); }

TRnvOrgRel::TRnvOrgRel() { ServiceWord = QStringLiteral("authman"); }

TRNVModDoc::TRNVModDoc() {
    ServiceWord = QStringLiteral("authman");
    TBizObject::KeyIndex = 2;
}

TRnvfield::TRnvfield() { ServiceWord = QStringLiteral("authman"); }

// This is the only class in the file bound to crmserviceman.
TRnVArea::TRnVArea() { ServiceWord = QStringLiteral("crmserviceman"); }

TRNVAuthApply::TRNVAuthApply() { ServiceWord = QStringLiteral("authman"); }

TRnventApply::TRnventApply() { ServiceWord = QStringLiteral("authman"); }

TRnvroleApply::TRnvroleApply() { ServiceWord = QStringLiteral("authman"); }

TRnvmenuApply::TRnvmenuApply() { ServiceWord = QStringLiteral("authman"); }

TRnvmodApply::TRnvmodApply() { ServiceWord = QStringLiteral("authman"); }

TRNVSob::TRNVSob() { ServiceWord = QStringLiteral("authman"); }

TRNVUserSob::TRNVUserSob() { ServiceWord = QStringLiteral("authman"); }

TRNVInvOrgSearch::TRNVInvOrgSearch() {
    ServiceWord = QStringLiteral("authman");
    SendAllItemProps = true;
    // All three List properties of TRNVInvOrgSearch are created here, whereas TRNVOrg creates only
    // two of its seven.
    DefPropSetOfInvOrgSearch = std::make_unique<TBizList>();
    ItemFormControlSearchOfInvOrgSearch = std::make_unique<TBizList>();
    BomFormControlSearchOfInvOrgSearch = std::make_unique<TBizList>();
}

TRNVGroupPosition::TRNVGroupPosition() {
    ServiceWord = QStringLiteral("authman");
    // ObjType 36. The other ObjType values set in this file are 12, 13, 14 and 15, with 13 used
    // twice.
    TBizObject::ObjType = 36;
}

TRnvItemFormControlSearch::TRnvItemFormControlSearch() { ServiceWord = QStringLiteral("authman"); }

TRnvBomFormControlSearch::TRnvBomFormControlSearch() { ServiceWord = QStringLiteral("authman"); }

}  // namespace portlex
