#include "platform/file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include "platform/write_all.h"

namespace portlex::platform {

int CreateUniqueFileAt(int folderFd, QStringView prefix, QStringView suffix, mode_t mode,
                       QString& name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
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
    if (target_.isEmpty() || target_.contains('/')) {
        error_ = EINVAL;
        return;
    }
    QString temp;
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

int FileReplacement::Commit(bool replace) {
    if (error_ != 0) return error_;
    int result = 0;
    if (::fsync(fd_.get()) != 0) result = errno;
    if (!fd_.Close() && result == 0) result = errno;
    if (result == 0) {
        const bool renamed = ::renameat2(folder_.get(), temp_.constData(), folder_.get(),
                                         target_.constData(), replace ? 0 : RENAME_NOREPLACE) == 0;
        if (!renamed) result = errno;
    }
    committed_ = result == 0;
    return result;
}

int ReplaceFileContent(const QString& path, QByteArrayView bytes, mode_t mode) {
    FileReplacement file(path, mode);
    if (file.error() != 0) return file.error();
    if (::fchmod(file.fd(), mode) != 0) return errno;
    if (const int error = WriteAll(file.fd(), bytes); error != 0) return error;
    return file.Commit();
}

}  // namespace portlex::platform
