#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

// Modes of what an install writes: whatever the umask, no one but the owner can write an
// installed file or a folder the install made, so the program may later load it as code.
namespace portlex::platform {

inline constexpr mode_t kInstalledFolderMode = 0755;
inline constexpr mode_t kInstalledProgramMode = 0755;
inline constexpr mode_t kInstalledFileMode = 0644;

// Creates the folder `name` in the folder open as `parentFd` with exactly `mode` (closed to
// everyone else until it has it). 0, or the error number (EEXIST when the name is taken).
int MakeFolderAt(int parentFd, const QByteArray& name, mode_t mode);

// Creates `path` and its missing parents, each new one with exactly `mode`; folders that exist
// are left as they are. True when `path` then is a folder.
bool MakeFolderPath(const QString& path, mode_t mode);

}  // namespace portlex::platform
