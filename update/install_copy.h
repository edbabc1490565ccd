#pragma once

#include <QString>

// Putting a downloaded file in its place: at the path the update list gives it, inside the
// install folder.
namespace portlex {

// Copies `source` to `name` (the list's relative path, "\" read as "/") below `folder`. The
// folders on the way are opened, and created when missing, without following links; the
// copy is written beside its target and renamed over it, keeping the permission bits of the
// file it replaces (InstallRegularFileAt: a `program` ends executable, no one else can write). Logs
// 'copy "%s" to "%s"' and, on failure, 'copy "%s" to "%s" fail'. False when the name would leave
// the folder, a link or a file stands on the way, or the copy fails; `destination` receives the
// target's path (the folder + the name as given when it is unsafe).
bool InstallFileCopy(const QString& source, const QString& folder, const QString& name,
                     bool program, QString& destination);

}  // namespace portlex
