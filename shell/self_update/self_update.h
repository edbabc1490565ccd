#pragma once

#include <QString>

#include "platform/settings.h"
#include "shell/self_update/self_update_host.h"
#include "update/upgrade_job.h"

// The self-update check of the login and action roads: compares the main program with the
// server's file list and, when it is out of date, hands a job file to the updater.
namespace portlex {

class TNewIDHttp;
class TEmWeb_Form;

// Shown when the program is out of date and the updater cannot bring it up to date.
inline constexpr char16_t kNewProgramNotice[] =
    u"有新文件portlex.exe插件下载，请在门户登录页下载插件！";

// The text with "/" appended when it is not empty and does not end with "/".
QString EnsureUrlSlash(const QString& text);

// True when the file is missing or differs from the CRC or the size.
bool SelfFileDiffers(const QString& path, qint32 crc, qint64 size);

// Raises Error when the address's host is not on the allow-list.
void RequireAllowedUpdateHost(const QString& address);

// Fetches "getfilesinfo.jsp" below `ServerUrl` through the proxy that the transfer
// component's settings give for its host, and
// runs WriteUpgradeJob. True when the updater was started and the application told to quit.
// A failed request or a list that does not read raises Error.
bool CheckSelfUpgrade(const QString& callParameter, SelfUpgradeHost& host);
bool CheckSelfUpgrade(TEmWeb_Form& window, const QString& callParameter);

// Reduces the list to the main program's out-of-date entries; when there are any, appends
// "other", writes the job file and starts the updater with the job's path as its only
// argument, then tells the application to quit and gives true. A missing updater, an
// update that keeps failing or a failed start is reported and gives false.
bool WriteUpgradeJob(const TNewIDHttp& client, UpgradeJobDocument& document,
                     const QString& callParameter, SelfUpgradeHost& host);

}  // namespace portlex
