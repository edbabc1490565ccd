/*
 * Builds a file under a temporary name in the target's folder and later renames it onto the
 * target. The constructors open or duplicate the folder descriptor once, and Create makes the
 * temporary file there through CreateUniqueFileAt; a failure is kept in error_, which SetMode and
 * Commit then return. Callers write through fd(), may call SetMode, then Commit, which syncs,
 * closes and renames; the destructor unlinks the temporary file unless the commit succeeded.
 * ReplaceFileContent runs this sequence for one byte buffer.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include "platform/system_error_text.h"
#include "platform/write_all.h"

namespace portlex::platform {
namespace {

// The answers of file systems that lack a call or one of its flags (NFS, sshfs, FUSE).
bool IsRefusal(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

int CreateUniqueFileAt(int folderFd, QStringView prefix, QStringView suffix, mode_t mode,
                       QString& name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Only a name clash (EEXIST) earns another try; any other error ends the search at once, and
    // after 100 clashes the call fails with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = prefix.toString();
        for (int i = 0; i < 8; ++i)
            candidate += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        candidate += suffix;
        const int fd = ::openat(folderFd, QFile::encodeName(candidate).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

FileReplacement::FileReplacement(const QString& target, mode_t mode)
    : target_(QFile::encodeName(QFileInfo(target).fileName())) {
    folder_ = UniqueFd(::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid()) {
        error_ = errno;
        return;
    }
    Create(mode);
}

FileReplacement::FileReplacement(int folderFd, const QString& name, mode_t mode)
    : folder_(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0)), target_(QFile::encodeName(name)) {
    if (!folder_.valid()) {
        error_ = errno;
        return;
    }
    Create(mode);
}

void FileReplacement::Create(mode_t mode) {
    // An empty name or one holding '/' would put the temporary file or the rename outside the
    // opened folder.
    if (target_.isEmpty() || target_.contains('/')) {
        error_ = EINVAL;
        return;
    }
    QString temp;
    // For target "app.conf" the temporary name is ".app.conf." followed by eight random letters.
    fd_ = UniqueFd(CreateUniqueFileAt(folder_.get(),
                                      QStringLiteral(".") + QFile::decodeName(target_) + u'.',
                                      QString(), mode, temp));
    if (!fd_.valid()) {
        error_ = errno;
        return;
    }
    temp_ = QFile::encodeName(temp);
}

FileReplacement::~FileReplacement() {
    fd_.Close();
    if (!committed_ && !temp_.isEmpty()) ::unlinkat(folder_.get(), temp_.constData(), 0);
}

int FileReplacement::SetMode(mode_t mode) {
    if (error_ != 0) return error_;
    if (::fchmod(fd_.get(), mode) == 0) return 0;
    const int error = errno;
    // Errors other than a refusal or EPERM fail outright; those four instead lead to checking the
    // mode the file shows.
    if (!IsRefusal(error) && error != EPERM) return error;
    // The file is new and ours: EPERM too means the file system keeps no modes.
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return errno;
    // Passes only if the shown mode grants the group or others no read or write bit beyond `mode`:
    // with `mode` 0600, a shown 0644 leaves 0044 and is refused, while with `mode` 0644 it passes.
    if ((info.st_mode & 0066 & ~mode) == 0) return 0;
    refusal_ = QStringLiteral("fchmod: %1 (the file system would leave the file open to others)")
                   .arg(SystemErrorText(error));
    return error;
}

int FileReplacement::Commit(bool replace) {
    if (error_ != 0) return error_;
    int result = 0;
    // The content is forced to disk before the name can point at it, and a failed close also fails
    // the commit because written data may be lost.
    if (::fsync(fd_.get()) != 0) result = errno;
    if (!fd_.Close() && result == 0) result = errno;
    if (result == 0) {
        const bool renamed = ::renameat2(folder_.get(), temp_.constData(), folder_.get(),
                                         target_.constData(), replace ? 0 : RENAME_NOREPLACE) == 0;
        if (!renamed) result = errno;
        // The link fallback is taken only when a no-replace rename was refused by the file system.
        if (!renamed && !replace && IsRefusal(result)) result = LinkIntoPlace(result);
    }
    // Left false on failure, so the destructor removes the temporary file.
    committed_ = result == 0;
    return result;
}

int FileReplacement::LinkIntoPlace(int renameError) {
    // A new name for the file that exists only if nothing had the name: then the temporary
    // name goes.
    if (::linkat(folder_.get(), temp_.constData(), folder_.get(), target_.constData(), 0) != 0) {
        const int error = errno;
        // EEXIST is the ordinary answer for an existing target and sets no refusal text.
        if (error != EEXIST)
            refusal_ = QStringLiteral("renameat2 (RENAME_NOREPLACE): %1; link: %2")
                           .arg(SystemErrorText(renameError), SystemErrorText(error));
        return error;
    }
    ::unlinkat(folder_.get(), temp_.constData(), 0);
    return 0;
}

int ReplaceFileContent(const QString& path, QByteArrayView bytes, mode_t mode) {
    FileReplacement file(path, mode);
    // A failed creation surfaces here through error_, before anything is written.
    if (const int error = file.SetMode(mode); error != 0) return error;
    if (const int error = WriteAll(file.fd(), bytes); error != 0) return error;
    return file.Commit();
}

}  // namespace portlex::platform
