/*
 * Implements the update component's file helpers that do more than forward: comparing, copying
 * with a log line, deleting trees, creating folders, finding the package base folder and listing
 * files. Each call stands alone, with no shared state.
 */
#include "update/update_file_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/error.h"
#include "platform/file_attributes.h"
#include "platform/file_copy.h"
#include "platform/installed_modes.h"
#include "platform/system_facts.h"
#include "platform/user_folders.h"
#include "update/lang_strings.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

bool SameFile(const QString& a, const QString& b) {
    // Equal cleaned absolute paths settle it at once; otherwise stat follows links, so two names
    // of one file, by hard or symbolic link, match on device and inode.
    if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
        QDir::cleanPath(QFileInfo(b).absoluteFilePath())) {
        return true;
    }
    struct stat first {
    }, second{};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool Exists(const QString& path) {
    struct stat info {};
    // lstat makes a dangling symbolic link count as present, so CopyFileAndLog still refuses it
    // without overwrite.
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

}  // namespace

bool FileNeedsUpdate(const QString& path, qint32 expectedCrc, qint64 expectedSize) {
    if (!QFileInfo(path).isFile()) return true;
    // The size first: it costs nothing, the CRC reads the whole file.
    return GetFileSizeOf(path) != expectedSize || GetFileCrc32(path) != expectedCrc;
}

bool CopyFileAndLog(const QString& source, const QString& target, bool overwrite) {
    WriteUpgradeLog(QStringLiteral("copy \"%1\" to \"%2\"").arg(source, target));
    // The log line is written before any check, so refused copies are logged too; copying a file
    // onto itself is refused before anything is touched.
    if (SameFile(source, target)) return false;
    if (Exists(target)) {
        if (!overwrite) return false;
        platform::SetReadOnly(target, false);
    }
    if (!platform::CopyRegularFile(source, target, overwrite)) {
        WriteUpgradeLog(QStringLiteral("copy \"%1\" to \"%2\" fail").arg(source, target));
        return false;
    }
    return true;
}

bool DelTree(const QString& folder) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (path.isEmpty() || path == QLatin1String("/")) return false;
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        return ::unlink(QFile::encodeName(path).constData()) == 0;
    }
    if (!info.isDir()) return false;
    return QDir(path).removeRecursively();
}

void ForceDir(const QString& folder) {
    if (!platform::MakeFolderPath(folder, platform::kInstalledFolderMode))
        throw Error(FormatText(LoadResString(kForceDirErrorId), {folder}));
}

QString GetGroupBaseFolder() {
    const QString configured = platform::SettingText(kGroupBaseFolder);
    // An empty setting falls back to the system drive folder; both get a trailing slash.
    return IncludeBackslash(configured.isEmpty()
                                ? platform::SystemDriveFolder() + QStringLiteral("/TavrelGroup")
                                : configured);
}

void ListFolderFiles(const QString& folder, QStringList& list, const QString& mask, bool recurse,
                     bool fullPaths) {
    const QString base = IncludeBackslash(folder);
    const QDir dir(base);
    const QStringList files = dir.entryList(
        {mask}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : files) list << (fullPaths ? base + name : name);
    if (!recurse) return;
    const QStringList folders = dir.entryList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot,
        QDir::Name);
    for (const QString& name : folders) {
        // Recursion repeats the same mask and options in every sub-folder, so the list gets files
        // depth-first in name order.
        ListFolderFiles(base + name, list, mask, recurse, fullPaths);
    }
}

}  // namespace portlex
