#pragma once

#include <QList>
#include <QString>

#include <optional>

// Where the package loader learns which package archives the server offers and fetches them.
// The login user fills this in (its package list, its upgrade address and the document
// download); until one is installed, no package is downloaded and only the package files
// already present are loaded.
namespace portlex {

// One package archive on the server.
struct TPackageRecord {
    QString DocName;      // the archive's file name: the package name with ".zip"
    QString Note;         // comma list of the packages it needs, loaded first
    int DocType = 0;      // 10 or more: a package of the browser kind
    qint64 ZipSize = 0;   // size of the archive
    qint32 CRC32 = 0;     // CRC-32 of the archive
    QString TmpFileName;  // the server's name of the file
};

class PackageSource {
  public:
    virtual ~PackageSource() = default;
    virtual QList<TPackageRecord> Records() = 0;
    // The address downloads go to (the login user's upgrade address).
    virtual QString UpgradeUrl() = 0;
    // Writes the server's file of `record` to `targetPath` (created or replaced). Raises
    // Error on failure. The loader checks size and CRC-32 itself.
    virtual void Fetch(const TPackageRecord& record, const QString& address,
                       const QString& targetPath, bool transferOption) = 0;
};

// The source in use; nullptr when none is installed.
PackageSource* CurrentPackageSource();
// Installs a source (not owned); nullptr removes it.
void InstallPackageSource(PackageSource* source);

}  // namespace portlex
