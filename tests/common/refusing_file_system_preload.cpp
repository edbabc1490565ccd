// Preloaded into a test's child (LD_PRELOAD), this library answers some calls the way the file
// systems users have do where they differ from a local one (NFS, sshfs, ntfs-3g and FAT or
// exFAT through FUSE), for the paths under $PORTLEX_TEST_FS_ROOT (every path when it is unset;
// a path given by a descriptor is the one /proc/self/fd shows). Each refusal has its variable,
// holding the errno it answers with (a name such as "ENOLCK", or its number):
//   PORTLEX_TEST_FS_RENAME_FLAGS  renameat2 with any flag fails with it
//   PORTLEX_TEST_FS_LOCKS         flock, fcntl's record locks and lockf fail with it
//   PORTLEX_TEST_FS_MODES         fchmod, fchmodat and chmod fail with it
//   PORTLEX_TEST_FS_LINKS         link and linkat fail with it
// PORTLEX_TEST_FS_FROZEN_TIMES (any value) has utimensat, futimens, utimes, futimes and utime
// answer 0 and change nothing, and PORTLEX_TEST_FS_CREATED_MODE (octal) gives every file that
// open, open64, openat or openat64 creates that mode whatever the caller asked (before the
// umask), as a mount's fmask does. Unset (or empty), a call passes to the C library.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include <string>

namespace {

// The errno a variable names; 0 when it is unset or empty.
int RefusalOf(const char* variable) {
    const char* value = ::getenv(variable);
    if (value == nullptr || *value == '\0') return 0;
    static const struct {
        const char* name;
        int error;
    } kNames[] = {{"EINVAL", EINVAL},   {"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP},
                  {"ENOTSUP", ENOTSUP}, {"ENOSYS", ENOSYS}, {"EPERM", EPERM},
                  {"EACCES", EACCES},   {"EXDEV", EXDEV},   {"EIO", EIO}};
    for (const auto& known : kNames)
        if (::strcmp(value, known.name) == 0) return known.error;
    const int number = ::atoi(value);
    return number > 0 ? number : EINVAL;
}

std::string FdPath(int fd) {
    char link[64];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// The absolute path `path` names relative to `dirFd` (a descriptor's own path when it is null).
std::string AtPath(int dirFd, const char* path) {
    if (path != nullptr && path[0] == '/') return path;
    std::string base;
    if (dirFd == AT_FDCWD) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr) base = cwd;
    } else {
        base = FdPath(dirFd);
    }
    if (path == nullptr || *path == '\0') return base;
    return base + "/" + path;
}

bool UnderRoot(const std::string& path) {
    const char* root = ::getenv("PORTLEX_TEST_FS_ROOT");
    if (root == nullptr || *root == '\0') return true;
    size_t length = ::strlen(root);
    while (length > 1 && root[length - 1] == '/') --length;
    return path.compare(0, length, root, length) == 0 &&
           (path.size() == length || path[length] == '/');
}

// The errno `variable` holds when `path` is under the root; 0 when the call is to pass.
int Refused(const char* variable, const std::string& path) {
    const int error = RefusalOf(variable);
    return error != 0 && UnderRoot(path) ? error : 0;
}

bool TimesFrozen(const std::string& path) {
    const char* value = ::getenv("PORTLEX_TEST_FS_FROZEN_TIMES");
    return value != nullptr && *value != '\0' && UnderRoot(path);
}

// The mode a file created at `path` gets instead of `mode`.
mode_t CreatedMode(const std::string& path, mode_t mode) {
    const char* value = ::getenv("PORTLEX_TEST_FS_CREATED_MODE");
    if (value == nullptr || *value == '\0' || !UnderRoot(path)) return mode;
    return static_cast<mode_t>(::strtoul(value, nullptr, 8));
}

bool NeedsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

template <typename Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

int Fail(int error) {
    errno = error;
    return -1;
}

bool IsLockCommand(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_GETLK ||
           command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

}  // namespace

extern "C" {

int renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
              unsigned int flags) noexcept {
    static auto* next = Next<int(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (flags != 0) {
        int error = Refused("PORTLEX_TEST_FS_RENAME_FLAGS", AtPath(oldDirFd, oldPath));
        if (error == 0) error = Refused("PORTLEX_TEST_FS_RENAME_FLAGS", AtPath(newDirFd, newPath));
        if (error != 0) return Fail(error);
    }
    return next(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int flock(int fd, int operation) noexcept {
    static auto* next = Next<int(int, int)>("flock");
    if (const int error = Refused("PORTLEX_TEST_FS_LOCKS", FdPath(fd))) return Fail(error);
    return next(fd, operation);
}

int fcntl(int fd, int command, ...) {
    static auto* next = Next<int(int, int, ...)>("fcntl");
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (IsLockCommand(command))
        if (const int error = Refused("PORTLEX_TEST_FS_LOCKS", FdPath(fd))) return Fail(error);
    return next(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    static auto* next = Next<int(int, int, ...)>("fcntl64");
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (IsLockCommand(command))
        if (const int error = Refused("PORTLEX_TEST_FS_LOCKS", FdPath(fd))) return Fail(error);
    return next(fd, command, argument);
}

int lockf(int fd, int command, off_t length) {
    static auto* next = Next<int(int, int, off_t)>("lockf");
    if (const int error = Refused("PORTLEX_TEST_FS_LOCKS", FdPath(fd))) return Fail(error);
    return next(fd, command, length);
}

int lockf64(int fd, int command, off64_t length) {
    static auto* next = Next<int(int, int, off64_t)>("lockf64");
    if (const int error = Refused("PORTLEX_TEST_FS_LOCKS", FdPath(fd))) return Fail(error);
    return next(fd, command, length);
}

int fchmod(int fd, mode_t mode) noexcept {
    static auto* next = Next<int(int, mode_t)>("fchmod");
    if (const int error = Refused("PORTLEX_TEST_FS_MODES", FdPath(fd))) return Fail(error);
    return next(fd, mode);
}

int fchmodat(int dirFd, const char* path, mode_t mode, int flags) noexcept {
    static auto* next = Next<int(int, const char*, mode_t, int)>("fchmodat");
    if (const int error = Refused("PORTLEX_TEST_FS_MODES", AtPath(dirFd, path))) return Fail(error);
    return next(dirFd, path, mode, flags);
}

int chmod(const char* path, mode_t mode) noexcept {
    static auto* next = Next<int(const char*, mode_t)>("chmod");
    if (const int error = Refused("PORTLEX_TEST_FS_MODES", AtPath(AT_FDCWD, path)))
        return Fail(error);
    return next(path, mode);
}

int link(const char* oldPath, const char* newPath) noexcept {
    static auto* next = Next<int(const char*, const char*)>("link");
    if (const int error = Refused("PORTLEX_TEST_FS_LINKS", AtPath(AT_FDCWD, newPath)))
        return Fail(error);
    return next(oldPath, newPath);
}

int linkat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
           int flags) noexcept {
    static auto* next = Next<int(int, const char*, int, const char*, int)>("linkat");
    if (const int error = Refused("PORTLEX_TEST_FS_LINKS", AtPath(newDirFd, newPath)))
        return Fail(error);
    return next(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int open(const char* path, int flags, ...) {
    static auto* next = Next<int(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = CreatedMode(AtPath(AT_FDCWD, path), va_arg(arguments, mode_t));
        va_end(arguments);
    }
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static auto* next = Next<int(const char*, int, ...)>("open64");
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = CreatedMode(AtPath(AT_FDCWD, path), va_arg(arguments, mode_t));
        va_end(arguments);
    }
    return next(path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
    static auto* next = Next<int(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = CreatedMode(AtPath(dirFd, path), va_arg(arguments, mode_t));
        va_end(arguments);
    }
    return next(dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...) {
    static auto* next = Next<int(int, const char*, int, ...)>("openat64");
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = CreatedMode(AtPath(dirFd, path), va_arg(arguments, mode_t));
        va_end(arguments);
    }
    return next(dirFd, path, flags, mode);
}

int utimensat(int dirFd, const char* path, const struct timespec times[2], int flags) noexcept {
    static auto* next = Next<int(int, const char*, const struct timespec*, int)>("utimensat");
    if (TimesFrozen(AtPath(dirFd, path))) return 0;
    return next(dirFd, path, times, flags);
}

int futimens(int fd, const struct timespec times[2]) noexcept {
    static auto* next = Next<int(int, const struct timespec*)>("futimens");
    if (TimesFrozen(FdPath(fd))) return 0;
    return next(fd, times);
}

int utimes(const char* path, const struct timeval times[2]) noexcept {
    static auto* next = Next<int(const char*, const struct timeval*)>("utimes");
    if (TimesFrozen(AtPath(AT_FDCWD, path))) return 0;
    return next(path, times);
}

int futimes(int fd, const struct timeval times[2]) noexcept {
    static auto* next = Next<int(int, const struct timeval*)>("futimes");
    if (TimesFrozen(FdPath(fd))) return 0;
    return next(fd, times);
}

int utime(const char* path, const struct utimbuf* times) noexcept {
    static auto* next = Next<int(const char*, const struct utimbuf*)>("utime");
    if (TimesFrozen(AtPath(AT_FDCWD, path))) return 0;
    return next(path, times);
}

}  // extern "C"
