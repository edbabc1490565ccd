#include "platform/loader_list.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QList>

#include "platform/unique_fd.h"

extern char** environ;

namespace portlex::platform {
namespace {

// More than any real list; a longer answer is no list.
constexpr qsizetype kMaxListBytes = 1 << 20;

// The path of this process's loader (the program interpreter), as it was loaded.
QByteArray LoaderPath() {
    struct Search {
        ElfW(Addr) base;
        QByteArray path;
    } search{static_cast<ElfW(Addr)>(::getauxval(AT_BASE)), {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            if (info->dlpi_addr != search->base || info->dlpi_name == nullptr) return 0;
            search->path = info->dlpi_name;
            return 1;
        },
        &search);
    return search.path;
}

// The path of one line of the list ("name => path (0x...)", "path (0x...)"); empty for the
// kernel's virtual object, which is no file.
QByteArray PathOfLine(QByteArray line, bool& notFound) {
    line = line.trimmed();
    const qsizetype arrow = line.indexOf(" => ");
    if (arrow >= 0) line = line.mid(arrow + 4);
    if (line == "not found") {
        notFound = true;
        return {};
    }
    const qsizetype address = line.lastIndexOf(" (0x");
    if (address >= 0 && line.endsWith(')')) line.truncate(address);
    return line.startsWith('/') ? line : QByteArray();
}

}  // namespace

LoaderList ListLoaderFiles(const QByteArray& path) {
    LoaderList list;
    const QByteArray loader = LoaderPath();
    if (loader.isEmpty()) {
        list.failure = QStringLiteral("找不到本进程的加载器");
        return list;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        list.failure = QStringLiteral("无法启动加载器（%1）").arg(errno);
        return list;
    }
    UniqueFd reader(ends[0]), writer(ends[1]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, writer.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, writer.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char listSwitch[] = "--list";
    QByteArray program = loader, object = path;
    char* arguments[] = {program.data(), listSwitch, object.data(), nullptr};
    pid_t child = 0;
    const int failure =
        ::posix_spawn(&child, loader.constData(), &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    writer.Close();
    if (failure != 0) {
        list.failure = QStringLiteral("无法启动加载器（%1）").arg(failure);
        return list;
    }
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (output.size() < kMaxListBytes) output.append(buffer, n);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.size() >= kMaxListBytes) {
        list.failure = QString::fromLocal8Bit(output.trimmed());
        if (list.failure.isEmpty()) list.failure = QStringLiteral("加载器未能列出其依赖");
        return list;
    }
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        bool notFound = false;
        const QByteArray file = PathOfLine(line, notFound);
        if (notFound) {
            list.failure = QString::fromLocal8Bit(line.trimmed());
            list.paths.clear();
            return list;
        }
        if (!file.isEmpty()) list.paths.push_back(file);
    }
    return list;
}

}  // namespace portlex::platform
