#include "foundation/unzip_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

#include "foundation/safe_extract.h"
#include "foundation/zip_archive.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace portlex {
namespace {

struct PlannedEntry {
    zip_uint64_t index = 0;
    QStringList parts;  // below the target folder, without "." parts
    bool folder = false;
    bool executable = false;
    time_t modified = 0;
};

QString Joined(const QStringList& parts, qsizetype count) {
    return parts.first(count).join(QLatin1Char('/'));
}

bool PlanEntries(zip_t* zip, std::vector<PlannedEntry>& plan) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0) return false;
    qint64 budget = platform::SettingBytes(kMaxUnzipFolderBytes);
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        QString name;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (!zip_detail::EntryName(zip, index, name) || zip_stat_index(zip, index, 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE)) {
            return false;
        }
        // Archives made on Windows separate folders with "\".
        std::optional<QStringList> parts = SafeRelativeParts(name);
        if (!parts) return false;
        // A part the file system cannot take would fail half way through the moves.
        for (const QString& part : *parts)
            if (QFile::encodeName(part).size() > NAME_MAX) return false;
        PlannedEntry entry;
        entry.index = index;
        entry.parts = std::move(*parts);
        entry.folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        entry.modified = (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : 0;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
            return false;
        if (system == ZIP_OPSYS_UNIX) {
            const mode_t mode = attributes >> 16;
            if (S_ISLNK(mode)) return false;
            entry.executable = (mode & 0111) != 0;
        }
        if (entry.folder && stat.size != 0) return false;
        if (stat.size > static_cast<zip_uint64_t>(budget)) return false;
        budget -= static_cast<qint64>(stat.size);
        plan.push_back(std::move(entry));
    }
    // A file may not stand where another entry needs a folder.
    QHash<QString, bool> kinds;  // path -> is a folder
    for (const PlannedEntry& entry : plan) {
        for (qsizetype depth = 1; depth <= entry.parts.size(); ++depth) {
            const bool folder = depth < entry.parts.size() || entry.folder;
            const QString path = Joined(entry.parts, depth);
            const auto known = kinds.constFind(path);
            if (known != kinds.constEnd() && *known != folder) return false;
            kinds.insert(path, folder);
        }
    }
    return true;
}

// Whether every entry fits what already stands in the target: each folder on the way missing
// or a real folder (never a link), and no folder where a file goes.
bool FitsExistingTarget(const QString& target, const std::vector<PlannedEntry>& plan) {
    struct stat status;
    if (::stat(QFile::encodeName(target).constData(), &status) != 0)
        return errno == ENOENT;  // nothing there yet to meet
    if (!S_ISDIR(status.st_mode)) return false;
    const SafeFolder base = SafeFolder::OpenBase(target, false);
    if (!base.valid()) return false;
    for (const PlannedEntry& entry : plan) {
        const qsizetype folders = entry.folder ? entry.parts.size() : entry.parts.size() - 1;
        SafeFolder folder = base.Descend({}, false);
        qsizetype depth = 0;
        for (; depth < folders; ++depth) {
            const QString& part = entry.parts[depth];
            if (!folder.Stat(part, status)) {
                if (errno != ENOENT) return false;
                break;  // missing from here on: fine
            }
            if (!S_ISDIR(status.st_mode)) return false;
            folder = folder.Descend({part}, false);
            if (!folder.valid()) return false;
        }
        if (depth == folders && !entry.folder && folder.HasFolder(entry.parts.last())) return false;
    }
    return true;
}

// Unpacks the entry into the new file `name` of `folder`, with the entry's time and execute
// permission.
bool ExtractEntry(zip_t* zip, const PlannedEntry& entry, const SafeFolder& folder,
                  const QString& name, qint64& budget) {
    platform::UniqueFd fd(::openat(folder.fd(), QFile::encodeName(name).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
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

bool ShouldReplace(const SafeFolder& folder, const QString& name, const PlannedEntry& entry,
                   UnzipOverwrite mode) {
    struct stat existing;
    if (!folder.Stat(name, existing)) return true;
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

// What the moves into the target change, so that a failure half way can put the target back
// as it was: the folders made (removed again) and the files placed, each with the file it
// replaced kept aside in the staging folder (moved back).
class TargetChanges {
  public:
    TargetChanges(const SafeFolder& base, const SafeFolder& stage) : base_(base), stage_(stage) {}

    // The folder below the target reached by `parts`, each part made when missing.
    SafeFolder MakeFolders(const QStringList& parts) {
        SafeFolder folder = base_.Descend({}, false);
        for (qsizetype depth = 0; depth < parts.size() && folder.valid(); ++depth) {
            const QString& part = parts[depth];
            struct stat status;
            if (!folder.Stat(part, status)) {
                if (errno != ENOENT ||
                    ::mkdirat(folder.fd(), QFile::encodeName(part).constData(), 0777) != 0) {
                    return {};
                }
                made_.push_back(parts.first(depth + 1));
            }
            folder = folder.Descend({part}, false);
        }
        return folder;
    }

    // Moves the staged file `staged` over `name` in `folder` (reached by `parts`).
    bool Place(const QStringList& parts, const SafeFolder& folder, const QString& name,
               const QString& staged) {
        struct stat status;
        QString aside;
        if (folder.Stat(name, status)) {
            if (S_ISDIR(status.st_mode)) return false;
            aside = QStringLiteral("replaced-") + staged;
            if (!MoveFile(folder, name, stage_, aside)) return false;
        }
        if (!MoveFile(stage_, staged, folder, name)) {
            if (!aside.isEmpty()) Restore(folder, name, aside);
            return false;
        }
        placed_.push_back({parts, name, aside});
        return true;
    }

    // Puts the target back as it was, the last change first. False when a replaced file could
    // not be moved back: it is then still in the staging folder, which must be kept.
    bool Undo() {
        for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
            const SafeFolder folder = base_.Descend(it->folder, false);
            folder.RemoveFile(it->name);
            if (!it->aside.isEmpty()) Restore(folder, it->name, it->aside);
        }
        placed_.clear();
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            const SafeFolder parent = base_.Descend(it->first(it->size() - 1), false);
            if (parent.valid()) {
                ::unlinkat(parent.fd(), QFile::encodeName(it->last()).constData(), AT_REMOVEDIR);
            }
        }
        made_.clear();
        return restored_;
    }

  private:
    struct Placed {
        QStringList folder;
        QString name;
        QString aside;  // where the replaced file waits in the staging folder; empty: none
    };

    void Restore(const SafeFolder& folder, const QString& name, const QString& aside) {
        restored_ = MoveFile(stage_, aside, folder, name) && restored_;
    }

    const SafeFolder& base_;
    const SafeFolder& stage_;
    std::vector<QStringList> made_;
    std::vector<Placed> placed_;
    bool restored_ = true;
};

}  // namespace

bool UnzipToFolder(const QString& zipPath, const QString& targetFolder, QString& firstName,
                   UnzipOverwrite mode) {
    firstName.clear();
    const zip_detail::ZipHandle zip = zip_detail::OpenZipFile(zipPath);
    if (!zip) return false;
    std::vector<PlannedEntry> plan;
    if (!PlanEntries(zip.get(), plan)) return false;

    const QString target = QDir::cleanPath(targetFolder);
    if (target.isEmpty() || !FitsExistingTarget(target, plan)) return false;
    const SafeFolder base = SafeFolder::OpenBase(target, true);
    if (!base.valid()) return false;

    // Every file is unpacked and checked before any of them replaces something.
    QTemporaryDir staging(target + QStringLiteral("/.unzip-XXXXXX"));
    const SafeFolder stage =
        staging.isValid() ? SafeFolder::OpenBase(staging.path(), false) : SafeFolder();
    if (!stage.valid()) return false;
    qint64 budget = platform::SettingBytes(kMaxUnzipFolderBytes);
    for (const PlannedEntry& entry : plan) {
        if (!entry.folder &&
            !ExtractEntry(zip.get(), entry, stage, QString::number(entry.index), budget)) {
            return false;
        }
    }

    // All or nothing: a folder that cannot be made or a file that cannot be moved half way
    // undoes every change before it.
    TargetChanges changes(base, stage);
    for (const PlannedEntry& entry : plan) {
        const QStringList folderParts =
            entry.folder ? entry.parts : entry.parts.first(entry.parts.size() - 1);
        const SafeFolder folder = changes.MakeFolders(folderParts);
        bool ok = folder.valid() && (entry.folder || !folder.HasFolder(entry.parts.last()));
        if (ok && !entry.folder && ShouldReplace(folder, entry.parts.last(), entry, mode)) {
            ok = changes.Place(folderParts, folder, entry.parts.last(),
                               QString::number(entry.index));
        }
        if (!ok) {
            if (!changes.Undo()) staging.setAutoRemove(false);
            return false;
        }
    }
    if (!plan.empty()) zip_detail::EntryName(zip.get(), 0, firstName);
    return true;
}

bool UnzipFileTo(const QString& zipPath, const QString& targetFolder, UnzipOverwrite mode) {
    QString firstName;
    return UnzipToFolder(zipPath, targetFolder, firstName, mode);
}

}  // namespace portlex
