/*
 * Intercepts the program's file-system changes through the GNU linker's --wrap convention: each
 * __wrap_X counts a step and then calls __real_X. Shared state set through the header drives three
 * behaviours, usually in a forked child. killAt and taken raise SIGKILL before the chosen change.
 * stopAfter stops the process after a successful rename from one source path. lockNotes receives a
 * byte before each blocking flock.
 */
#include "tests/business/documents/fs_steps.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <QDir>
#include <QFile>

namespace portlex::test {
namespace {

// 0 disables killing; taken counts the wrapped changes since the last KillAtStep.
long killAt = 0;
long taken = 0;
QByteArray stopAfter;
int lockNotes = -1;

// Runs before the real call. With KillAtStep(3), the third call raises SIGKILL when taken is 3, so
// only two changes were made.
void Step() {
    ++taken;
    if (killAt != 0 && taken >= killAt) ::raise(SIGKILL);
}

// The path `name` names relative to `folder`, for comparison with a test's path.
QByteArray PathOf(int folder, const char* name) {
    // Absolute names and AT_FDCWD-relative names are returned as given, without resolving the
    // working directory.
    if (name[0] == '/' || folder == AT_FDCWD) return QByteArray(name);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    char buffer[PATH_MAX];
    // The /proc/self/fd link yields the folder's path; readlink adds no NUL, hence the size-based
    // copy. If it fails, the bare name is returned.
    const ssize_t size = ::readlink(link, buffer, sizeof buffer);
    return size <= 0 ? QByteArray(name) : QByteArray(buffer, size) + '/' + name;
}

// Only a successful rename matches. cleanPath on both sides makes forms like "a//b/./c" compare
// equal to "a/b/c".
void AfterRename(int result, int folder, const char* from) {
    if (result == 0 && !stopAfter.isEmpty() &&
        QDir::cleanPath(QFile::decodeName(PathOf(folder, from))) ==
            QDir::cleanPath(QFile::decodeName(stopAfter))) {
        // Cleared before stopping, so after SIGCONT a later rename of the same path does not stop
        // again.
        stopAfter.clear();
        ::raise(SIGSTOP);
    }
}

}  // namespace

void KillAtStep(long step) {
    killAt = step;
    taken = 0;
}
void StopAfterRenameFrom(const QByteArray& path) { stopAfter = path; }
void NoteLockWaitsTo(int fd) { lockNotes = fd; }
long StepsTaken() { return taken; }

}  // namespace portlex::test

using portlex::test::AfterRename;
using portlex::test::Step;

extern "C" {
// The linker resolves these __real_ names to the original functions the wrappers forward to.
int __real_rename(const char*, const char*);
int __real_renameat(int, const char*, int, const char*);
int __real_renameat2(int, const char*, int, const char*, unsigned);
int __real_unlink(const char*);
int __real_unlinkat(int, const char*, int);
int __real_rmdir(const char*);
int __real_mkdir(const char*, mode_t);
int __real_mkdirat(int, const char*, mode_t);
int __real_linkat(int, const char*, int, const char*, int);
int __real_utimensat(int, const char*, const struct timespec*, int);
int __real_flock(int, int);

// Each wrapper returns the real call's result unchanged; renames also check the stop condition
// after the call.
int __wrap_rename(const char* from, const char* to) {
    Step();
    const int result = __real_rename(from, to);
    AfterRename(result, AT_FDCWD, from);
    return result;
}
int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    Step();
    const int result = __real_renameat(fromFolder, from, toFolder, to);
    AfterRename(result, fromFolder, from);
    return result;
}
int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags) {
    Step();
    const int result = __real_renameat2(fromFolder, from, toFolder, to, flags);
    AfterRename(result, fromFolder, from);
    return result;
}
int __wrap_unlink(const char* path) {
    Step();
    return __real_unlink(path);
}
int __wrap_unlinkat(int folder, const char* name, int flags) {
    Step();
    return __real_unlinkat(folder, name, flags);
}
int __wrap_rmdir(const char* path) {
    Step();
    return __real_rmdir(path);
}
int __wrap_mkdir(const char* path, mode_t mode) {
    Step();
    return __real_mkdir(path, mode);
}
int __wrap_mkdirat(int folder, const char* name, mode_t mode) {
    Step();
    return __real_mkdirat(folder, name, mode);
}
int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    Step();
    return __real_linkat(fromFolder, from, toFolder, to, flags);
}
int __wrap_utimensat(int folder, const char* name, const struct timespec* times, int flags) {
    Step();
    return __real_utimensat(folder, name, times, flags);
}
// flock is not counted as a step. A note is written only for blocking shared or exclusive
// requests, so unlocks and LOCK_NB tries write nothing; the write's result is discarded.
int __wrap_flock(int fd, int operation) {
    if (portlex::test::lockNotes >= 0 && (operation & LOCK_NB) == 0 &&
        (operation & (LOCK_EX | LOCK_SH)) != 0) {
        const char note = 'L';
        (void)!::write(portlex::test::lockNotes, &note, 1);
    }
    return __real_flock(fd, operation);
}
}
