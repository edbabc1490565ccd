/*
 * Creates folders whose final mode does not depend on the umask. MakeFolderAt makes each folder
 * 0700, reopens it without following links and sets the exact mode; MakeFolderPath calls it for
 * every prefix of a cleaned absolute path.
 */
#include "platform/installed_modes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "platform/unique_fd.h"

namespace portlex::platform {

int MakeFolderAt(int parentFd, const QByteArray& name, mode_t mode) {
    if (::mkdirat(parentFd, name.constData(), 0700) != 0) return errno;
    const UniqueFd folder(
        ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return errno;
    return ::fchmod(folder.get(), mode) == 0 ? 0 : errno;
}

bool MakeFolderPath(const QString& path, mode_t mode) {
    if (path.isEmpty()) return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Searching from index 1 skips the root's slash: "/a/b" tries "/a", then "/a/b".
    for (qsizetype end = clean.indexOf(u'/', 1);; end = clean.indexOf(u'/', end + 1)) {
        const QString folder = end < 0 ? clean : clean.left(end);
        const int error = MakeFolderAt(AT_FDCWD, QFile::encodeName(folder), mode);
        if (error != 0 && error != EEXIST) return false;
        if (end < 0) break;
    }
    // EEXIST is also returned for a file that is not a folder, so the result is checked here.
    return QFileInfo(clean).isDir();
}

}  // namespace portlex::platform
