#include "foundation/unzip_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/folder_removal.h"
#include "foundation/safe_extract.h"
#include "foundation/zip_archive.h"
#include "platform/process_identity.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace portlex {
namespace {

// The staging folder of an unpack in its target: exactly this prefix and six letters or digits,
// holding a mark file that names the unpack's process. A file the unpack replaces waits in it
// under the replaced prefix, beside a note of where it came from (the suffix).
constexpr const char* kStagingPrefix = ".unzip-";
constexpr const char* kStagingMark = "portlex-unzip";
constexpr const char* kStagingMarkHead = "portlex unzip\n";
constexpr const char* kReplacedPrefix = "replaced-";
constexpr const char* kReplacedPathSuffix = ".path";

QByteArray Native(const QString& name) { return QFile::encodeName(name); }

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

struct PlannedEntry {
    zip_uint64_t index = 0;
    QStringList parts;  // below the target folder, without "." parts
    bool folder = false;
    bool executable = false;
    time_t modified = 0;
};

// The folders an entry needs below the target.
qsizetype FolderDepth(const PlannedEntry& entry) {
    return entry.folder ? entry.parts.size() : entry.parts.size() - 1;
}

// Whether no entry puts a file where another needs a folder. The paths are kept as a tree,
// each part once below its parent's node, so the check takes memory in proportion to the
// names, however deep.
bool KindsAgree(const std::vector<PlannedEntry>& plan) {
    struct Node {
        qsizetype id = 0;
        bool folder = false;
    };
    QHash<std::pair<qsizetype, QString>, Node> nodes;  // (parent node, part) -> node
    for (const PlannedEntry& entry : plan) {
        qsizetype parent = 0;  // the target itself
        for (qsizetype depth = 0; depth < entry.parts.size(); ++depth) {
            const bool folder = depth + 1 < entry.parts.size() || entry.folder;
            const std::pair<qsizetype, QString> key{parent, entry.parts[depth]};
            auto known = nodes.find(key);
            if (known == nodes.end()) {
                known = nodes.insert(key, Node{nodes.size() + 1, folder});
            } else if (known->folder != folder) {
                return false;
            }
            parent = known->id;
        }
    }
    return true;
}

bool PlanEntries(zip_t* zip, std::vector<PlannedEntry>& plan, QString* error) {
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
        if (FolderDepth(entry) > kMaxUnzipFolderDepth) {
            if (error != nullptr) {
                *error = QStringLiteral("压缩包中的“%1”位于 %2 层文件夹下，超过允许的 %3 层")
                             .arg(name.size() > 64 ? name.left(64) + QStringLiteral("…") : name)
                             .arg(FolderDepth(entry))
                             .arg(kMaxUnzipFolderDepth);
            }
            return false;
        }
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
    return KindsAgree(plan);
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
        const qsizetype folders = FolderDepth(entry);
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

    // The folder of `entry` below the target, each folder on the way made when missing.
    SafeFolder MakeFolders(const PlannedEntry& entry) {
        SafeFolder folder = base_.Descend({}, false);
        for (qsizetype depth = 0; depth < FolderDepth(entry) && folder.valid(); ++depth) {
            const QString& part = entry.parts[depth];
            struct stat status;
            if (!folder.Stat(part, status)) {
                if (errno != ENOENT ||
                    ::mkdirat(folder.fd(), QFile::encodeName(part).constData(), 0777) != 0) {
                    return {};
                }
                made_.push_back({&entry.parts, depth});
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
            aside = QLatin1String(kReplacedPrefix) + staged;
            // Where it came from, so that it can be put back even by another process.
            const QStringList whole = QStringList(parts) << name;
            if (!stage_.WriteNewFile(aside + QLatin1String(kReplacedPathSuffix),
                                     whole.join(u'/').toUtf8()) ||
                !MoveFile(folder, name, stage_, aside)) {
                return false;
            }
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
            const SafeFolder parent = base_.Descend(it->parts->first(it->depth), false);
            if (parent.valid()) {
                ::unlinkat(parent.fd(), QFile::encodeName(it->parts->at(it->depth)).constData(),
                           AT_REMOVEDIR);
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
        const bool back = MoveFile(stage_, aside, folder, name);
        if (back) stage_.RemoveFile(aside + QLatin1String(kReplacedPathSuffix));
        restored_ = back && restored_;
    }

    // A folder made: part `depth` of an entry's parts (which outlive the changes), so each
    // costs the same however deep it lies.
    struct Made {
        const QStringList* parts;
        qsizetype depth;
    };

    const SafeFolder& base_;
    const SafeFolder& stage_;
    std::vector<Made> made_;
    std::vector<Placed> placed_;
    bool restored_ = true;
};

bool IsStagingName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^\\.unzip-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// Puts the files an unpack cut short had replaced back where they came from. False when one
// cannot be put back.
bool PutBackReplaced(const SafeFolder& base, const SafeFolder& stale, const QStringList& inside) {
    bool all = true;
    for (const QString& file : inside) {
        if (!file.startsWith(QLatin1String(kReplacedPrefix)) ||
            file.endsWith(QLatin1String(kReplacedPathSuffix))) {
            continue;
        }
        const QByteArray from = stale.ReadSmallFile(file + QLatin1String(kReplacedPathSuffix));
        const std::optional<SafeEntryPath> path = SafeRelativeFile(QString::fromUtf8(from));
        const SafeFolder folder = path ? base.Descend(path->folder, false) : SafeFolder();
        if (!folder.valid() || !MoveFile(stale, file, folder, path->name)) {
            all = false;
            continue;
        }
        stale.RemoveFile(file + QLatin1String(kReplacedPathSuffix));
    }
    return all;
}

// A staging folder is this program's own when its name is exactly the staging pattern and its
// mark names an unpack's process. One whose process no longer runs (on this system: another
// machine's unpack is never judged) was cut short: the user's files it replaced go back, and it
// goes with what it staged. A folder on the way to being made (empty, or holding only the start
// of its mark) goes too. Anything else is left alone. False (with `error`) when a replaced file
// cannot be put back: its staging folder then stays.
bool RemoveAbandonedStaging(const QString& target, QString* error) {
    const SafeFolder base = SafeFolder::OpenBase(target, false);
    if (!base.valid()) return true;
    const QStringList names =
        QDir(target).entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    bool ok = true;
    for (const QString& name : names) {
        if (!IsStagingName(name)) continue;
        const SafeFolder stale = base.Descend({name}, false);
        if (!stale.valid()) continue;
        const QStringList inside =
            QDir(target + u'/' + name)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const QByteArray mark = stale.ReadSmallFile(QLatin1String(kStagingMark));
        const QByteArray head(kStagingMarkHead);
        bool abandoned = false;
        if (mark.startsWith(head)) {
            abandoned = platform::ProcessIdentityEnded(mark.mid(head.size()));
        } else {
            // Being made: nothing in it but (the start of) its mark.
            abandoned = inside.isEmpty() || (inside == QStringList(QLatin1String(kStagingMark)) &&
                                             head.startsWith(mark));
        }
        if (!abandoned) continue;
        if (!PutBackReplaced(base, stale, inside)) {
            ok = false;
            if (error != nullptr) {
                *error = QStringLiteral("上次未完成的解压替换下的文件无法放回原处，仍保留在“%1”中")
                             .arg(target + u'/' + name);
            }
            continue;
        }
        RemoveFolderTree(base.fd(), Native(name));
    }
    return ok;
}

// On a file system that does not tell letter cases apart, two entries whose paths differ only
// in case would land on one file. `probe` is a folder on the target's file system holding the
// file `name` (with lower-case letters).
bool CaseCollision(const std::vector<PlannedEntry>& plan, const SafeFolder& probe,
                   const QString& name, QString* error) {
    struct stat status;
    if (!probe.Stat(name.toUpper(), status)) return false;  // cases differ there
    QHash<QString, QString> seen;                           // folded path -> entry's path
    for (const PlannedEntry& entry : plan) {
        const QString path = entry.parts.join(u'/');
        const QString folded = path.toCaseFolded();
        const auto known = seen.constFind(folded);
        if (known == seen.constEnd()) {
            seen.insert(folded, path);
        } else if (*known != path) {
            if (error != nullptr) {
                *error = QStringLiteral(
                             "压缩包中的“%1”与“%2”只差字母大小写，而目标文件夹所在的"
                             "文件系统不分大小写")
                             .arg(*known, path);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

bool UnzipToFolder(const QString& zipPath, const QString& targetFolder, QString& firstName,
                   UnzipOverwrite mode, QString* error) {
    firstName.clear();
    if (error != nullptr) error->clear();
    const QString target = QDir::cleanPath(targetFolder);
    if (!target.isEmpty() && !RemoveAbandonedStaging(target, error)) return false;
    const zip_detail::ZipHandle zip = zip_detail::OpenZipFile(zipPath);
    if (!zip) return false;
    std::vector<PlannedEntry> plan;
    if (!PlanEntries(zip.get(), plan, error)) return false;

    if (target.isEmpty() || !FitsExistingTarget(target, plan)) return false;
    const SafeFolder base = SafeFolder::OpenBase(target, true);
    if (!base.valid()) return false;

    // Every file is unpacked and checked before any of them replaces something.
    QTemporaryDir staging(target + u'/' + QLatin1String(kStagingPrefix) + QStringLiteral("XXXXXX"));
    const SafeFolder stage =
        staging.isValid() ? SafeFolder::OpenBase(staging.path(), false) : SafeFolder();
    if (!stage.valid() ||
        !stage.WriteNewFile(QLatin1String(kStagingMark),
                            kStagingMarkHead + platform::ThisProcessIdentity() + '\n')) {
        if (error != nullptr) {
            *error = QStringLiteral("无法在“%1”中建立暂存文件夹（%2）")
                         .arg(target, staging.isValid() ? ErrnoText() : staging.errorString());
        }
        return false;
    }
    if (CaseCollision(plan, stage, QLatin1String(kStagingMark), error)) return false;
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
        const SafeFolder folder = changes.MakeFolders(entry);
        bool ok = folder.valid() && (entry.folder || !folder.HasFolder(entry.parts.last()));
        if (ok && !entry.folder && ShouldReplace(folder, entry.parts.last(), entry, mode)) {
            ok = changes.Place(entry.parts.first(FolderDepth(entry)), folder, entry.parts.last(),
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
