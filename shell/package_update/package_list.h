#pragma once

#include <QString>

#include "update/upgrade_file.h"

// The package list of a package update ("filesinfo"): records separated by ";", each with
// the fields name|revision|size|time|zip flag|registration file|class id|install kind|CRC-32.
namespace portlex {

struct PackageList {
    TUpgradeFileList records;  // in list order
    int programIndex = -1;     // the last record of install kind 4 (the application program)
    int libraryIndex = -1;     // the last record of install kind 5 (the package library)
    // The first name that would leave its folder (empty, absolute, "..", a drive letter);
    // empty when every `DocName` and `RegName` stays inside.
    QString unsafeName;
};

// Parses `filesInfo`. Each field ends at the next "|"; when none is left, the field takes the
// rest of the record and the later fields stay empty; the CRC-32 is the rest of the record.
// Sizes, install kinds and CRC-32 that are not decimal numbers read 0; the zip flag is set
// by exactly "2"; `RegName` and `Guid` are trimmed. An empty text and empty records hold no
// record. `SrcUrl` = `serverUrl` with "/" appended when missing + `DocName`; `LocalPath` =
// `DocName` below `packageFolder` (PathInFolder, empty for a name that would leave it), ".ex_"
// changed as InstalledFileName says.
PackageList ParsePackageList(const QString& filesInfo, const QString& serverUrl,
                             const QString& packageFolder);

// The file `name` (a list's relative name, "\" or "/" separated) below `folder` (ending in
// "/"); empty when the name would leave the folder.
QString PathInFolder(const QString& folder, const QString& name);

}  // namespace portlex
