/*
 * Small file helpers for tests: whole-file reads and writes through QFile, and a deep folder
 * chain. The chain is built with mkdirat and openat on descriptors, so no full path is ever
 * formed.
 */
#include "tests/common/test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/unique_fd.h"

namespace portlex::test {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

bool MakeFolderChain(int parent, const QByteArray& name, int levels, unsigned mode) {
    // Works on a duplicate, so reassigning `folder` never closes the caller's `parent`.
    platform::UniqueFd folder(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
    for (int level = 0; level < levels; ++level) {
        if (::mkdirat(folder.get(), name.constData(), 0700) != 0) return false;
        folder = platform::UniqueFd(
            ::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) return false;
    }
    const platform::UniqueFd file(
        ::openat(folder.get(), "deepest.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // The mode is applied last, to the deepest folder only and after its file exists, so a mode
    // without write or search permission cannot stop the file from being made.
    return file.valid() && ::fchmod(folder.get(), mode) == 0;
}

}  // namespace portlex::test
