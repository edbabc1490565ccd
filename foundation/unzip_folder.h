#pragma once

#include <QString>

#include "platform/settings.h"

// Unpacking ZIP files into folders.
namespace portlex {

// The most bytes one archive may unpack to.
inline constexpr platform::SettingKey kMaxUnzipFolderBytes{"zip/max_folder_bytes", "4294967296"};

// What happens to a file that already exists. Nothing here can ask the user, so Prompt keeps
// the existing file, as Never does.
enum class UnzipOverwrite { Prompt, Always, Never, IfNewer, IfOlder };

// Extracts every entry below `targetFolder` (created when missing), recreating the entries'
// folders, and gives back the name of the archive's first entry as the archive stores it.
// "\" separates folders as "/" does. An archive with an entry that would land outside the
// folder ("..", an absolute path, a drive letter), a name part longer than a file name may be
// (255 bytes), a link entry, damaged data, more data than the limit, or an entry that does not
// fit what stands in the folder (a folder where a file
// goes, a file or a symbolic link where a folder goes) is refused whole: false, and nothing
// is written. Links in the folder are never followed. Entry names without the UTF-8 mark are
// read in the legacy code page.
bool UnzipToFolder(const QString& zipPath, const QString& targetFolder, QString& firstName,
                   UnzipOverwrite mode);
bool UnzipFileTo(const QString& zipPath, const QString& targetFolder, UnzipOverwrite mode);

}  // namespace portlex
