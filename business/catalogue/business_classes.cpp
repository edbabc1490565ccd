/*
 * Registers every class of the catalogue with the name registry, and then installs the hook
 * through which TRNVUser finds the logged-in user. Each StaticClassInfo call returns a
 * function-local static, so the pointers collected here stay valid for the whole process. A class
 * left out of the list can still be used directly in code, but the registry cannot find it by
 * name.
 */
#include "business/catalogue/business_classes.h"

#include "business/biz_class_registry.h"
#include "business/catalogue/login_entry_classes.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/catalogue/system_classes.h"
#include "business/catalogue/vault_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/login/login_user.h"
#include "foundation/sys_vars.h"

namespace portlex {

void RegisterBusinessClasses() {
    // The array is static and const, so the StaticClassInfo calls run only on the first call of
    // this function. Calling each one also builds that class's property array and TBizClassInfo.
    static const TBizClassInfo* const classes[] = {
        &TRNVEnt::StaticClassInfo(),
        &TRNVFunc::StaticClassInfo(),
        &TRNVMenu::StaticClassInfo(),
        &TRnvDict::StaticClassInfo(),
        &TRNVRole::StaticClassInfo(),
        &TRNVOrg::StaticClassInfo(),
        &TRNVUser::StaticClassInfo(),
        &TRNVUserAgent::StaticClassInfo(),
        &TRNVShortCut::StaticClassInfo(),
        &TLoginUser::StaticClassInfo(),
        &TRNVMod::StaticClassInfo(),
        &TRNVRight::StaticClassInfo(),
        &TRnvfield::StaticClassInfo(),
        &TRNVObjRight::StaticClassInfo(),
        &TRNVGridOp::StaticClassInfo(),
        &TRNVDocCache::StaticClassInfo(),
        &TRNVVault::StaticClassInfo(),
        &TRNVLoc::StaticClassInfo(),
        &TRNVWorkSpace::StaticClassInfo(),
        &TRNVFdr::StaticClassInfo(),
        &TRNVFdrH::StaticClassInfo(),
        &TRNVMemo::StaticClassInfo(),
        &TRNVApp::StaticClassInfo(),
        &TRNVDoc::StaticClassInfo(),
        &TRNVServiceurl::StaticClassInfo(),
        &TRNVDocAttach::StaticClassInfo(),
        &TRNVDocTssRelation::StaticClassInfo(),
        &TRNVUserG::StaticClassInfo(),
        &TRNVSysConf::StaticClassInfo(),
        &TRNVSysLog::StaticClassInfo(),
        &TRNVWorkTimeCfg::StaticClassInfo(),
        &TRNVUserProfile::StaticClassInfo(),
        &TRNVCurrency::StaticClassInfo(),
        &TRNVObjDefProp::StaticClassInfo(),
        &TRNVObjCross::StaticClassInfo(),
        &TRNVDefC::StaticClassInfo(),
        &TRNVUnit::StaticClassInfo(),
        &TRNVKeyC::StaticClassInfo(),
        &TRNVDelObj::StaticClassInfo(),
        &TRNVposition::StaticClassInfo(),
        &TRNVPositionWork::StaticClassInfo(),
        &TRNVPositionIndex::StaticClassInfo(),
        &TRNVOrgPosition::StaticClassInfo(),
        &TRNVPositionUser::StaticClassInfo(),
        &TRNVScheduler::StaticClassInfo(),
        &TRNVSchUser::StaticClassInfo(),
        &TRNVFName::StaticClassInfo(),
        &TRNVKeyCTempProp::StaticClassInfo(),
        &TRNVDefPropSet::StaticClassInfo(),
        &TRNVSysLang::StaticClassInfo(),
        &TRnvUserRel::StaticClassInfo(),
        &TRNVOnlineUser::StaticClassInfo(),
        &TRNVModDoc::StaticClassInfo(),
        &TRnVArea::StaticClassInfo(),
        &TRnvsys::StaticClassInfo(),
        &TRNVExtObj::StaticClassInfo(),
        &TRNVAuthApply::StaticClassInfo(),
        &TRnventApply::StaticClassInfo(),
        &TRnvroleApply::StaticClassInfo(),
        &TRnvmenuApply::StaticClassInfo(),
        &TRnvmodApply::StaticClassInfo(),
        &TRNVKeycSketchDoc::StaticClassInfo(),
        &TRNVkeycCombList::StaticClassInfo(),
        &TRNVSob::StaticClassInfo(),
        &TRNVUserSob::StaticClassInfo(),
        &TRNVInvOrgSearch::StaticClassInfo(),
        &TClientCache::StaticClassInfo(),
        &TRnvOrgRel::StaticClassInfo(),
        &TRNVGroupPosition::StaticClassInfo(),
        &TRNVFavouriteType::StaticClassInfo(),
        &TRNVFavourite::StaticClassInfo(),
        &TRnvItemFormControlSearch::StaticClassInfo(),
        &TRnvBomFormControlSearch::StaticClassInfo(),
    };
    // The classes are registered in array order. What a repeated name does is decided by
    // RegisterBizClass, not here.
    for (const TBizClassInfo* info : classes) RegisterBizClass(*info);
    // CurrentLoginUser is defined in rights_org_actions.cpp. TRNVUser::ApplyPasswordRule throws
    // while this hook is empty or while it returns null. The lambda calls GetLoginUser on each
    // use, so it gives whichever user is logged in at that moment, not the user present at
    // start-up.
    CurrentLoginUser = []() -> TRNVUser* { return GetLoginUser(); };
}

}  // namespace portlex
