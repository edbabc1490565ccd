#pragma once

#include <QString>

// Folders and path names. Paths use "/".
namespace portlex {

// Creates the folder and its missing parents; raises Error "创建文件夹"<path>"失败！" when
// that fails, and "Unable to create directory" for an empty path.
void ForceFolderOrRaise(const QString& folder);

// The user's temporary folder with a trailing "/".
QString GetTempFolder();

// The path with a "/" appended when it does not end with one; an empty path stays empty.
QString IncludeBackslash(const QString& path);

// The file-name part of the path (after the last "/"), without its extension unless
// `keepExtension`; a name without "." stays whole.
QString ExtractNameWithoutExt(const QString& path, bool keepExtension);

}  // namespace portlex
