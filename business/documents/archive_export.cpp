#include "business/documents/archive_export.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include "foundation/error.h"
#include "foundation/folder_removal.h"
#include "foundation/unzip_folder.h"
#include "platform/file_replacement.h"
#include "platform/write_all.h"

namespace portlex {
namespace {

constexpr const char* kNewPrefix = ".portlex-export-new-";
constexpr const char* kOldPrefix = ".portlex-export-old-";
constexpr const char* kMark = "portlex-export";
constexpr const char* kTree = "tree";      // the unpacked archive
constexpr const char* kFetched = "files";  // the archive and what comes with it
constexpr const char* kMarkHead = "portlex export\n";
// How far a new folder got: its unpack runs (it goes when found), or it is whole and being
// put in place (an export cut short is finished from it).
constexpr const char* kUnpacking = "unpacking";
constexpr const char* kPlacing = "placing";

QByteArray Native(const QString& name) { return QFile::encodeName(name); }

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool Exists(int folder, const QString& name, struct stat& status) {
    return ::fstatat(folder, Native(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsRealFolder(int folder, const QString& name) {
    struct stat status;
    return Exists(folder, name, status) && S_ISDIR(status.st_mode);
}

QString LockName(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = QCryptographicHash::hash(
        Native(real.isEmpty() ? QFileInfo(folder).absoluteFilePath() : real),
        QCryptographicHash::Sha256);
    return QStringLiteral("export-") + QString::fromLatin1(key.toHex().left(32));
}

// Moves `fromName` of `from` to `toName` of `to`, never replacing what stands there. Where the
// file system refuses the rename flag (NFS, FUSE), the name is checked to be free and renamed
// plainly: the export holds its folder's lock, and a plain rename of a folder replaces at most
// an empty folder, so nothing of the user's is lost. 0 or the error number.
int RenameNoReplace(int from, const QString& fromName, int to, const QString& toName) {
    const QByteArray source = Native(fromName);
    const QByteArray target = Native(toName);
    if (::renameat2(from, source.constData(), to, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat status;
    if (::fstatat(to, target.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(from, source.constData(), to, target.constData()) == 0 ? 0 : errno;
}

QByteArray NewMark(const char* state, const QString& stem) {
    // The stem in hexadecimal: a name may hold any character, a line break included.
    return QByteArray(kMarkHead) + "new\n" + state + '\n' + Native(stem).toHex() + '\n';
}

QByteArray OldMark() { return QByteArray(kMarkHead) + "old\n"; }

void WriteMark(const SafeFolder& container, const QByteArray& mark, const QString& where) {
    platform::FileReplacement file(container.fd(), QLatin1String(kMark));
    int error = file.error();
    if (error == 0) error = platform::WriteAll(file.fd(), mark);
    if (error == 0) error = file.Commit();
    if (error != 0) {
        throw Error(
            QStringLiteral("导出用的文件夹“%1”无法写入标记（%2）").arg(where, ErrnoText(error)));
    }
}

// Removes a folder of the export's own; its mark goes last, so that one cut short is still
// known as the program's own.
void RemoveContainer(const SafeFolder& base, const QString& name, const QString& where) {
    QString error;
    const SafeFolder container = base.Descend({name}, false);
    const bool removed =
        (!container.valid() || (RemoveFolderTree(container.fd(), kTree, &error) &&
                                RemoveFolderTree(container.fd(), kFetched, &error))) &&
        RemoveFolderTree(base.fd(), Native(name), &error);
    if (!removed) {
        throw Error(QStringLiteral("导出用的文件夹“%1”无法删除（%2）").arg(where, error));
    }
}

// Whether everything in `tree` (but `skipped`) fits what stands in `target`: a folder of the
// archive meets a missing or real folder (never a link), a file meets no folder. Names the
// first that does not.
bool FitsTarget(const SafeFolder& tree, const SafeFolder& target, const QString& path,
                QString& clash, const QString& skipped = QString()) {
    const QStringList names =
        QDir(QStringLiteral("/proc/self/fd/%1").arg(tree.fd()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name == skipped) continue;
        struct stat mine;
        struct stat there;
        if (!Exists(tree.fd(), name, mine) || !Exists(target.fd(), name, there)) continue;
        const bool folder = S_ISDIR(mine.st_mode);
        if (folder != S_ISDIR(there.st_mode)) {
            clash = path + name;
            return false;
        }
        if (folder && !FitsTarget(tree.Descend({name}, false), target.Descend({name}, false),
                                  path + name + u'/', clash)) {
            return false;
        }
    }
    return true;
}

// Moves everything of `tree` into `target`: a file replaces the one there, a folder is moved
// whole when the target has none of that name, else its entries join the target's folder.
void Merge(const SafeFolder& tree, const SafeFolder& target, const QString& where) {
    const QStringList names =
        QDir(QStringLiteral("/proc/self/fd/%1").arg(tree.fd()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        struct stat mine;
        if (!Exists(tree.fd(), name, mine)) continue;
        int error = 0;
        if (S_ISDIR(mine.st_mode) && IsRealFolder(target.fd(), name)) {
            Merge(tree.Descend({name}, false), target.Descend({name}, false), where + u'/' + name);
            ::unlinkat(tree.fd(), Native(name).constData(), AT_REMOVEDIR);
            continue;
        }
        if (S_ISDIR(mine.st_mode)) {
            error = RenameNoReplace(tree.fd(), name, target.fd(), name);
        } else if (::renameat(tree.fd(), Native(name).constData(), target.fd(),
                              Native(name).constData()) != 0) {
            error = errno;
        }
        if (error != 0) {
            throw Error(QStringLiteral("“%1”无法放入导出文件夹（rename：%2）")
                            .arg(where + u'/' + name, ErrnoText(error)));
        }
    }
}

QString RandomName(const char* prefix) {
    return QLatin1String(prefix) +
           QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
}

bool IsContainerName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\.portlex-export-(new|old)-[0-9a-f]{16}$"));
    return pattern.match(name).hasMatch();
}

}  // namespace

ArchiveExport::ArchiveExport(const QString& exportFolder, const QString& stem)
    : folder_(QDir::cleanPath(exportFolder)), stem_(stem), lock_(LockName(folder_)) {
    if (!lock_.Acquire()) {
        throw Error(QStringLiteral("导出文件夹“%1”的锁无法取得（%2），导出已停止！")
                        .arg(folder_, lock_.error()));
    }
    base_ = SafeFolder::OpenBase(folder_, false);
    if (!base_.valid()) {
        throw Error(QStringLiteral("导出文件夹“%1”无法打开（%2）").arg(folder_, ErrnoText(errno)));
    }
}

void ArchiveExport::TidyUp() {
    const QStringList names = QDir(folder_).entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks |
                                                      QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!IsContainerName(name)) continue;
        const QString where = folder_ + u'/' + name;
        const SafeFolder container = base_.Descend({name}, false);
        if (!container.valid()) continue;
        const QByteArray mark = container.ReadSmallFile(QLatin1String(kMark));
        const QList<QByteArray> lines = mark.split('\n');
        if (!mark.startsWith(kMarkHead)) {
            // Ours only while it is being made: nothing in it but (the start of) its mark.
            const QStringList inside = QDir(where).entryList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
            if (inside.isEmpty() || (inside == QStringList(QLatin1String(kMark)) &&
                                     QByteArray(kMarkHead).startsWith(mark))) {
                RemoveContainer(base_, name, where);
            }
            continue;
        }
        const QString stem =
            lines.size() >= 5 ? QFile::decodeName(QByteArray::fromHex(lines[3])) : QString();
        const bool plainStem = !stem.isEmpty() && stem != QLatin1String(".") &&
                               stem != QLatin1String("..") && !stem.contains(u'/');
        if (name.startsWith(QLatin1String(kNewPrefix)) && lines.size() >= 5 && lines[1] == "new" &&
            lines[2] == kPlacing && plainStem) {
            Place(name, stem);
        } else {
            RemoveContainer(base_, name, where);
        }
    }
}

ArchiveExport::~ArchiveExport() {
    if (container_.isEmpty()) return;
    try {
        RemoveContainer(base_, container_, folder_ + u'/' + container_);
    } catch (const Error&) {
        // Left for the next export of the folder, which removes it or says why it cannot.
    }
}

QString ArchiveExport::Begin() {
    const QString name = RandomName(kNewPrefix);
    const QString where = folder_ + u'/' + name;
    if (::mkdirat(base_.fd(), Native(name).constData(), 0777) != 0) {
        throw Error(
            QStringLiteral("无法在导出文件夹中建立“%1”（mkdir：%2）").arg(where, ErrnoText(errno)));
    }
    container_ = name;
    const SafeFolder container = base_.Descend({name}, false);
    if (!container.valid() ||
        !container.WriteNewFile(QLatin1String(kMark), NewMark(kUnpacking, stem_)) ||
        ::mkdirat(container.fd(), kFetched, 0777) != 0) {
        throw Error(
            QStringLiteral("导出用的文件夹“%1”无法写入标记（%2）").arg(where, ErrnoText(errno)));
    }
    return where + u'/' + QLatin1String(kFetched);
}

void ArchiveExport::Unpack(const QString& archiveName) {
    const QString where = folder_ + u'/' + container_;
    const QString archive = where + u'/' + QLatin1String(kFetched) + u'/' + archiveName;
    const QString shown = folder_ + u'/' + archiveName;
    QString firstName;
    QString reason;
    if (!UnzipToFolder(archive, where + u'/' + QLatin1String(kTree), firstName,
                       UnzipOverwrite::Always, &reason)) {
        // What was fetched stays in the export folder, as a download's file does; the program's
        // record keeps the archive from counting as current.
        try {
            Merge(base_.Descend({container_, QLatin1String(kFetched)}, false), base_, folder_);
        } catch (const Error&) {
        }
        throw Error(
            QStringLiteral("The archive %1 could not be unpacked into %2.").arg(shown, folder_) +
            (reason.isEmpty() ? QString() : u' ' + reason));
    }
    const SafeFolder container = base_.Descend({container_}, false);
    const SafeFolder tree = container.Descend({QLatin1String(kTree)}, false);
    const SafeFolder fetched = container.Descend({QLatin1String(kFetched)}, false);
    QString clash;
    struct stat earlier;
    const bool earlierIsFolder = !Exists(base_.fd(), stem_, earlier) || S_ISDIR(earlier.st_mode);
    if (!tree.valid() || !fetched.valid() || !earlierIsFolder ||
        !FitsTarget(tree, base_, QString(), clash, stem_) ||
        !FitsTarget(fetched, base_, QString(), clash)) {
        throw Error(QStringLiteral("The archive %1 could not be unpacked into %2: “%3” is in the "
                                   "way.")
                        .arg(shown, folder_, earlierIsFolder ? clash : stem_));
    }
    WriteMark(container, NewMark(kPlacing, stem_), where);
    Place(container_, stem_);
    container_.clear();
}

// Puts the whole new folder `container` in place of the earlier export of `stem`: the earlier
// folder goes into a folder marked as being removed, the new one takes its name, the rest of
// the archive and then what was fetched with the archive (the archive last of all) join the
// export folder, and both folders go. Run again on what an export cut
// short left, it finishes the same way.
void ArchiveExport::Place(const QString& container, const QString& stem) {
    // Missing only once everything of it is in place and its removal was cut short.
    const SafeFolder fresh = base_.Descend({container, QLatin1String(kTree)}, false);
    const bool replacing = fresh.valid() && IsRealFolder(fresh.fd(), stem);
    QString old;
    SafeFolder aside;
    if (replacing && IsRealFolder(base_.fd(), stem)) {
        old = RandomName(kOldPrefix);
        const QString where = folder_ + u'/' + old;
        if (::mkdirat(base_.fd(), Native(old).constData(), 0777) != 0) {
            throw Error(QStringLiteral("无法在导出文件夹中建立“%1”（mkdir：%2）")
                            .arg(where, ErrnoText(errno)));
        }
        aside = base_.Descend({old}, false);
        if (!aside.valid() || !aside.WriteNewFile(QLatin1String(kMark), OldMark())) {
            const int error = errno;
            RemoveFolderTree(base_.fd(), Native(old));
            throw Error(QStringLiteral("导出用的文件夹“%1”无法写入标记（%2）")
                            .arg(where, ErrnoText(error)));
        }
        if (::renameat(base_.fd(), Native(stem).constData(), aside.fd(), kTree) != 0) {
            const int error = errno;
            RemoveFolderTree(base_.fd(), Native(old));
            throw Error(QStringLiteral("原有的文件夹“%1”无法移开（rename：%2），导出已停止，"
                                       "原有文件夹保持不变！")
                            .arg(folder_ + u'/' + stem, ErrnoText(error)));
        }
    }
    if (replacing) {
        const int error = RenameNoReplace(fresh.fd(), stem, base_.fd(), stem);
        if (error != 0) {
            // The earlier folder was in place a moment ago under this lock: it goes back.
            if (!old.isEmpty()) RenameNoReplace(aside.fd(), QLatin1String(kTree), base_.fd(), stem);
            throw Error(QStringLiteral("新导出的文件夹无法放到“%1”（rename：%2）")
                            .arg(folder_ + u'/' + stem, ErrnoText(error)));
        }
    }
    if (fresh.valid()) Merge(fresh, base_, folder_);
    const SafeFolder fetched = base_.Descend({container, QLatin1String(kFetched)}, false);
    if (fetched.valid()) Merge(fetched, base_, folder_);
    if (!old.isEmpty()) RemoveContainer(base_, old, folder_ + u'/' + old);
    RemoveContainer(base_, container, folder_ + u'/' + container);
}

}  // namespace portlex
