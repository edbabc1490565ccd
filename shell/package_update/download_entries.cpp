/*
 * Turns package-list records into download entries, finds where each one installs, and looks for a
 * good copy already on the machine. MakeDownloadEntry copies the record's fields, uses `SrcUrl` as
 * the download address and puts the temporary file below the given folder. InstallPathOf and
 * FindCachedCopy both go through StateSystemFolder, so a state with no system folder of its own
 * falls back to GetSysDir(). FindCachedCopy accepts a file only when both its size and its CRC-32
 * equal the entry's.
 */
#include "shell/package_update/download_entries.h"

#include <QFileInfo>
#include <QStringList>

#include "foundation/file_helpers.h"
#include "update/update_file_helpers.h"

namespace portlex {
namespace {

// The name with "/" for every separator and without empty or "." parts.
QString NormalizedName(const QString& docName) {
    // Backslashes become "/" before the split, and empty parts are dropped: "a\.\b//c.dll" becomes
    // "a/./b//c.dll", splits into a, ., b, c.dll and joins as "a/b/c.dll".
    QStringList parts = QString(docName).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join(u'/');
}

}  // namespace

TUpgradeFile MakeDownloadEntry(const TUpgradeFile& record, const QString& tempFolder) {
    TUpgradeFile entry;
    entry.DocName = record.DocName;
    entry.FileSize = record.FileSize;
    entry.IsZip = record.IsZip;
    entry.RegName = record.RegName;
    entry.Guid = record.Guid;
    entry.RegType = record.RegType;
    entry.Crc = record.Crc;
    entry.DownUrl = record.SrcUrl;
    if (!entry.DownUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !entry.DownUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        entry.DownUrl.prepend(QLatin1String("http://"));
    }
    entry.TempPath = SafeFilePath(tempFolder, record.DocName);
    entry.Spare2 = 0;
    return entry;
}

QString StateSystemFolder(const PackageUpdateState& state) {
    return state.SystemFolder.isEmpty() ? GetSysDir() : state.SystemFolder;
}

QString InstallPathOf(const TUpgradeFile& record, const PackageUpdateState& state) {
    // A RegType below 10, including 0 and negative values, installs to the package folder; 10 and
    // above installs to the state's system folder.
    return SafeFilePath(record.RegType < 10 ? state.PackageFolder : StateSystemFolder(state),
                        record.DocName);
}

QString FindCachedCopy(const TUpgradeFile& entry, const PackageUpdateState& state) {
    const QString name = NormalizedName(entry.DocName);
    // A name that normalizes to nothing (such as "./"), or that the path check refuses even below
    // "/", finds no copy, and then no folder is searched.
    if (name.isEmpty() || SafeFilePath(QStringLiteral("/"), entry.DocName).isEmpty()) return {};
    QStringList candidates;
    if (!state.MakerFolder.isEmpty() && QFileInfo(state.MakerFolder).isDir()) {
        QStringList found;
        // The search matches on the last name part only, so "sub/x.dll" first finds every "x.dll"
        // at any depth; the loop below then keeps the ones whose path ends in the full relative
        // name.
        ListFolderFiles(state.MakerFolder, found, name.section(u'/', -1), true, true);
        // A name with a sub-folder matches only files in a folder of that name.
        const QString tail = u'/' + name;
        for (const QString& path : found) {
            // The leading "/" in the tail stops "sub/x.dll" from matching ".../othersub/x.dll";
            // slashes are unified and letter case is ignored.
            if (QString(path).replace(u'\\', u'/').endsWith(tail, Qt::CaseInsensitive))
                candidates << path;
        }
    }
    const QString system = SafeFilePath(StateSystemFolder(state), entry.DocName);
    // The system-folder copy is added after every maker-folder candidate, so a fitting copy below
    // the maker folder wins.
    if (!system.isEmpty() && QFileInfo(system).isFile()) candidates << system;
    for (const QString& path : candidates) {
        // Size first: it is cheap, the CRC reads the whole file.
        if (GetFileSizeOf(path) == entry.FileSize && GetFileCrc32(path) == entry.Crc) return path;
    }
    return {};
}

}  // namespace portlex
