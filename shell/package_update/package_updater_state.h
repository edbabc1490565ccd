#pragma once

#include <QByteArray>
#include <QString>

#include "shell/package_update/package_update_state.h"

namespace portlex {

// What the package updater keeps for the whole process: the state it hands the download
// forms, and what outlives one update. Unguarded: the GUI thread alone uses it.
struct PackageUpdaterState {
    PackageUpdateState forms;  // folders, server address, package list, collected errors
    bool SilentMode = false;   // "islocal" was "2"
    // A listed file was missing when the list was checked; never cleared.
    bool MissingFileFlag = false;
    QString AppExePath;      // the application program of the last list that named one
    QString PackageDllPath;  // the package library of the last list, or the installed one
};

PackageUpdaterState& PackageUpdater();

// Back to the state of a fresh process (tests).
void ResetPackageUpdater();

}  // namespace portlex
