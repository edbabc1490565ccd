#pragma once

#include <QString>

// The program's own record that the archive of an export is current: the archive's file, as it
// stood once its export was in place, and the document's file time it was fetched for. Kept in
// the user's data folder, so nothing in the export folder (names, file times the file system
// may not keep) decides it.
namespace portlex {

class ExportRecord {
  public:
    // The record of the archive at `archivePath` (its folder must exist).
    explicit ExportRecord(const QString& archivePath);

    // True when the archive is the one recorded, for `fileTime`.
    bool Current(const QString& fileTime) const;
    // Before anything of the export changes: the archive is no longer current. Throws when
    // the record cannot be removed.
    void Forget() const;
    // Once the export is in place. Throws when the record cannot be written.
    void Keep(const QString& fileTime) const;

  private:
    QByteArray Identity(const QString& fileTime) const;

    QString archive_;
    QString record_;
};

}  // namespace portlex
