/*
 * Defines the eleven sysman system classes from their property lists and gives each constructor
 * its settings. Every constructor sets ServiceWord to "sysman", and some also set ObjType,
 * KeyIndex or SendAllItemProps on the TBizObject base. TRNVSysConf also overrides UsesSaxParser.
 */
#include "business/catalogue/system_classes.h"

namespace portlex {

// Each line passes the same class, base and property-list macro as the matching PORTLEX_BIZ_CLASS
// in the header, so one list drives both the declaration and the definition.
PORTLEX_BIZ_DEFINE_CLASS(TRNVSysConf, TBizObject, PORTLEX_TRNVSYSCONF_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVUserProfile, TBizObject, PORTLEX_TRNVUSERPROFILE_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVSysLog, TBizObject, PORTLEX_TRNVSYSLOG_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVWorkTimeCfg, TBizObject, PORTLEX_TRNVWORKTIMECFG_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVCurrency, TBizObject, PORTLEX_TRNVCURRENCY_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVScheduler, TBizObject, PORTLEX_TRNVSCHEDULER_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVSchUser, TBizObject, PORTLEX_TRNVSCHUSER_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVUnit, TBizObject, PORTLEX_TRNVUNIT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVSysLang, TBizObject, PORTLEX_TRNVSYSLANG_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRnvsys, TBizObject, PORTLEX_TRNVSYS_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVExtObj, TBizObject, PORTLEX_TRNVEXTOBJ_PROPS)

TRNVSysConf::TRNVSysConf() { ServiceWord = QStringLiteral("sysman"); }

TRNVUserProfile::TRNVUserProfile() { ServiceWord = QStringLiteral("sysman"); }

TRNVSysLog::TRNVSysLog() {
    ServiceWord = QStringLiteral("sysman");
    // The TBizObject:: qualifier is what reaches the base member. The SysLog list also declares an
    // ObjType property, which this line leaves untouched.
    TBizObject::ObjType = 27;
}

TRNVWorkTimeCfg::TRNVWorkTimeCfg() {
    ServiceWord = QStringLiteral("sysman");
    // Only this class, TRNVCurrency and TRNVScheduler turn this flag on; the rest keep the base
    // value.
    SendAllItemProps = true;
}

TRNVCurrency::TRNVCurrency() {
    ServiceWord = QStringLiteral("sysman");
    SendAllItemProps = true;
}

TRNVScheduler::TRNVScheduler() {
    ServiceWord = QStringLiteral("sysman");
    SendAllItemProps = true;
}

TRNVSchUser::TRNVSchUser() {
    ServiceWord = QStringLiteral("sysman");
    // Only this class and TRNVUnit change KeyIndex; the other classes keep the base value.
    TBizObject::KeyIndex = 2;
}

TRNVUnit::TRNVUnit() {
    ServiceWord = QStringLiteral("sysman");
    TBizObject::KeyIndex = 2;
}

TRNVSysLang::TRNVSysLang() { ServiceWord = QStringLiteral("sysman"); }

TRnvsys::TRnvsys() { ServiceWord = QStringLiteral("sysman"); }

TRNVExtObj::TRNVExtObj() {
    ServiceWord = QStringLiteral("sysman");
    ObjType = 100;  // the published property; the class value stays 0
}

// Settings answers are always loaded on the streaming road.
bool TRNVSysConf::UsesSaxParser(quint8 kind) {
    (void)kind;
    // The kind argument is discarded above, so no request kind can choose another parser.
    return true;
}

}  // namespace portlex
