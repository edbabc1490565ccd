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
// fit what stands in the folder (a folder where a file goes, a file or a symbolic link where a
// folder goes) is refused whole: false, and nothing is written. So is an entry more than
// kMaxUnzipFolderDepth folders deep, and two entries that differ only in letter case when the
// folder's file system does not tell cases apart: `error` (when given) then says why, as it
// does when the staging folder cannot be made; it stays empty for the other refusals. Links in
// the folder are never followed. Entry names without the UTF-8 mark are read in the legacy code
// page.
// The files are unpacked into a staging folder in the target first (".unzip-" and six letters
// or digits, marked with the unpack's process). A staging folder of this program whose process
// ended on this system was left by an unpack cut short: the files it had replaced are put back
// and it is removed first (when one cannot be put back the unpack stops and says where it
// waits). Folders of that name that are not marked so are never touched.
bool UnzipToFolder(const QString& zipPath, const QString& targetFolder, QString& firstName,
                   UnzipOverwrite mode, QString* error = nullptr);
bool UnzipFileTo(const QString& zipPath, const QString& targetFolder, UnzipOverwrite mode);

}  // namespace portlex
