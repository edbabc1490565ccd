#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "update/upgrade_error_text.h"
#include "update/upgrade_file.h"

// Unpacking a downloaded ZIP package into its target folder. Entries whose target already
// has the entry's CRC-32 are current; when any entry is not, every entry is extracted.
// Targets held by running programs are resolved with the user through the file-in-use
// dialog. Each file is written beside its target and renamed over it once its CRC-32 is
// checked, so a failure leaves the old file whole.
namespace portlex {

// Texts of the unpack check: messages 52 and 53 of the bilingual table, or their fixed
// Chinese forms whatever the language (the package updater's own download form).
enum class UnpackCheckTexts { Bilingual, FixedChinese };

// Where an entry's own file goes below its install folder.
struct InstallPlace {
    QString name;          // relative path from the list
    bool program = false;  // always ends executable
};

// Where one install puts its files and where it collects its errors.
struct InstallTarget {
    QString packageFolder;  // target of entries with RegType below 10
    QString systemFolder;   // target from RegType 10; empty = GetSysDir()
    // Collects the error lines; the install stops once it is not empty.
    QString* errorText = &UpgradeErrorText;
    UnpackCheckTexts checkTexts = UnpackCheckTexts::Bilingual;
    // Set: targets in use are not resolved with the file-in-use dialog. When something must
    // be unpacked and any existing target is in use, this receives their paths and nothing
    // is unpacked (false); a target found in use while unpacking ends the unpack with an
    // error line.
    std::function<void(const QStringList& inUse)> onFilesInUse;
    // Called before an existing target is replaced (a backup copy, say).
    std::function<void(const QString& targetPath)> beforeReplace;
    // Where an entry's file is copied; unset: `DocName`, a program when it is the
    // application program delivered as a plain file (RegType 4).
    std::function<InstallPlace(const TUpgradeFile& entry)> placeOf;
    // The application program's path: an unpacked file that lands there ends executable.
    QString programPath;
};

// The system folder of the target: `systemFolder`, else GetSysDir().
QString SystemFolderOf(const InstallTarget& target);

// Unpacks the package into `targetFolder` (empty = the system folder). True when the
// package was unpacked or nothing needed unpacking. False when the install must stop: the
// user cancelled the file-in-use dialog (logged), a target stayed in use after OK (logged),
// a target is in use but no process holding it could be listed, or an entry name is unsafe
// (absolute, "..", a drive letter, a link entry, a link or file on the way below the folder);
// the last two also add an error line, and nothing is written in any of these cases.
// A file that is no ZIP is logged and gives true with nothing extracted; `notZip` tells.
// An entry that fails its check after extraction (message 52 or 53), and a target taken into
// use after the check that does not hold its entry's bytes yet, add an error line and leave
// the result true.
bool MyUnZipFile(const InstallTarget& target, const QString& packagePath,
                 const QString& targetFolder, bool* notZip = nullptr);

// The dialog step of MyUnZipFile alone, so that an install can settle every package's files
// in use before it writes anything: false, with nothing written, where MyUnZipFile would stop
// for a target in use (dialog cancelled, still in use after OK, no process to list). A file
// that is no ZIP or holds an unsafe name passes; its unpack reports it.
bool ResolveFilesInUse(const InstallTarget& target, const QString& packagePath,
                       const QString& targetFolder);

}  // namespace portlex
