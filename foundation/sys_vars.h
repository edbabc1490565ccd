#pragma once

#include <QList>
#include <QString>

#include <atomic>

#include "foundation/sys_var_obj.h"
#include "foundation/text_helpers.h"
#include "platform/x11_windows.h"

// Process-wide state shared by the program's parts, with its initial values. Everything is
// used from the GUI thread, except `ServerTime`, which other threads read.
namespace portlex {

class TDataTransferForm;

extern QString ServerUrl;                    // base address of the platform server
extern QString AppDir;                       // the program's folder, with a trailing "/"
extern QString DocCacheDir;                  // AppDir + "DocCache/"
extern platform::WindowId MainWindowHandle;  // receiver of progress and queue notifications
extern QString BusyText;                     // text of the last busy notification
extern QString SessionCookie;   // last "rnvcookie" answer header, sent with each request
extern bool TransferCancelled;  // ends a running transfer
extern bool IEProxyInUse;       // the transfer form found a proxy for the server
// The transfer component the main window created; not owned here, cleared when it goes.
extern TDataTransferForm* DataTransferForm;
extern QString FileServerUrl;  // base address of file transfers; empty: ServerUrl
extern QString MsgServerUrl;   // base address of the message service; empty: ServerUrl
extern QString EntCode;        // company code written into the update job
// A login succeeded and still holds; read by the message thread too.
extern std::atomic<bool> LoggedIn;
extern int DebugMode;              // 2: diagnostic dumps and load logs
extern int ConnectionMode;         // 2: requests go through the HTTP client
extern QString ClientKind;         // "EXE", or "IE" while certain packages load
extern bool DtdSwitch;             // inline document type definition in requests
extern QString ServiceFolderWord;  // folder word and extension of service URLs
extern QString LocalHostName;      // host name for a "<local>" proxy bypass entry
extern int LanguageId;             // 1: Chinese texts of bilingual pairs
extern QString UiFontName;         // font of the transfer form
extern int UiFontSize;
extern bool LowerCasePropNames;  // property names go out in lower case
extern int TransPackageBytes;    // package size of uploads and downloads
extern int MaxTransRetries;      // retries per package
extern int UseSaxParser;         // chooses the SAX answer loader
// Server time of the login (days since 1899-12-30); written at login, read by the
// document-window watch thread.
extern std::atomic<DateTimeValue> ServerTime;
extern QString CadWorkingFolderPath;  // CAD working folder, once computed
// One variables object per login; freed at exit.
extern QList<TSysVarObj*> SysVarList;
extern int CurSysVarIndex;

// The values of the current variables object (`SysVarList` at `CurSysVarIndex`); empty, or
// 0 for the vault id, when there is none.
QString GetCurSysServerUrl();
QString GetCurSysLoginGUID();
QString GetCurSysLoginUserId();
int GetCurSysLoginVaultId();
QString GetCurSysWorkingFdr();
QString GetCurUpRegisterKey();
QString GetCurDownRegisterKey();
QString GetCurDwgWorkingFolder();

// The login user held by the current variables object; none before a login.
TLoginUser* GetLoginUser();

}  // namespace portlex
