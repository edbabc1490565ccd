#include "foundation/unzip_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

#include "foundation/zip_archive.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace portlex {
namespace {

struct PlannedEntry {
    zip_uint64_t index = 0;
    QString path;  // relative to the target folder, "/"-separated, without "." parts
    bool folder = false;
    bool executable = false;
    time_t modified = 0;
};

// The entry's path below the target folder, or an empty text when it would not stay there.
QString SafeRelativePath(const QString& name) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')) ||
        drive.match(name).hasMatch()) {
        return {};
    }
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) return {};
        if (part != QLatin1String(".")) parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

bool PlanEntries(zip_t* zip, std::vector<PlannedEntry>& plan) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0) return false;
    qint64 budget = zip_detail::SettingBytes(kMaxUnzipFolderBytes);
    QSet<QString> files;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        QString name;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (!zip_detail::EntryName(zip, index, name) || zip_stat_index(zip, index, 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE)) {
            return false;
        }
        PlannedEntry entry;
        entry.index = index;
        entry.path = SafeRelativePath(name);
        entry.folder = name.endsWith(QLatin1Char('/'));
        entry.modified = (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : 0;
        if (entry.path.isEmpty()) return false;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
            return false;
        if (system == ZIP_OPSYS_UNIX) {
            const mode_t mode = attributes >> 16;
            if (S_ISLNK(mode)) return false;
            entry.executable = (mode & 0111) != 0;
        }
        if (stat.size > static_cast<zip_uint64_t>(budget)) return false;
        budget -= static_cast<qint64>(stat.size);
        if (!entry.folder) files.insert(entry.path);
        plan.push_back(entry);
    }
    // A file may not stand where another entry needs a folder.
    for (const PlannedEntry& entry : plan) {
        for (qsizetype slash = entry.path.indexOf(QLatin1Char('/')); slash >= 0;
             slash = entry.path.indexOf(QLatin1Char('/'), slash + 1)) {
            if (files.contains(entry.path.left(slash))) return false;
        }
        if (entry.folder && files.contains(entry.path)) return false;
    }
    return true;
}

// Unpacks the entry into a new file `path`, with the entry's time and execute permission.
bool ExtractEntry(zip_t* zip, const PlannedEntry& entry, const QString& path, qint64& budget) {
    platform::UniqueFd fd(::open(QFile::encodeName(path).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                 entry.executable ? 0777 : 0666));
    if (!fd.valid()) return false;
    bool ok = zip_detail::ReadEntry(zip, entry.index, budget, [&fd](QByteArrayView piece) {
        return platform::WriteAll(fd.get(), piece) == 0;
    });
    if (ok && entry.modified != 0) {
        const timespec times[2] = {{entry.modified, 0}, {entry.modified, 0}};
        ok = ::futimens(fd.get(), times) == 0;
    }
    return fd.Close() && ok;
}

bool ShouldReplace(const QString& target, const PlannedEntry& entry, UnzipOverwrite mode) {
    struct stat existing;
    if (::lstat(QFile::encodeName(target).constData(), &existing) != 0) return true;
    switch (mode) {
        case UnzipOverwrite::Always:
            return true;
        case UnzipOverwrite::IfNewer:
            return entry.modified > existing.st_mtime;
        case UnzipOverwrite::IfOlder:
            return entry.modified < existing.st_mtime;
        case UnzipOverwrite::Prompt:
        case UnzipOverwrite::Never:
            break;
    }
    return false;
}

bool IsFolder(const QString& path) {
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool UnzipToFolder(const QString& zipPath, const QString& targetFolder, QString& firstName,
                   UnzipOverwrite mode) {
    firstName.clear();
    const zip_detail::ZipHandle zip = zip_detail::OpenZipFile(zipPath);
    if (!zip) return false;
    std::vector<PlannedEntry> plan;
    if (!PlanEntries(zip.get(), plan)) return false;

    const QString target = QDir::cleanPath(targetFolder);
    if (target.isEmpty() || !QDir().mkpath(target)) return false;

    // Every file is unpacked and checked before any of them replaces something.
    QTemporaryDir staging(target + QStringLiteral("/.unzip-XXXXXX"));
    if (!staging.isValid()) return false;
    qint64 budget = zip_detail::SettingBytes(kMaxUnzipFolderBytes);
    for (const PlannedEntry& entry : plan) {
        if (entry.folder) continue;
        if (!ExtractEntry(zip.get(), entry, staging.filePath(QString::number(entry.index)),
                          budget)) {
            return false;
        }
    }

    for (const PlannedEntry& entry : plan) {
        const QString destination = target + QLatin1Char('/') + entry.path;
        if (entry.folder) {
            if (!QDir().mkpath(destination)) return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(destination).path()) || IsFolder(destination)) return false;
        if (!ShouldReplace(destination, entry, mode)) continue;
        const QByteArray from = QFile::encodeName(staging.filePath(QString::number(entry.index)));
        if (::rename(from.constData(), QFile::encodeName(destination).constData()) != 0)
            return false;
    }
    if (!plan.empty()) zip_detail::EntryName(zip.get(), 0, firstName);
    return true;
}

bool UnzipFileTo(const QString& zipPath, const QString& targetFolder, UnzipOverwrite mode) {
    QString firstName;
    return UnzipToFolder(zipPath, targetFolder, firstName, mode);
}

}  // namespace portlex
