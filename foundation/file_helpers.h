#pragma once

#include <QString>

#include <optional>

#include "foundation/text_helpers.h"
#include "platform/file_attributes.h"

// File helpers. Each turns a failure into a false or empty result, except `CopyFileGuarded`
// with its raise flag. Symbolic links are never followed when deleting.
namespace portlex {

using platform::kFileAttrArchive;
using platform::kFileAttrDirectory;
using platform::kFileAttrHidden;
using platform::kFileAttrReadOnly;

// The path with `SafeFileName` applied to its last component only.
QString SafeFilePath(const QString& path);

// The path of a name from outside (a server's file name, an update entry) below `folder`:
// "\" counts as "/", empty and "." parts drop out, and the last part passes `SafeFileName`.
// Empty when the name is empty or absolute, or a part is ".." or holds ":" or NUL, so the
// result never leaves the folder.
QString SafeFilePath(const QString& folder, const QString& name);

// True when nothing is left at the path: a missing file, or one that was deleted (after
// its read-only attribute was cleared). A symbolic link itself is deleted.
bool DeleteFileSafe(const QString& path);

// Last-write time, local, "yyyy-MM-dd hh:mm:ss"; empty for an empty path or a missing file.
QString GetFileTimeText(const QString& path);

bool IsFileReadOnly(const QString& path);

// Sets (`set`) or clears the attribute bits on `SafeFilePath(path)`; true at once when
// nothing needs changing, else true when a fresh read shows the change. Only read-only
// can change here.
bool SetFileAttrFlag(const QString& path, bool set, quint32 attributes);

// Gives the file the last-write time `when`. Read-only mode 0 restores the read-only
// attribute as it was, 1 leaves the file read-only, 2 leaves it writable. A missing file is
// left alone.
void SetFileDate(const QString& path, int readOnlyMode, DateTimeValue when);

// Size of the file; 0 when it is not found.
qint64 GetFileSizeByFind(const QString& path);

// True when the file's last-write time equals the time text ("yyyy-MM-dd hh:mm:ss"), both
// taken to even seconds (file systems that keep even seconds only).
bool SameFileTimeText(const QString& path, const QString& timeText);

// The name starts with the mask's text before its first "*" and has the mask's extension
// (from the last "."); case-sensitive. A mask without "*" compares the extensions only.
bool MaskMatches(const QString& name, const QString& mask);

// Deletes the files of the folder whose names match the mask, in sub-folders too with
// `recurse`. The first deletion that fails ends the walk with false.
bool DeleteFilesByMask(const QString& folder, const QString& mask, bool recurse);

// Copies source to `SafeFilePath(target)`: false when the target exists and `overwrite` is
// off, or when the target is in use. Logs the copy when the diagnostics folder holds
// "tavrelhome". A failed copy raises Error with `raise`, else gives false.
bool CopyFileGuarded(const QString& source, const QString& target, bool overwrite, bool raise);

// True when something stands at the path (a link counts, even one to nothing) and is in use:
// a folder, a running program, or a file (the one a link leads to) that some process, this
// one included, has open or mapped. A file the user may not write is not in use for that.
bool IsFileInUse(const QString& path);

// What IsFileInUse tells without looking at the processes: nullopt when nothing stands at the
// path, true for a folder or a running program, else false.
std::optional<bool> FileInUseByItself(const QString& path);

}  // namespace portlex
