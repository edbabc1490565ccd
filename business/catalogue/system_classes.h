/*
 * Declares the sysman system classes, each a TBizObject subclass whose published properties come
 * from an X-macro list. Every list macro names its properties as P(name, type) entries. Each list
 * is handed both to PORTLEX_BIZ_CLASS in the class body and to PORTLEX_BIZ_DEFINE_CLASS in the
 * source file. The A parameter is unused in every list here. The types used are WideString,
 * Integer, Currency and List, and List properties appear only in TRNVWorkTimeCfg and
 * TRNVScheduler.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "business/biz_object.h"

// The system classes: settings, user profiles, system log, working time, currencies,
// scheduler, units, languages, sub-systems and external objects (service "sysman"). Every list
// an object holds is freed with it.
namespace portlex {

// ConfDesc and Note each come with numbered copies 2 to 9. The trailing entries from userid to
// ModType belong to this list alone, apart from OwnerMod.
#define PORTLEX_TRNVSYSCONF_PROPS(P, A) \
    P(ConfName, WideString)             \
    P(ConfDesc, WideString)             \
    P(ConfType, Integer)                \
    P(ConfValue, WideString)            \
    P(DataType, WideString)             \
    P(Note, WideString)                 \
    P(ConfDesc2, WideString)            \
    P(ConfDesc3, WideString)            \
    P(ConfDesc4, WideString)            \
    P(ConfDesc5, WideString)            \
    P(ConfDesc6, WideString)            \
    P(ConfDesc7, WideString)            \
    P(ConfDesc8, WideString)            \
    P(ConfDesc9, WideString)            \
    P(Note2, WideString)                \
    P(Note3, WideString)                \
    P(Note4, WideString)                \
    P(Note5, WideString)                \
    P(Note6, WideString)                \
    P(Note7, WideString)                \
    P(Note8, WideString)                \
    P(Note9, WideString)                \
    P(userid, WideString)               \
    P(position, WideString)             \
    P(UpgradeDocId, Integer)            \
    P(maxsearchrltcmt, Integer)         \
    P(SearchOnLine, Integer)            \
    P(OwnerMod, WideString)             \
    P(ModType, Integer)

// Settings record. It is the only class in this header that overrides a TBizObject virtual.
class TRNVSysConf : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVSysConf, TBizObject, PORTLEX_TRNVSYSCONF_PROPS)
  public:
    TRNVSysConf();
    // Always true: settings answers are loaded on the streaming road.
    bool UsesSaxParser(quint8 kind) override;
};

// Same settings columns as TRNVSysConf, with UserId added first. It has OwnerMod but lacks userid,
// position, UpgradeDocId, maxsearchrltcmt, SearchOnLine and ModType.
#define PORTLEX_TRNVUSERPROFILE_PROPS(P, A) \
    P(UserId, WideString)                   \
    P(ConfName, WideString)                 \
    P(ConfDesc, WideString)                 \
    P(ConfType, Integer)                    \
    P(ConfValue, WideString)                \
    P(DataType, WideString)                 \
    P(Note, WideString)                     \
    P(ConfDesc2, WideString)                \
    P(ConfDesc3, WideString)                \
    P(ConfDesc4, WideString)                \
    P(ConfDesc5, WideString)                \
    P(ConfDesc6, WideString)                \
    P(ConfDesc7, WideString)                \
    P(ConfDesc8, WideString)                \
    P(ConfDesc9, WideString)                \
    P(Note2, WideString)                    \
    P(Note3, WideString)                    \
    P(Note4, WideString)                    \
    P(Note5, WideString)                    \
    P(Note6, WideString)                    \
    P(Note7, WideString)                    \
    P(Note8, WideString)                    \
    P(Note9, WideString)                    \
    P(OwnerMod, WideString)

class TRNVUserProfile : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVUserProfile, TBizObject, PORTLEX_TRNVUSERPROFILE_PROPS)
  public:
    TRNVUserProfile();
};

// The ObjType entry shares its name with the base member TBizObject::ObjType. Code in this class
// must qualify the name to reach the base value, as the constructor does.
#define PORTLEX_TRNVSYSLOG_PROPS(P, A) \
    P(SysLogId, Integer)               \
    P(LogTime, WideString)             \
    P(PostClassId, WideString)         \
    P(PostAction, WideString)          \
    P(ObjId, WideString)               \
    P(ObjType, Integer)                \
    P(UserId, WideString)              \
    P(ClientIP, WideString)            \
    P(MsgId, Integer)                  \
    P(LogType, Integer)                \
    P(Detail, WideString)              \
    P(LogCount, Integer)               \
    P(UserCount, Integer)              \
    P(ProcessTimes, Integer)           \
    P(StartTime, WideString)           \
    P(EndTime, WideString)             \
    P(Flag, Integer)

class TRNVSysLog : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVSysLog, TBizObject, PORTLEX_TRNVSYSLOG_PROPS)
  public:
    // The class's ObjType (TBizObject::ObjType) is 27; the published ObjType starts at 0.
    TRNVSysLog();
};

// StaTime1/EndTime1 and StaTime2/EndTime2 give two time spans for TheDay. WorkTimeCfg is a nested
// List property.
#define PORTLEX_TRNVWORKTIMECFG_PROPS(P, A) \
    P(TheDay, WideString)                   \
    P(Special, Integer)                     \
    P(IsWork, Integer)                      \
    P(StaTime1, WideString)                 \
    P(EndTime1, WideString)                 \
    P(StaTime2, WideString)                 \
    P(EndTime2, WideString)                 \
    P(Note, WideString)                     \
    P(NextYear, Integer)                    \
    P(WorkTimeCfg, List)

// The constructor turns on SendAllItemProps, as TRNVCurrency and TRNVScheduler also do.
class TRNVWorkTimeCfg : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVWorkTimeCfg, TBizObject, PORTLEX_TRNVWORKTIMECFG_PROPS)
  public:
    TRNVWorkTimeCfg();
};

// ExchRate is the only property in this header that uses the Currency type; the other numbers here
// are Integer.
#define PORTLEX_TRNVCURRENCY_PROPS(P, A) \
    P(CurrId, Integer)                   \
    P(CurrCode, WideString)              \
    P(CurrName, WideString)              \
    P(IsLocal, Integer)                  \
    P(ExchRate, Currency)

class TRNVCurrency : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVCurrency, TBizObject, PORTLEX_TRNVCURRENCY_PROPS)
  public:
    TRNVCurrency();
};

// ObjType here is a published property with no constructor assignment, unlike in TRNVSysLog and
// TRNVExtObj. SchUserOfSch is a List property, and TRNVSchUser carries a SchedulerId entry of the
// same name.
#define PORTLEX_TRNVSCHEDULER_PROPS(P, A) \
    P(SchedulerId, Integer)               \
    P(SchedulerName, WideString)          \
    P(ObjId, Integer)                     \
    P(ObjType, Integer)                   \
    P(AutoRun, Integer)                   \
    P(ObjectName, WideString)             \
    P(RunInterval, Integer)               \
    P(NextTime, WideString)               \
    P(LastTime, WideString)               \
    P(PauseTime, WideString)              \
    P(ResumeTime, WideString)             \
    P(IntervalUnit, Integer)              \
    P(TotalCount, Integer)                \
    P(MaxCount, Integer)                  \
    P(AheadDays, Integer)                 \
    P(Param1, WideString)                 \
    P(Param2, WideString)                 \
    P(Param3, WideString)                 \
    P(NoticeUser, WideString)             \
    P(SchedulerDesc, WideString)          \
    P(Note, WideString)                   \
    P(SQLWhere, WideString)               \
    P(ServerType, Integer)                \
    P(ServerId, WideString)               \
    P(EntCode, WideString)                \
    P(SchUserOfSch, List)

// Besides ServiceWord, the constructor only enables SendAllItemProps. The published ObjType and
// the base TBizObject::ObjType are both left at their starting values.
class TRNVScheduler : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVScheduler, TBizObject, PORTLEX_TRNVSCHEDULER_PROPS)
  public:
    TRNVScheduler();
};

// SchedulerId uses the same name and Integer type as the scheduler's own SchedulerId property.
#define PORTLEX_TRNVSCHUSER_PROPS(P, A) \
    P(SchedulerId, Integer)             \
    P(SchUserId, WideString)            \
    P(SchUserType, Integer)             \
    P(SchUserName, WideString)          \
    P(SysPositionId, Integer)

// The constructor sets TBizObject::KeyIndex to 2, as TRNVUnit does.
class TRNVSchUser : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVSchUser, TBizObject, PORTLEX_TRNVSCHUSER_PROPS)
  public:
    TRNVSchUser();
};

// A three-entry list: an Integer UnitId, then name and note strings.
#define PORTLEX_TRNVUNIT_PROPS(P, A) \
    P(UnitId, Integer)               \
    P(UnitName, WideString)          \
    P(Note, WideString)

// Shares the KeyIndex setting of 2 with TRNVSchUser.
class TRNVUnit : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVUnit, TBizObject, PORTLEX_TRNVUNIT_PROPS)
  public:
    TRNVUnit();
};

// LangName comes with numbered copies 2 to 9, the same numbering used for ConfDesc and Note in the
// settings lists.
#define PORTLEX_TRNVSYSLANG_PROPS(P, A) \
    P(LangId, Integer)                  \
    P(LangName, WideString)             \
    P(LangName2, WideString)            \
    P(LangName3, WideString)            \
    P(LangName4, WideString)            \
    P(LangName5, WideString)            \
    P(LangName6, WideString)            \
    P(LangName7, WideString)            \
    P(LangName8, WideString)            \
    P(LangName9, WideString)

class TRNVSysLang : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVSysLang, TBizObject, PORTLEX_TRNVSYSLANG_PROPS)
  public:
    TRNVSysLang();
};

// The last entry is spelled SqlWhere here, while the scheduler list spells it SQLWhere.
#define PORTLEX_TRNVSYS_PROPS(P, A) \
    P(Sysid, Integer)               \
    P(Sysname, WideString)          \
    P(Sysdesc, WideString)          \
    P(Url, WideString)              \
    P(Systype, WideString)          \
    P(Note, WideString)             \
    P(Iurl, WideString)             \
    P(Dllname, WideString)          \
    P(CompRegCode, WideString)      \
    P(SqlWhere, WideString)

// The class name is spelled TRnvsys, unlike the TRNV prefix of its neighbours, and both macro
// calls use that spelling.
class TRnvsys : public TBizObject {
    PORTLEX_BIZ_CLASS(TRnvsys, TBizObject, PORTLEX_TRNVSYS_PROPS)
  public:
    TRnvsys();
};

// The lower-case objid sits beside ObjType. The constructor's unqualified ObjType assignment
// resolves to this list's ObjType entry.
#define PORTLEX_TRNVEXTOBJ_PROPS(P, A) \
    P(ExtId, Integer)                  \
    P(objid, Integer)                  \
    P(ObjType, Integer)                \
    P(EntId, Integer)                  \
    P(SysName, WideString)             \
    P(Note, WideString)

class TRNVExtObj : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVExtObj, TBizObject, PORTLEX_TRNVEXTOBJ_PROPS)
  public:
    // The published ObjType starts at 100; the class's TBizObject::ObjType stays 0.
    TRNVExtObj();
};

}  // namespace portlex
