#pragma once

#include <QString>

#include "platform/settings.h"

// Unpacking ZIP files into folders.
namespace portlex {

// The most bytes one archive may unpack to.
inline constexpr platform::SettingKey kMaxUnzipFolderBytes{"zip/max_folder_bytes", "4294967296"};

// The most folders an entry may lie below the target folder. A path that deep is already near
// the longest path the system takes (PATH_MAX, 4096 bytes) with short names.
inline constexpr qsizetype kMaxUnzipFolderDepth = 256;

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
// is written. So is an entry more than kMaxUnzipFolderDepth folders deep: `error` (when given)
// then says so; it stays empty for the other refusals. Links in the folder are never followed.
// Entry names without the UTF-8 mark are read in the legacy code page. A staging folder that
// an unpack cut short left in the target is removed first, unless it keeps a file that unpack
// replaced.
bool UnzipToFolder(const QString& zipPath, const QString& targetFolder, QString& firstName,
                   UnzipOverwrite mode, QString* error = nullptr);
bool UnzipFileTo(const QString& zipPath, const QString& targetFolder, UnzipOverwrite mode);

}  // namespace portlex
