#pragma once

#include <QString>
#include <QStringList>

#include "platform/settings.h"
#include "platform/system_facts.h"

namespace portlex {

// Folders that "%programfiles%" and "%systemdrive%" in an application's program path stand
// for, and the folders an application's program must lie in.
inline constexpr platform::SettingKey kProgramFilesFolder{"folders/program_files", ""};
inline constexpr platform::SettingKey kApplicationFolders{"launcher/application_folders", ""};

QString ProgramFilesFolder();       // the setting, else DataFolder()/programs
using platform::SystemDriveFolder;  // the setting, else DataFolder()/system
// The setting's folders, else ProgramFilesFolder() and SystemDriveFolder().
QStringList ApplicationFolders();

// The text before the last "/" (empty when there is none).
QString CutLastUrlSegment(const QString& address);

// The server address written to the INI file: the page address without "/index.jsp" (or
// "/index_zh-cn.jsp") and what follows, else without its last segment when it names a ".jsp".
QString ApplicationServerUrl(const QString& pageAddress);

// The program an "exepath" value names, when it begins with "%programfiles%" or
// "%systemdrive%" and resolves to an existing file inside the application folders; empty
// otherwise. Backslashes are path separators.
QString ResolveLaunchExePath(const QString& exePathValue);

}  // namespace portlex
