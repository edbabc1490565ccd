/*
 * Keeps an earlier export folder recoverable while a new archive is unpacked over it, and marks
 * the archive as not yet unpacked. PreviousExport renames the folder to a fixed hidden name beside
 * it. It then either renames it back (Restore, or RestoreInterrupted in a later run) or deletes it
 * (Discard). PendingUnpack sets the archive's modification time to the epoch until Done puts the
 * saved time back.
 */
#include "business/documents/previous_export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/error.h"
#include "foundation/shell_open.h"

namespace portlex {
namespace {

QString AsideName(const QString& folder) {
    // Hashing only the folder's last name keeps the aside name short: ".portlex-previous-" plus 16
    // hex digits, the same on every run for that folder.
    const QByteArray hash = QCryptographicHash::hash(
        QFile::encodeName(QFileInfo(folder).fileName()), QCryptographicHash::Sha256);
    return QStringLiteral(".portlex-previous-") + QString::fromLatin1(hash.toHex().left(16));
}

bool IsRealFolder(const QString& path) {
    struct stat status;
    // lstat does not follow links, so a link to a folder counts as no folder here.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Renames without replacing anything that stands at `to`.
bool Rename(const QString& from, const QString& to) {
    // With RENAME_NOREPLACE the call fails when `to` exists, so a folder already set aside is
    // never overwritten by another.
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

PreviousExport::PreviousExport(const QString& folder)
    : folder_(folder), aside_(QFileInfo(folder).path() + u'/' + AsideName(folder)) {}

bool PreviousExport::Interrupted() const { return IsRealFolder(aside_); }

void PreviousExport::RestoreInterrupted() const {
    if (!Interrupted()) return;
    // The unpack's leftovers go first, because the rename back fails while a folder still stands
    // at folder_.
    ShellDeleteFolder(folder_, false);
    if (!Rename(aside_, folder_)) {
        throw Error(QStringLiteral("上次未完成的导出留下的文件夹“%1”无法恢复为“%2”（%3），"
                                   "导出已停止！")
                        .arg(aside_, folder_, ErrnoText()));
    }
}

void PreviousExport::SetAside() {
    if (!IsRealFolder(folder_)) return;
    if (!Rename(folder_, aside_)) {
        throw Error(QStringLiteral("原有的文件夹“%1”无法暂时移开（%2），导出已停止，"
                                   "原有文件夹保持不变！")
                        .arg(folder_, ErrnoText()));
    }
    // Only a folder this object moved itself is later restored or discarded.
    setAside_ = true;
}

void PreviousExport::Restore() const {
    if (!setAside_) return;
    ShellDeleteFolder(folder_, false);
    // A failed rename is left as it is: the folder stays aside, and Interrupted finds it in the
    // next export.
    Rename(aside_, folder_);
}

void PreviousExport::Discard() const {
    if (setAside_) ShellDeleteFolder(aside_, false);
}

PendingUnpack::PendingUnpack(const QString& archive) : archive_(QFile::encodeName(archive)) {
    struct stat status;
    // UTIME_OMIT keeps the access time, and the modification time becomes 0 seconds and 0
    // nanoseconds. The stat before it saves the time that Done restores.
    const timespec epoch[2] = {{0, UTIME_OMIT}, {0, 0}};
    if (::stat(archive_.constData(), &status) != 0 ||
        ::utimensat(AT_FDCWD, archive_.constData(), epoch, 0) != 0) {
        throw Error(
            QStringLiteral("文件“%1”无法修改时间（%2），导出已停止！").arg(archive, ErrnoText()));
    }
    modified_ = status.st_mtim;
}

void PendingUnpack::Done() const {
    // A failure here is not reported; the archive then keeps the epoch time and the next export
    // unpacks it again.
    const timespec times[2] = {{0, UTIME_OMIT}, modified_};
    ::utimensat(AT_FDCWD, archive_.constData(), times, 0);
}

}  // namespace portlex
