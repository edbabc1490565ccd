/*
 * Starts programs with posix_spawn and waits for process ends through a pidfd. SpawnProgram looks
 * up bare names on PATH, closes every descriptor above standard error in the child, resets its
 * signal handling, and hands the child to a detached thread that reaps it so no zombie stays.
 * WaitForProcessEnd polls a pidfd against a time limit.
 */
#include "platform/spawn.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

extern char** environ;

namespace portlex::platform {
namespace {

void ReapInBackground(pid_t pid) {
    // The detached thread blocks in waitpid until the child ends, retrying only on EINTR.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

pid_t SpawnProgram(const QString& program, const QStringList& arguments,
                   const QString& workingFolder, int* error) {
    int ignored = 0;
    // With a null error pointer, the error number lands in a local that is thrown away.
    int& result = error != nullptr ? *error : ignored;
    result = 0;
    QString path = program;
    // A name holding a slash is used as given, relative to the current folder when not absolute.
    if (!program.contains(u'/')) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            result = ENOENT;
            return 0;
        }
    }

    // storage keeps alive the bytes argv points into until posix_spawn has returned.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(path));
    for (const QString& argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    const QByteArray folder = QFile::encodeName(workingFolder);
    // Both file actions are glibc extensions; the child changes folder only when one is given and
    // closes every descriptor from 3 up.
    if (!folder.isEmpty()) ::posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling and nothing blocked.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // SIGKILL and SIGSTOP cannot have their handling changed, so they are left out of the set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    result = ::posix_spawn(&pid, storage.front().constData(), &actions, &attributes, argv.data(),
                           environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // On failure result holds the error number posix_spawn returned, and 0 stands for no process.
    if (result != 0) return 0;
    ReapInBackground(pid);
    return pid;
}

bool WaitForProcessEnd(pid_t pid, int timeoutMs) {
    if (pid <= 0) return true;
    const UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // ESRCH means the process is already gone, which counts as ended.
    if (!fd.valid()) return errno == ESRCH;
    QElapsedTimer timer;
    timer.start();
    int ready;
    do {
        pollfd entry{fd.get(), POLLIN, 0};
        // The time left is worked out again on each pass, so EINTR retries do not stretch the
        // limit; once it reaches 0, poll returns at once.
        const int left = static_cast<int>(std::max<qint64>(0, timeoutMs - timer.elapsed()));
        ready = ::poll(&entry, 1, left);
    } while (ready < 0 && errno == EINTR);
    // A poll that timed out returns 0, giving false.
    return ready > 0;
}

}  // namespace portlex::platform
