#include "platform/loader_list.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QList>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "platform/unique_fd.h"

namespace portlex::platform {
namespace {

// More than any real list; a longer answer is no list.
constexpr qsizetype kMaxListBytes = 1 << 20;
// More than the loader's notes on any real search.
constexpr qsizetype kMaxNoteBytes = 16 << 20;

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

// The name under which the loader lists the kernel's virtual object; empty when there is none.
QByteArray VirtualObjectName() {
    struct Search {
        ElfW(Addr) header;
        QByteArray name;
    } search{static_cast<ElfW(Addr)>(::getauxval(AT_SYSINFO_EHDR)), {}};
    if (search.header == 0) return {};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            for (ElfW(Half) n = 0; n < info->dlpi_phnum; ++n) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[n];
                if (segment.p_type != PT_LOAD || segment.p_offset != 0) continue;
                if (info->dlpi_addr + segment.p_vaddr != search->header) return 0;
                search->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
                return 1;
            }
            return 0;
        },
        &search);
    return search.name;
}

// True when the main program carries an RPATH that its loader searches (one without RUNPATH):
// the loader looks there for what a loaded library without RUNPATH needs, a child listing a
// library does not.
bool MainProgramSearchesItsRpath() {
    bool rpath = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            bool hasRpath = false, hasRunpath = false;
            for (ElfW(Half) n = 0; n < info->dlpi_phnum; ++n) {
                if (info->dlpi_phdr[n].p_type != PT_DYNAMIC) continue;
                for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr +
                                                                      info->dlpi_phdr[n].p_vaddr);
                     entry->d_tag != DT_NULL; ++entry) {
                    hasRpath = hasRpath || entry->d_tag == DT_RPATH;
                    hasRunpath = hasRunpath || entry->d_tag == DT_RUNPATH;
                }
            }
            *static_cast<bool*>(data) = hasRpath && !hasRunpath;
            return 1;  // the main program comes first
        },
        &rpath);
    return rpath;
}

// The environment this process's loader started with (the one it keeps its search path from),
// without the loader's own notes and checks, which change no search; nullopt when it cannot be
// read. It is the block of strings the kernel placed, whose bounds /proc/self/stat gives
// (/proc/self/environ shows the same, but not to a process that changed its user).
std::optional<std::vector<QByteArray>> StartEnvironment() {
    const UniqueFd fd(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    QByteArray stat;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        stat.append(buffer, n);
    }
    // The fields after the name in parentheses start with the third; the block's start and
    // end are the 50th and 51st.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() < 49) return std::nullopt;
    bool startRead = false, endRead = false;
    const quintptr start = fields[47].toULongLong(&startRead);
    const quintptr end = fields[48].toULongLong(&endRead);
    if (!startRead || !endRead || start == 0 || end < start) return std::nullopt;
    const QByteArray block(reinterpret_cast<const char*>(start), qsizetype(end - start));
    std::vector<QByteArray> environment;
    for (const QByteArray& entry : block.split('\0')) {
        if (entry.isEmpty()) continue;
        const QByteArray name = entry.left(entry.indexOf('='));
        if (name == "LD_DEBUG" || name == "LD_DEBUG_OUTPUT" || name == "LD_WARN" ||
            name == "LD_BIND_NOW" || name == "LD_VERBOSE" || name == "LD_TRACE_LOADED_OBJECTS")
            continue;
        environment.push_back(entry);
    }
    return environment;
}

struct Answer {
    QByteArray list, notes;  // standard output and error
    bool timedOut = false;
    int status = 0;
};

// Runs the loader in list mode on `object` with `environment` and `LD_DEBUG=libs` (its notes
// on every search), within `milliseconds`.
std::optional<Answer> RunLoader(const QByteArray& loader, const QByteArray& object,
                                std::vector<QByteArray> environment, int milliseconds, pid_t& child,
                                int& failure) {
    int listEnds[2], noteEnds[2];
    if (::pipe2(listEnds, O_CLOEXEC) != 0) {
        failure = errno;
        return std::nullopt;
    }
    UniqueFd listReader(listEnds[0]), listWriter(listEnds[1]);
    if (::pipe2(noteEnds, O_CLOEXEC) != 0) {
        failure = errno;
        return std::nullopt;
    }
    UniqueFd noteReader(noteEnds[0]), noteWriter(noteEnds[1]);
    environment.push_back("LD_DEBUG=libs");
    std::vector<char*> variables;
    for (QByteArray& entry : environment) variables.push_back(entry.data());
    variables.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, listWriter.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, noteWriter.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char listSwitch[] = "--list";
    QByteArray program = loader, path = object;
    char* arguments[] = {program.data(), listSwitch, path.data(), nullptr};
    failure =
        ::posix_spawn(&child, loader.constData(), &actions, nullptr, arguments, variables.data());
    ::posix_spawn_file_actions_destroy(&actions);
    listWriter.Close();
    noteWriter.Close();
    if (failure != 0) return std::nullopt;

    Answer answer;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    pollfd streams[2] = {{listReader.get(), POLLIN, 0}, {noteReader.get(), POLLIN, 0}};
    QByteArray* into[2] = {&answer.list, &answer.notes};
    const qsizetype limits[2] = {kMaxListBytes, kMaxNoteBytes};
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            answer.timedOut = true;
            break;
        }
        const int ready = ::poll(streams, 2, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            answer.timedOut = ready == 0;
            if (ready < 0) failure = errno;
            break;
        }
        char buffer[8192];
        for (int n = 0; n < 2; ++n) {
            if (streams[n].fd < 0 || streams[n].revents == 0) continue;
            const ssize_t got = ::read(streams[n].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                streams[n].fd = -1;
                continue;
            }
            if (into[n]->size() <= limits[n]) into[n]->append(buffer, got);
        }
    }
    if (streams[0].fd >= 0 || streams[1].fd >= 0) ::kill(child, SIGKILL);
    while (::waitpid(child, &answer.status, 0) < 0 && errno == EINTR) {
    }
    if (failure != 0) return std::nullopt;
    if (answer.list.size() > kMaxListBytes || answer.notes.size() > kMaxNoteBytes)
        answer.status = -1;
    return answer;
}

QByteArray WithoutLeadingSpaces(const QByteArray& line) {
    qsizetype at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    return line.mid(at);
}

QString Unreadable(const QByteArray& line) {
    return QStringLiteral("加载器的回答中有无法确切读取的一行：\"%1\"")
        .arg(QString::fromLocal8Bit(line));
}

// True when `name` holds a token the loader replaces in a name needed.
bool HoldsToken(const QByteArray& name) {
    for (const char* token : {"$ORIGIN", "${ORIGIN}", "$LIB", "${LIB}", "$PLATFORM", "${PLATFORM}"})
        if (name.contains(token)) return true;
    return false;
}

// The files of the list, one line each: "\tname => path (0x...)", "\tpath (0x...)", the
// virtual object as "\tname (0x...)", or "\tname => not found". A line that could be read in
// two ways (a name holding " => ", a path broken by a newline) or names no absolute path is
// the failure. A name without "/" must be one of `searchedNames`, each answering one line.
QString ReadList(const QByteArray& answer, const QByteArray& virtualObject, LoaderList& list,
                 std::vector<QByteArray>& searchedNames) {
    QList<QByteArray> lines = answer.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (const QByteArray& line : lines) {
        if (!line.startsWith('\t')) return Unreadable(line);
        const QByteArray entry = line.mid(1);
        if (entry == "statically linked") continue;
        if (entry.endsWith(" => not found") && entry.count(" => ") == 1)
            return QString::fromLocal8Bit(entry);
        const qsizetype address = entry.lastIndexOf(" (0x");
        if (address < 0 || !entry.endsWith(')')) return Unreadable(line);
        for (const char digit : entry.mid(address + 4, entry.size() - address - 5))
            if (!std::isxdigit(static_cast<unsigned char>(digit))) return Unreadable(line);
        const QByteArray body = entry.left(address);
        QByteArray file = body;
        const qsizetype arrows = body.count(" => ");
        if (arrows > 1) return Unreadable(line);
        if (arrows == 1) {
            // A name holding "/" is a path and is listed as one, unless a token in it was
            // replaced ("$ORIGIN/libx.so => /folder/libx.so"); any other name was searched
            // for ("x => /y.so" could also be the path of a file in the working folder).
            const QByteArray name = body.left(body.indexOf(" => "));
            if (name.contains('/')) {
                if (!HoldsToken(name)) return Unreadable(line);
            } else {
                if (std::find(searchedNames.begin(), searchedNames.end(), name) ==
                    searchedNames.end())
                    return Unreadable(line);
                searchedNames.erase(std::find(searchedNames.begin(), searchedNames.end(), name));
            }
            file = body.mid(body.indexOf(" => ") + 4);
        } else if (!virtualObject.isEmpty() && body == virtualObject) {
            continue;
        }
        if (!file.startsWith('/')) {
            return QStringLiteral("加载器会从相对的位置加载\"%1\"：\"%2\"")
                .arg(QString::fromLocal8Bit(file), QString::fromLocal8Bit(line));
        }
        list.paths.push_back(file);
    }
    return {};
}

// The files the loader tried, from its notes ("  PID:\t  trying file=path"); a line that is
// not one of its notes is the failure.
QString ReadTried(const QByteArray& notes, pid_t child, LoaderList& list,
                  std::vector<QByteArray>& searchedNames) {
    const QByteArray prefix = QByteArray::number(child) + ":\t";
    for (const QByteArray& line : notes.split('\n')) {
        if (line.isEmpty()) continue;
        const QByteArray note = WithoutLeadingSpaces(line);
        if (!note.startsWith(prefix)) return Unreadable(line);
        const QByteArray text = note.mid(prefix.size()).trimmed();
        constexpr char kFind[] = "find library=";
        if (text.startsWith(kFind) && text.endsWith("; searching") && text.contains(" [")) {
            searchedNames.push_back(
                text.mid(sizeof kFind - 1, text.lastIndexOf(" [") - sizeof kFind + 1));
            continue;
        }
        constexpr char kTrying[] = "trying file=";
        if (!text.startsWith(kTrying)) continue;
        const QByteArray file = text.mid(sizeof kTrying - 1);
        if (!file.startsWith('/')) {
            return QStringLiteral("加载器会在相对的位置查找\"%1\"")
                .arg(QString::fromLocal8Bit(file));
        }
        list.tried.push_back(file);
    }
    return {};
}

}  // namespace

LoaderList ListLoaderFiles(const QByteArray& path, int milliseconds) {
    LoaderList list;
    if (::getauxval(AT_BASE) == 0) {
        list.failure = QStringLiteral(
            "本程序是经加载器直接启动的（如 ld-linux-x86-64.so.2 "
            "./portlex），其查找库的路径无法确定，"
            "须直接启动本程序");
        return list;
    }
    const QByteArray loader = LoaderPath();
    if (loader.isEmpty()) {
        list.failure = QStringLiteral("找不到本进程的加载器");
        return list;
    }
    if (MainProgramSearchesItsRpath()) {
        list.failure = QStringLiteral(
            "本程序带有 RPATH，加载器为本程序加载库时也在其中查找，列出的依赖未必是将加载的");
        return list;
    }
    std::optional<std::vector<QByteArray>> environment = StartEnvironment();
    if (!environment) {
        list.failure = QStringLiteral("无法读取本进程启动时的环境");
        return list;
    }
    for (const QByteArray& entry : *environment) {
        if (entry.startsWith("LD_LIBRARY_PATH=") && entry.contains('$')) {
            list.failure = QStringLiteral(
                               "本进程启动时的 LD_LIBRARY_PATH 含有\"$\"（%1），其所指的文件夹"
                               "在本进程与列出依赖时不同")
                               .arg(QString::fromLocal8Bit(entry.mid(16)));
            return list;
        }
    }
    pid_t child = 0;
    int failure = 0;
    const std::optional<Answer> answer =
        RunLoader(loader, path, std::move(*environment), milliseconds, child, failure);
    if (!answer) {
        list.failure = QStringLiteral("无法启动加载器（%1）").arg(failure);
        return list;
    }
    if (answer->timedOut) {
        list.failure = QStringLiteral("加载器在 %1 秒内未列出其依赖（搜索路径上可能有管道等文件）")
                           .arg(milliseconds / 1000.0);
        return list;
    }
    if (!WIFEXITED(answer->status) || WEXITSTATUS(answer->status) != 0) {
        // The loader's message, without its notes.
        QByteArray message = answer->list.trimmed();
        const QByteArray prefix = QByteArray::number(child) + ":\t";
        for (const QByteArray& line : answer->notes.split('\n'))
            if (!line.trimmed().isEmpty() && !WithoutLeadingSpaces(line).startsWith(prefix))
                message += (message.isEmpty() ? "" : "\n") + line.trimmed();
        list.failure = QString::fromLocal8Bit(message);
        if (list.failure.isEmpty()) list.failure = QStringLiteral("加载器未能列出其依赖");
        return list;
    }
    std::vector<QByteArray> searchedNames;
    QString refusal = ReadTried(answer->notes, child, list, searchedNames);
    if (refusal.isEmpty())
        refusal = ReadList(answer->list, VirtualObjectName(), list, searchedNames);
    if (!refusal.isEmpty()) {
        list = {};
        list.failure = refusal;
    }
    return list;
}

}  // namespace portlex::platform
