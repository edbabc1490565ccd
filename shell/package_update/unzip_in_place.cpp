/*
 * Builds one install target from the update state and unpacks each usable record of the list
 * through MyUnZipFile, stopping at the first unpack that reports failure.
 */
#include "shell/package_update/unzip_in_place.h"

#include <QFileInfo>

#include "foundation/folder_helpers.h"
#include "update/package_unzip.h"

namespace portlex {

bool UnZipFiles(const TUpgradeFileList& files, PackageUpdateState& state) {
    InstallTarget target;
    target.packageFolder = state.PackageFolder;
    target.systemFolder = state.SystemFolder;
    target.errorText = &state.UpgradeErrorText;
    target.programPath = state.ProgramPath;
    for (const TUpgradeFile& file : files) {
        // Records with RegType 5, with no local path or whose file is gone are skipped, not
        // counted as failures.
        if (file.RegType == 5 || file.LocalPath.isEmpty() || !QFileInfo::exists(file.LocalPath))
            continue;
        // An empty folder is the system folder.
        const QString folder =
            file.RegType < 10 ? IncludeBackslash(state.PackageFolder) : QString();
        // A false answer ends the loop at once, so later records stay unpacked.
        if (!MyUnZipFile(target, file.LocalPath, folder)) return false;
    }
    return true;
}

}  // namespace portlex
