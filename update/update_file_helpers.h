#pragma once

#include <QString>
#include <QStringList>

#include "foundation/crc32.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_helpers.h"
#include "foundation/system_info.h"
#include "platform/settings.h"

// File and folder helpers of the update component. Where the foundation already has the
// helper, the name here forwards to it.
namespace portlex {

// The folder that holds every package folder; empty = the system drive's "TavrelGroup/",
// so that "%systemdrive%\TavrelGroup\..." in an application's program path names it.
inline constexpr platform::SettingKey kGroupBaseFolder{"folders/group_base", ""};

// CRC-32 of the file as a signed number: -1 (`GetFileCrc32`) or 0 (`GetFileCrc32Or0`) when
// the file does not exist.
inline qint32 GetFileCrc32(const QString& path) { return CalcFileCrc32(path); }
inline qint32 GetFileCrc32Or0(const QString& path) { return CalcFileCrc32Shared(path); }

// The CRC table is zlib's, built in; nothing to prepare.
inline void MakeCrc32Table() {}

// Size of the file; 0 when it is not found.
inline qint64 GetFileSizeOf(const QString& path) { return GetFileSizeByFind(path); }

// True when the file is missing, or its size or CRC-32 differs from the expected ones.
bool FileNeedsUpdate(const QString& path, qint32 expectedCrc, qint64 expectedSize);

// False for a missing file; true when it cannot be opened for reading and writing or some
// process has it open or mapped.
inline bool IsFileLocked(const QString& path) { return IsFileInUse(path); }

// True when nothing is left at the path (a read-only file is made writable first).
inline bool DeleteFileForce(const QString& path) { return DeleteFileSafe(path); }

// Copies source to target and logs it in the update log. False, with nothing copied, when
// both name the same file or when the target exists and `overwrite` is off; a read-only
// target is replaced with `overwrite`. A failed copy is logged and gives false.
bool CopyFileAndLog(const QString& source, const QString& target, bool overwrite);

// Deletes the folder with everything below it; a symbolic link is removed itself, never
// followed. False when the folder does not exist or something could not be deleted.
bool DelTree(const QString& folder);

// Creates the folder and its parents (new ones 0755, whatever the umask: packages are
// installed below them); raises Error with string-table entry 800 (the folder in place of
// "%s") when that fails.
void ForceDir(const QString& folder);

// The system library folder, with a trailing "/".
inline QString GetSysDir() { return GetSystemDllFolder(); }

// The base of all package folders, with a trailing "/".
QString GetGroupBaseFolder();

// The text with "/" appended unless it is empty or already ends with one.
inline QString AddBackslashW(const QString& text) { return IncludeBackslash(text); }

inline bool IsDotEntry(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// Appends the files of the folder whose names match the wildcard mask (hidden ones too;
// symbolic links are skipped), as folder + name with `fullPaths`, else the bare name; with
// `recurse` the sub-folders follow, each after the files of its parent.
void ListFolderFiles(const QString& folder, QStringList& list, const QString& mask, bool recurse,
                     bool fullPaths);

}  // namespace portlex
