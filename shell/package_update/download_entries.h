#pragma once

#include <QString>

#include "shell/package_update/package_update_state.h"
#include "update/upgrade_file.h"

// The download entries of a package list: which files are out of date, where each one is
// downloaded to, and good copies of it already on the machine.
namespace portlex {

// A download entry for a package-list record. `TempPath` is the temporary folder + `DocName`
// through the shared path check: empty when the name would leave the folder.
TUpgradeFile MakeDownloadEntry(const TUpgradeFile& record, const QString& tempFolder);

// Where the record installs: the package folder below RegType 10, else the system folder,
// + `DocName`; empty when the name would leave the folder.
QString InstallPathOf(const TUpgradeFile& record, const PackageUpdateState& state);

// The system folder of the state: its own, else GetSysDir().
QString StateSystemFolder(const PackageUpdateState& state);

// A file with the entry's size and CRC-32: the first of the files named `DocName` below the
// maker folder (at any depth), then `DocName` in the system folder. Empty when none fits.
QString FindCachedCopy(const TUpgradeFile& entry, const PackageUpdateState& state);

}  // namespace portlex
