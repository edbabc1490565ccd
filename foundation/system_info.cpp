/*
 * Machine facts come from the platform layer; the library folder choice and the version lookup
 * both follow from whether the system is 64-bit.
 */
#include "foundation/system_info.h"

#include <QUuid>

#include "foundation/version_info.h"
#include "platform/system_facts.h"

namespace portlex {

QString NewGuidString() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

QString GetSystemDllFolder() {
    return IsWow64() ? GetWow64SystemFolder() : platform::SystemLibraryFolder();
}

QString GetWow64SystemFolder() {
    return platform::Is64BitSystem() ? platform::Wow64LibraryFolder() : QString();
}

bool IsWow64() { return platform::Is64BitSystem(); }

// Cut to 15 characters before upper-casing, so a longer host name loses its tail.
QString GetComputerNameText() { return platform::HostName().left(15).toUpper(); }

QString GetLibraryVersion() {
    return GetFileVersionText(GetSystemDllFolder() + QStringLiteral("Tavrel.dll"));
}

}  // namespace portlex
