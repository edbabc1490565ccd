#pragma once

#include <QString>

#include "platform/file_replacement.h"

// Copying one regular file the way an installer must: the content goes to a temporary file
// in the target's folder, which then takes the target's name in one rename, so a reader
// never sees a half-written target.
namespace portlex::platform {

// Copies the content, permission bits and times of `source`. Without `replace` an existing
// target is left alone and the copy fails with EEXIST. A symbolic link as target is
// replaced, never followed. Where the target's file system keeps no modes, the copy has the
// mode it shows there, unless that opens it to others (FileReplacement::SetMode). False with
// `failure` set on failure.
bool CopyRegularFile(const QString& source, const QString& target, bool replace,
                     FileFailure& failure);
// The same, with `error` (an errno value) set on failure.
bool CopyRegularFile(const QString& source, const QString& target, bool replace,
                     int* error = nullptr);

// Installs a copy of `source` as `name` in the folder open as `folderFd`, replacing what is
// there (a link is replaced, never followed; a folder is not). The copy keeps the permission
// bits (0777, never set-user-ID or set-group-ID) of the regular file it replaces, or of the
// file a replaced link points to; a copy that replaces neither takes the source's bits. A
// `program` gets the execute bits added where it can be read, and no copy can be written by
// the group or others. False with `error` set on failure.
bool InstallRegularFileAt(const QString& source, int folderFd, const QString& name, bool program,
                          int* error = nullptr);

}  // namespace portlex::platform
