/*
 * Looks up a user's ids, runs a callback as that user in a forked child, and hands a file to a
 * user.
 */
#include "tests/common/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include <cstdio>

namespace portlex::test {

bool FindUser(const char* name, UserIds& ids) {
    const passwd* entry = ::getpwnam(name);
    if (entry == nullptr) return false;
    ids = {entry->pw_uid, entry->pw_gid};
    return true;
}

int RunAsUser(const UserIds& user, mode_t umask, const std::function<int()>& body) {
    // Flushing stdio before fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return 127;
    if (child == 0) {
        // Groups are dropped first and the group set before the user, since once setuid gives up
        // root the other two calls are no longer permitted.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
            ::_exit(126);
        ::umask(umask);
        const int result = body();
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 127;
    return WEXITSTATUS(status);
}

bool GiveTo(const QString& path, const UserIds& user, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    return ::lchown(native.constData(), user.uid, user.gid) == 0 &&
           ::chmod(native.constData(), mode) == 0;
}

}  // namespace portlex::test
