/*
 * Decides whether an export's archive is still the one its last export unpacked. It does this by
 * comparing a small file in the program's data folder with a fresh identity of the archive. The
 * record's name comes from a SHA-256 of the archive's resolved path, so every spelling of that
 * path leads to one record. Forget is meant to run before an export changes anything and Keep
 * after the export is in place; between the two, Current is false.
 */
#include "business/documents/export_record.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "foundation/error.h"
#include "platform/file_replacement.h"
#include "platform/user_folders.h"

namespace portlex {
namespace {

// The archive's path with its folder's links resolved, so that every way of naming it finds
// the same record.
QString RealArchivePath(const QString& archivePath) {
    // Only the folder is resolved; a link at the file's own name stays as it is. When the folder
    // does not exist, canonicalFilePath is empty and the plain absolute path is used instead.
    const QFileInfo info(archivePath);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

ExportRecord::ExportRecord(const QString& archivePath) : archive_(archivePath) {
    // The first 32 hex digits (128 bits) of the hash name the record, so the name has a fixed
    // length whatever the archive's path.
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(RealArchivePath(archivePath)),
                                                    QCryptographicHash::Sha256);
    record_ = platform::DataFolder() + QStringLiteral("/exports/") +
              QString::fromLatin1(key.toHex().left(32));
}

QByteArray ExportRecord::Identity(const QString& fileTime) const {
    // An archive that is missing or is not a regular file has no identity. An empty identity never
    // counts as current and is never written.
    struct stat status;
    if (::stat(QFile::encodeName(archive_).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // Size and modification time down to the nanosecond are included, so any rewrite of the
    // archive between Keep and Current changes the identity.
    return "portlex export\n" + fileTime.toUtf8() + '\n' + QByteArray::number(status.st_size) +
           '\n' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(status.st_mtim.tv_nsec)) + '\n' +
           QFile::encodeName(RealArchivePath(archive_)) + '\n';
}

bool ExportRecord::Current(const QString& fileTime) const {
    if (fileTime.isEmpty()) return false;
    const QByteArray identity = Identity(fileTime);
    QFile file(record_);
    return !identity.isEmpty() && file.open(QIODevice::ReadOnly) && file.readAll() == identity;
}

void ExportRecord::Forget() const {
    // A record that is already gone is not an error.
    if (::unlink(QFile::encodeName(record_).constData()) != 0 && errno != ENOENT) {
        throw Error(QStringLiteral("导出记录“%1”无法删除（unlink：%2），导出已停止！")
                        .arg(record_, ErrnoText(errno)));
    }
}

void ExportRecord::Keep(const QString& fileTime) const {
    const QByteArray identity = Identity(fileTime);
    // Each failure becomes an errno code for one message: ENOENT when the archive has no identity,
    // errno (or EIO when errno is zero) when the folder cannot be made, else the nonzero result of
    // ReplaceFileContent. The record is written with mode 0600.
    int error = identity.isEmpty() ? ENOENT : 0;
    if (error == 0 && !QDir().mkpath(QFileInfo(record_).path())) error = errno != 0 ? errno : EIO;
    if (error == 0) error = platform::ReplaceFileContent(record_, identity, 0600);
    if (error != 0) {
        throw Error(QStringLiteral("导出已完成，但导出记录“%1”无法写入（%2）")
                        .arg(record_, ErrnoText(error)));
    }
}

}  // namespace portlex
