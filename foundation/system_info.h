#pragma once

#include <QString>

// Names and facts of this machine.
namespace portlex {

// A new GUID in braces, upper case: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
QString NewGuidString();

// The folder of system-wide libraries, with a trailing "/": `GetWow64SystemFolder` on a
// 64-bit system, else the system library folder.
QString GetSystemDllFolder();
// The library folder kept for the 64-bit system; empty on a 32-bit system.
QString GetWow64SystemFolder();
// True on a 64-bit system.
bool IsWow64();

// The machine's name as the server knows it: the host name, upper case, at most 15
// characters.
QString GetComputerNameText();

// `GetFileVersionText` of "Tavrel.dll" in `GetSystemDllFolder`; empty when it is missing.
QString GetLibraryVersion();

}  // namespace portlex
