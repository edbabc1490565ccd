#pragma once

#include <QString>

#include "update/package_unzip.h"
#include "update/upgrade_file.h"

// Installing one downloaded update file: unpack when it is a package, register the COM
// server it names, stop when errors were collected, copy it into place.
namespace portlex {

// The folder an entry installs into: the package folder below RegType 10, else the system
// folder.
QString InstallFolderOf(const TUpgradeFile& entry, const InstallTarget& target);

// COM registration of an entry with RegType 2, 3, 12 or 13: registers `RegName` in `folder`
// unless `Guid` is a registered class id. A failure (a `RegName` outside the folder too) is
// logged and shown in a box; it never stops the install.
void RegisterComEntry(const TUpgradeFile& entry, const QString& folder);

// Installs the entry's downloaded file `TempPath`: `MyUnZipFile` into the install folder
// when `IsZip`, COM registration, a stop when the error text is not empty, then a copy to
// the entry's own place inside the install folder (`InstallFileCopy`: its listed relative
// path, the replaced file's permission bits kept). True when the install may go on with the
// next entry; false when it must stop. An `IsZip` entry whose file is no ZIP and a failed
// copy (an unsafe name too) add an error line.
bool InstallUpgradeEntry(const TUpgradeFile& entry, const InstallTarget& target);

// Settles the files in use of every package of an install before the first entry goes in
// (ResolveFilesInUse with each package's folder), so that a cancelled file-in-use dialog
// leaves everything as it was. False when the install must stop.
bool ResolveEntriesInUse(const QList<TUpgradeFile>& entries, const InstallTarget& target);

}  // namespace portlex
