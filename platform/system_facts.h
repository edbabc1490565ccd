#pragma once

#include <QString>

#include "platform/settings.h"

// Facts about this machine, and the folders that stand in for the system library folders.
namespace portlex::platform {

// Folders of system-wide libraries; empty settings mean folders below DataFolder().
inline constexpr SettingKey kSystemLibraryFolder{"folders/system_libraries", ""};
inline constexpr SettingKey kWow64LibraryFolder{"folders/system_libraries_32", ""};

// The folder that stands for the system drive ("%systemdrive%", the drive of the programs
// folder); empty means DataFolder()/system.
inline constexpr SettingKey kSystemDriveFolder{"folders/system_drive", ""};

// Without a trailing "/".
QString SystemDriveFolder();

// Each with a trailing "/".
QString SystemLibraryFolder();  // default DataFolder()/system/
QString Wow64LibraryFolder();   // default DataFolder()/syswow64/

// True when the kernel runs a 64-bit machine (x86_64, aarch64, ...).
bool Is64BitSystem();

// The machine's host name up to its first ".".
QString HostName();

}  // namespace portlex::platform
