/*
 * Takes the job file only after checking where it lies and what it is, then reads it whole and
 * deletes it. The folder check compares canonical paths, while every later check uses the opened
 * descriptor, so the file checked is the one read. Each refusal returns ok false and a reason
 * before anything is read or deleted.
 */
#include "updater/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include "foundation/folder_helpers.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace portlex::updater {
namespace {

// A file list of the main program is a few kilobytes; anything far larger is no job.
constexpr qint64 kMaxJobSize = 4 * 1024 * 1024;

JobFileRead Refuse(const QString& reason) {
    JobFileRead result;
    result.refusal = reason;
    return result;
}

// The canonical folder of the path, resolving links of the folders on the way.
QString CanonicalFolder(const QString& path) {
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

}  // namespace

JobFileRead TakeJobFile(const QString& path) {
    const QString jobFolder = QFileInfo(GetTempFolder()).canonicalFilePath();
    // Comparing the file's own folder, rather than a prefix, admits only files lying directly in
    // the temporary folder; a temporary folder that cannot be resolved refuses every file.
    if (jobFolder.isEmpty() || CanonicalFolder(path) != jobFolder)
        return Refuse(QStringLiteral("任务文件不在%1中").arg(GetTempFolder()));

    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link as the last part of the path; O_NONBLOCK keeps a FIFO
    // from blocking the open before it is rejected as no regular file.
    const platform::UniqueFd file(
        ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return Refuse(platform::SystemErrorText(errno));
    const int fd = file.get();

    struct stat status {};
    if (::fstat(fd, &status) != 0) return Refuse(platform::SystemErrorText(errno));
    if (!S_ISREG(status.st_mode)) return Refuse(QStringLiteral("任务文件不是普通文件"));
    // Ownership is compared with the effective user id.
    if (status.st_uid != ::geteuid()) return Refuse(QStringLiteral("任务文件不属于当前用户"));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Refuse(QStringLiteral("任务文件可被其他用户修改"));
    if (status.st_size > kMaxJobSize) return Refuse(QStringLiteral("任务文件过大"));

    JobFileRead result;
    result.content.resize(status.st_size);
    qint64 done = 0;
    // Reads until st_size bytes or end of file; an interrupted read is retried, and a file that
    // shrank ends the loop early.
    while (done < status.st_size) {
        const ssize_t got = ::read(fd, result.content.data() + done, status.st_size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Refuse(platform::SystemErrorText(errno));
        if (got == 0) break;
        done += got;
    }
    // Keeps only the bytes actually read.
    result.content.truncate(done);
    ::unlink(native.constData());
    result.ok = true;
    return result;
}

}  // namespace portlex::updater
