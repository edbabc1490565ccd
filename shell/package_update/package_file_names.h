#pragma once

#include <QString>

#include "platform/settings.h"

// The file names a package list gives its application program and its package library. The
// server names both by their ZIP packages ("app.zip"); on this system a program file has no
// extension and a library ends in ".so". These are the only places that say so.
namespace portlex {

// What replaces ".zip" in the name of the application program, and ".ex_" in an installed
// file name.
inline constexpr platform::SettingKey kPackageProgramSuffix{"package_update/program_suffix", ""};
// What replaces ".zip" in the name of the package library.
inline constexpr platform::SettingKey kPackageLibrarySuffix{"package_update/library_suffix", ".so"};
// The package library a package folder may hold without the list naming it; from version
// 3.0.0.1 on, the program's own update road stands in for it.
inline constexpr platform::SettingKey kInstalledPackageLibrary{"package_update/installed_library",
                                                               "rnvshell2.so"};

// The exported function of a package library.
inline constexpr char kUpgradeExportName[] = "UpgradeRNV";

// `name` with a final ".zip" (any letter case) replaced by the program suffix.
QString PackageProgramName(const QString& name);
// `name` with a final ".zip" (any letter case) replaced by the library suffix.
QString PackageLibraryName(const QString& name);
// `name` with a final ".ex_" (any letter case) replaced by the program suffix.
QString InstalledFileName(const QString& name);

}  // namespace portlex
