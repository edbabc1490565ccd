#pragma once

#include <QString>

#include "update/upgrade_file.h"

namespace portlex {

// What the application-package updater sets up before it shows a download form, and the
// error lines the form leaves for it. The updater owns one of these; folders end in "/".
struct PackageUpdateState {
    QString PackageFolder;  // target of entries with RegType below 10
    QString MakerFolder;    // searched for good copies of files before downloading
    QString SystemFolder;   // target from RegType 10; empty = GetSysDir()
    QString PackageServerUrl;
    TUpgradeFileList PackageFileList;
    QString ProgramPath;  // the application program the list names; empty when none
    // The error lines of the last run, each ending in CR LF; empty = no error.
    QString UpgradeErrorText;
};

}  // namespace portlex
