#pragma once

#include "shell/package_update/package_update_state.h"
#include "update/upgrade_file.h"

namespace portlex {

// Unpacks the installed files of a package list where they lie: each record whose
// `LocalPath` exists, except the package DLL (RegType 5), into the package folder below
// RegType 10, else into the system folder, as the download forms unpack them. A file that is no ZIP
// counts as done; an unpack that must stop ends the loop, and the answer is false. Errors go to the
// state's error text and the log.
bool UnZipFiles(const TUpgradeFileList& files, PackageUpdateState& state);

}  // namespace portlex
