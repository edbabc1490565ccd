#include "platform/file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "platform/write_all.h"

namespace portlex::platform {

FileReplacement::FileReplacement(const QString& target) : target_(QFile::encodeName(target)) {
    const QFileInfo info(target);
    temp_ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                              QStringLiteral(".XXXXXX"));
    fd_ = UniqueFd(::mkostemp(temp_.data(), O_CLOEXEC));
    if (!fd_.valid()) {
        error_ = errno;
        temp_.clear();
    }
}

FileReplacement::~FileReplacement() {
    fd_.Close();
    if (!committed_ && !temp_.isEmpty()) ::unlink(temp_.constData());
}

int FileReplacement::Commit(bool replace) {
    if (error_ != 0) return error_;
    int result = 0;
    if (::fsync(fd_.get()) != 0) result = errno;
    if (!fd_.Close() && result == 0) result = errno;
    if (result == 0) {
        const bool renamed = replace ? ::rename(temp_.constData(), target_.constData()) == 0
                                     : ::renameat2(AT_FDCWD, temp_.constData(), AT_FDCWD,
                                                   target_.constData(), RENAME_NOREPLACE) == 0;
        if (!renamed) result = errno;
    }
    committed_ = result == 0;
    return result;
}

int ReplaceFileContent(const QString& path, QByteArrayView bytes, mode_t mode) {
    FileReplacement file(path);
    if (file.error() != 0) return file.error();
    if (::fchmod(file.fd(), mode) != 0) return errno;
    if (const int error = WriteAll(file.fd(), bytes); error != 0) return error;
    return file.Commit();
}

}  // namespace portlex::platform
