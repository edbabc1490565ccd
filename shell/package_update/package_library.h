#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "foundation/trusted_library.h"
#include "update/upgrade_file.h"

// The package library: a shared object of the package folder that exports
//   extern "C" int UpgradeRNV(const char* params, char* result);
// `params` is the package update's parameter text (Base64, NUL-ended); `result` points to a
// buffer of kUpgradeResultBufferSize bytes holding the NUL-ended current result text (empty)
// and, on return, the result text (empty = success) in the legacy code page.
namespace portlex {

inline constexpr int kUpgradeResultBufferSize = 1025;

using UpgradeRnvFunction = int (*)(const char* params, char* result);

// Loads the library at `path` as a trusted library (OpenTrustedLibrary: a file and folders no
// one else can change, and, where `records` gives one for it or for a library it needs from
// beside it, the record's size and CRC-32), calls its export
// with `params` and `result` (at most 1,024 bytes of it are handed in) and sets `result` to
// the text the export left, read up to its NUL and never past byte 1,024. Returns the
// export's result, or -1 when it was not called: the library is refused or cannot be loaded
// ("无法调用"%s"，请与管理员联系！" and, on the next line, why) or lacks the export
// (""%s"接口未提供"UpgradeRNV"函数，\r\n请与管理员联系！"), `result` then being that text.
int CallUpgradeRNV(const QString& path, const QByteArray& params, QString& result,
                   const LibraryRecords& records = {});

// True when the installed file at `path` is what the list's `record` installs: the record's
// own file (`folder` + `DocName`) has the record's size and CRC-32, and, for a ZIP package,
// `path` has the size and CRC-32 the package stores for the entry of its file name.
bool MatchesListRecord(const QString& path, const TUpgradeFile& record, const QString& folder);

// What the record's installed package says the file at `path` holds: the record's own file
// (`folder` + `DocName`) is there and is `path` (then the record's size and CRC-32), or is a
// ZIP package with an entry for `path` (then the size and CRC-32 it stores for it); nothing
// otherwise.
std::optional<LibraryRecord> InstalledPackageRecord(const QString& path, const TUpgradeFile& record,
                                                    const QString& folder);

// True when the installed file at `path` has the size and CRC-32 of InstalledPackageRecord,
// whatever the list says of a ZIP package now (an update puts the package there only once it
// had the list's size and CRC-32).
bool MatchesInstalledPackage(const QString& path, const TUpgradeFile& record,
                             const QString& folder);

}  // namespace portlex
