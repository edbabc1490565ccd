/*
 * Builds the destination path of a listed file below the install folder and copies it there
 * through a folder handle opened without following links.
 */
#include "update/install_copy.h"

#include <optional>

#include "foundation/safe_extract.h"
#include "platform/file_copy.h"
#include "platform/installed_modes.h"
#include "update/upgrade_log.h"

namespace portlex {

bool InstallFileCopy(const QString& source, const QString& folder, const QString& name,
                     bool program, QString& destination) {
    QString base = folder;
    if (!base.endsWith(u'/')) base += u'/';
    const std::optional<SafeEntryPath> path = SafeRelativeFile(name);
    // A safe name is rejoined with "/" from its folders and last part; an unsafe one is appended
    // as given, so the log still shows a path.
    destination =
        base + (path ? QStringList(path->folder + QStringList{path->name}).join(u'/') : name);
    WriteUpgradeLog(QStringLiteral("copy \"%1\" to \"%2\"").arg(source, destination));
    // For an unsafe name no folder is opened at all and the default SafeFolder stands in as the
    // invalid target.
    const SafeFolder target = path
                                  ? SafeFolder::OpenBase(base, true, platform::kInstalledFolderMode)
                                        .Descend(path->folder, true, platform::kInstalledFolderMode)
                                  : SafeFolder();
    // The validity test comes first, so `path` is only dereferenced when the name was safe.
    if (!target.valid() ||
        !platform::InstallRegularFileAt(source, target.fd(), path->name, program)) {
        WriteUpgradeLog(QStringLiteral("copy \"%1\" to \"%2\" fail").arg(source, destination));
        return false;
    }
    return true;
}

}  // namespace portlex
