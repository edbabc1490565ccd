#pragma once

#include <QByteArray>
#include <QString>

#include "update/upgrade_file.h"

// The package library: a shared object of the package folder that exports
//   extern "C" int UpgradeRNV(const char* params, char* result);
// `params` is the package update's parameter text (Base64, NUL-ended); `result` points to a
// buffer of kUpgradeResultBufferSize bytes holding the NUL-ended current result text (empty)
// and, on return, the result text (empty = success) in the legacy code page.
namespace portlex {

inline constexpr int kUpgradeResultBufferSize = 1025;

using UpgradeRnvFunction = int (*)(const char* params, char* result);

// Loads the library at `path`, calls its export with `params` and `result` (at most 1,024
// bytes of it are handed in) and sets `result` to the text the export left, read up to its
// NUL and never past byte 1,024. Returns the export's result, or -1 when it was not called:
// the library cannot be loaded ("无法调用"%s"，请与管理员联系！") or lacks the export
// (""%s"接口未提供"UpgradeRNV"函数，\r\n请与管理员联系！"), `result` then being that text.
int CallUpgradeRNV(const QString& path, const QByteArray& params, QString& result);

// True when the installed file at `path` is what the list's `record` installs: the record's
// own file (`folder` + `DocName`) has the record's size and CRC-32, and, for a ZIP package,
// `path` has the size and CRC-32 the package stores for the entry of its file name.
bool MatchesListRecord(const QString& path, const TUpgradeFile& record, const QString& folder);

// True when the installed file at `path` is what the record's installed package holds, whatever
// the list says of that package now: the record's own file (`folder` + `DocName`) is there (an
// update puts it there only once it had the list's size and CRC-32), and is `path`, or is a
// ZIP package storing `path`'s size and CRC-32 for it.
bool MatchesInstalledPackage(const QString& path, const TUpgradeFile& record,
                             const QString& folder);

}  // namespace portlex
