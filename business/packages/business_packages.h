#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

#include "business/packages/package_source.h"
#include "foundation/trusted_library.h"
#include "platform/settings.h"

// Business packages: shared objects that add business classes to the host. The loader
// brings each package file up to date from the server (its archive checked against the
// server's size and CRC-32 before it replaces anything), loads the packages it needs first,
// loads each package once per process and reports its progress to `MainWindowHandle`
// (message 1125: -1 at the start, -102 with the package's text before each load, -6 at the
// end). GUI thread only.
namespace portlex {

// Downloads are skipped when the program folder's path contains this word (the developers'
// own build folders); empty turns the rule off.
inline constexpr platform::SettingKey kPackageDevelopmentMarker{"packages/development_marker", ""};

using PackageHandle = void*;

// Lower-case full path of each loaded package -> its handle. Packages are never unloaded.
const std::map<QString, PackageHandle>& LoadedPackages();

// Brings the packages of the comma list up to date and loads them. Raises Error when a
// download or unpack fails, or when the packages need each other in a cycle; the packages
// loaded before stay loaded and -6 is sent all the same.
void LoadBusinessPackages(const QString& list);

// Loads one package file once, only from a file no one else can have changed (see
// LibraryRefusal) and, with a record, only when it matches it; so are the libraries it needs
// from beside it, with `besideRecords`. A failure is shown in a message box and gives nullptr;
// nothing is recorded, so a later call tries again.
PackageHandle LoadBusinessPackage(const QString& path,
                                  const std::optional<LibraryRecord>& record = std::nullopt,
                                  const LibraryRecords& besideRecords = {});

// What the server's record says the file `fileName` of the package archive `zipName` holds:
// its entry in the archive in place once that archive is the record's. nullopt when no record
// applies (downloads are off, the server lists no such archive, or the archive has no such
// entry). Raises Error when the server lists the archive but none in place is the record's.
std::optional<LibraryRecord> ExpectedPackageFile(const QString& zipName, const QString& fileName);

// ExpectedPackageFile for each file below `folder` (into which the archive unpacks), by its
// path; nullopt for a file outside it.
LibraryRecords ExpectedPackageFiles(const QString& zipName, const QString& folder);

// The first record of the package source whose DocName equals the name, ignoring case.
std::optional<TPackageRecord> FindPackageDoc(const QString& zipName);

// Brings one package archive into place (the program folder for client kind "EXE", else
// the system folder) and unpacks it when an entry is missing or differs. Raises Error when
// the download fails or does not match the record's size and CRC-32 (nothing is replaced),
// when an entry name would leave the folder, or when a file is in use while it is unpacked.
void DownloadPackageFile(const TPackageRecord& record, const QString& address, bool transferOption);

// Copies an existing file into AppDir + "tavrel/restore/"; false when it does not exist or
// the copy fails.
bool BackupReplacedFile(const QString& path);

// The arguments the "localbpl" switch is looked for in: the application's, unless set here.
void SetPackageCommandLine(const std::optional<QStringList>& arguments);

}  // namespace portlex
