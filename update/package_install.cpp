/*
 * Installs one entry of an update list: a package is unpacked into the entry's folder, a COM
 * server is registered when the entry's type asks for it, and then the downloaded file itself is
 * copied into place. Errors are collected in the target's error text, and any text found there
 * stops the entry before its copy. ResolveEntriesInUse runs the file-in-use step for every package
 * first, so a cancel happens before anything is written.
 */
#include "update/package_install.h"

#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "update/app_message_box.h"
#include "update/com_server.h"
#include "update/install_copy.h"
#include "update/lang_strings.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

bool RegistersComServer(qint32 regType) {
    // 12 and 13 are 2 and 3 in the range from 10 up, which installs into the system folder.
    return regType == 2 || regType == 3 || regType == 12 || regType == 13;
}

QString NotZipText(const QString& path) {
    return UseChinese ? QStringLiteral("\"%1\"不是有效的压缩包").arg(path)
                      : QStringLiteral("\"%1\" is not a valid zip package").arg(path);
}

void AddErrorLine(const InstallTarget& target, const QString& line) {
    // A null errorText means errors are not collected; each line ends in CRLF.
    if (target.errorText != nullptr) *target.errorText += line + QStringLiteral("\r\n");
}

}  // namespace

QString InstallFolderOf(const TUpgradeFile& entry, const InstallTarget& target) {
    // Example: RegType 12 installs into SystemFolderOf(target), RegType 4 into packageFolder.
    return entry.RegType < 10 ? target.packageFolder : SystemFolderOf(target);
}

void RegisterComEntry(const TUpgradeFile& entry, const QString& folder) {
    if (!RegistersComServer(entry.RegType)) return;
    try {
        // An empty path is turned into an Error, so it is logged and shown the same way as a
        // failed registration.
        const QString path = SafeFilePath(folder, entry.RegName);
        if (path.isEmpty()) throw Error(QStringLiteral("Failed to load \"%1\"").arg(entry.RegName));
        // A class that is already registered is left as it is, even when the file changed.
        if (RegisteredProgId(entry.Guid)) return;
        RegisterComServer(path);
    } catch (const Error& error) {
        WriteUpgradeLog(error.text());
        AppMessageBox(error.text(), 1, 1);
    }
}

bool InstallUpgradeEntry(const TUpgradeFile& entry, const InstallTarget& target) {
    const QString folder = InstallFolderOf(entry, target);
    if (entry.IsZip) {
        bool notZip = false;
        // For the system range an empty folder is passed, which MyUnZipFile reads as the system
        // folder.
        if (!MyUnZipFile(target, entry.TempPath, entry.RegType < 10 ? folder : QString(),
                         &notZip)) {
            return false;
        }
        // MyUnZipFile returns true for a file that is no ZIP, so that case becomes an error here.
        if (notZip) {
            const QString line = NotZipText(entry.TempPath);
            WriteUpgradeLog(line);
            AddErrorLine(target, line);
            return false;
        }
    }
    RegisterComEntry(entry, folder);
    // Any collected line, from this unpack or an earlier step, stops the entry before the copy, so
    // the package file is not put in place.
    if (target.errorText != nullptr && !target.errorText->isEmpty()) return false;
    const InstallPlace place =
        target.placeOf ? target.placeOf(entry)
                       : InstallPlace{entry.DocName, !entry.IsZip && entry.RegType == 4};
    QString destination;
    if (!InstallFileCopy(entry.TempPath, folder, place.name, place.program, destination)) {
        // The failure is logged; the run must not end as a success.
        AddErrorLine(target,
                     QStringLiteral("copy \"%1\" to \"%2\" fail").arg(entry.TempPath, destination));
        return false;
    }
    return true;
}

bool ResolveEntriesInUse(const QList<TUpgradeFile>& entries, const InstallTarget& target) {
    for (const TUpgradeFile& entry : entries) {
        // Plain files and entries without a downloaded file have nothing to resolve.
        if (!entry.IsZip || entry.TempPath.isEmpty()) continue;
        // Same folder rule as InstallUpgradeEntry, with the empty folder standing for the system
        // range.
        const QString folder = entry.RegType < 10 ? InstallFolderOf(entry, target) : QString();
        // Stops at the first package whose targets could not be settled; later packages are not
        // looked at.
        if (!ResolveFilesInUse(target, entry.TempPath, folder)) return false;
    }
    return true;
}

}  // namespace portlex
