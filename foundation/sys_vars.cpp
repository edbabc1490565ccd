/*
 * Defines the process-wide variables with their initial values and reads fields of the current
 * variables object. The objects in SysVarList are freed at exit by a file-local owner. Every
 * getter goes through Current, which yields none when CurSysVarIndex is outside the list, so
 * callers get an empty text, 0 or null instead of an out-of-range access.
 */
#include "foundation/sys_vars.h"

namespace portlex {

// ServerTime is read by another thread without a lock, which relies on the atomic double needing
// none on this platform.
static_assert(std::atomic<DateTimeValue>::is_always_lock_free);

QString ServerUrl;
QString AppDir;
QString DocCacheDir;
platform::WindowId MainWindowHandle = 0;
QString BusyText;
QString SessionCookie;
bool TransferCancelled = false;
bool IEProxyInUse = false;
TDataTransferForm* DataTransferForm = nullptr;
QString FileServerUrl;
QString MsgServerUrl;
QString EntCode;
std::atomic<bool> LoggedIn = false;
int DebugMode = 0;
int ConnectionMode = 2;
QString ClientKind = QStringLiteral("EXE");
bool DtdSwitch = false;
QString ServiceFolderWord = QStringLiteral("jsp");
QString LocalHostName;
int LanguageId = 1;
QString UiFontName = QStringLiteral("微软雅黑");
int UiFontSize = 8;
bool LowerCasePropNames = true;
int TransPackageBytes = 102400;
int MaxTransRetries = 5;
int UseSaxParser = 0;
std::atomic<DateTimeValue> ServerTime{0};
QString CadWorkingFolderPath;
QList<TSysVarObj*> SysVarList;
int CurSysVarIndex = 0;

namespace {

// Frees the variables objects at exit, before the list itself goes.
struct SysVarListOwner {
    // Objects of one translation unit are destroyed in reverse order of definition, so this runs
    // while SysVarList, defined above, still exists.
    ~SysVarListOwner() {
        qDeleteAll(SysVarList);
        SysVarList.clear();
    }
} sysVarListOwner;

const TSysVarObj* Current() {
    return CurSysVarIndex >= 0 && CurSysVarIndex < SysVarList.size() ? SysVarList.at(CurSysVarIndex)
                                                                     : nullptr;
}

// Takes a pointer to a QString member, e.g. &TSysVarObj::SysServerUrl, so each text getter shares
// the one range check.
QString CurrentText(QString TSysVarObj::*field) {
    const TSysVarObj* current = Current();
    return current != nullptr ? current->*field : QString();
}

}  // namespace

QString GetCurSysServerUrl() { return CurrentText(&TSysVarObj::SysServerUrl); }
QString GetCurSysLoginGUID() { return CurrentText(&TSysVarObj::SysLoginGUID); }
QString GetCurSysLoginUserId() { return CurrentText(&TSysVarObj::SysLoginUserId); }
int GetCurSysLoginVaultId() {
    const TSysVarObj* current = Current();
    return current != nullptr ? current->SysLoginVaultId : 0;
}
QString GetCurSysWorkingFdr() { return CurrentText(&TSysVarObj::sysWorkingFdr); }
QString GetCurUpRegisterKey() { return CurrentText(&TSysVarObj::UpRegisterKey); }
QString GetCurDownRegisterKey() { return CurrentText(&TSysVarObj::DownRegisterKey); }
QString GetCurDwgWorkingFolder() { return CurrentText(&TSysVarObj::DwgWorkingFolder); }

TLoginUser* GetLoginUser() {
    const TSysVarObj* current = Current();
    return current != nullptr ? current->LoginUser : nullptr;
}

}  // namespace portlex
