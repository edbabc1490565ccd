#pragma once

#include <QString>

#include "foundation/safe_extract.h"
#include "platform/named_lock.h"

// Unpacking the archive of an export into its export folder so that two exports at once, an
// export cut short at any point and file systems without rename flags never leave a part of
// one where a complete one was.
//
// The archive is fetched and unpacked whole into a folder of its own beside the earlier export
// (".portlex-export-new-" and 16 hexadecimal digits, with a mark inside saying how far it
// got); only then is the earlier folder moved, in one step, into a folder marked as being
// removed (".portlex-export-old-..."), the new one takes its place, the rest of the archive
// joins the export folder and the archive itself comes last. What is being removed is never put
// back; a new folder is put in place only when its mark says it is whole.
namespace portlex {

class ArchiveExport {
  public:
    // Takes the lock of the export folder (kept in the user's runtime folder, keyed by the
    // folder's real path), waiting while another export of it runs; `stem` is the folder the
    // archive replaces. Throws when the lock cannot be taken.
    ArchiveExport(const QString& exportFolder, const QString& stem);

    // Finishes what an export cut short left (a whole new folder goes into place) and removes
    // the rest of it. Folders of these names that this program did not mark are left alone.
    // Throws when something of it cannot be done.
    void TidyUp();

    ~ArchiveExport();
    ArchiveExport(const ArchiveExport&) = delete;
    ArchiveExport& operator=(const ArchiveExport&) = delete;

    // Makes the new export's folder and gives back the folder the archive (and whatever the
    // document brings along) is to be fetched into. Throws when it cannot be made.
    QString Begin();
    // Unpacks the fetched archive `archiveName` and puts everything in place of the earlier
    // export. Throws with the reason when it cannot: the earlier export is then as it was.
    void Unpack(const QString& archiveName);

  private:
    void Place(const QString& container, const QString& stem);

    QString folder_;
    QString stem_;
    platform::NamedLock lock_;
    SafeFolder base_;
    QString container_;  // the new export's folder while it is not in place
};

}  // namespace portlex
