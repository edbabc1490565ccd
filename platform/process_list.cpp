/*
 * Lists processes from the numeric entries of /proc and reads each one's exe link, stat line,
 * descriptor folder and memory maps. ProcessesUsingFile asks each process about a single file.
 * HeldFiles::Read takes one snapshot of every descriptor's and mapping's device and inode, plus
 * the mapping paths, so Holds can answer many paths without scanning again. Mappings are matched
 * by device and inode and then by canonical path, because stacked file systems show the lower
 * device there. Entries that cannot be read drop out without notice.
 */
#include "platform/process_list.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/memory_maps.h"

namespace portlex::platform {
namespace {

// Ids of the numeric entries of /proc.
std::vector<pid_t> ProcessIds() {
    std::vector<pid_t> ids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return ids;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // The parse must consume the whole name, so entries such as "self" or "." are skipped.
        if (*end == '\0' && id > 0) ids.push_back(static_cast<pid_t>(id));
    }
    ::closedir(proc);
    return ids;
}

QByteArray ReadLink(const QByteArray& link) {
    // readlink neither terminates nor reports truncation, so a result that fills the 4096-byte
    // buffer is rejected as possibly cut off.
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), target.data(), target.size());
    if (n <= 0 || n >= target.size()) return {};
    target.truncate(n);
    return target;
}

QByteArray ReadSmallFile(const QByteArray& path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    return file.readAll();
}

// The fields of /proc/<pid>/stat after the command's closing parenthesis: the state is the
// first of them (the 3rd field of the line); empty when unreadable.
QList<QByteArray> StatFieldsAfterCommand(pid_t pid) {
    const QByteArray stat = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    // +2 skips ") "; the process state is then index 0.
    return stat.mid(close + 2).split(' ');
}

int NiceOf(pid_t pid) {
    // Nice is the 19th field of the line.
    const QList<QByteArray> fields = StatFieldsAfterCommand(pid);
    // Index 16 after the command is field 19, nice; an unreadable line gives 0.
    return fields.size() > 16 ? fields[16].toInt() : 0;
}

struct FileId {
    dev_t device;
    ino_t inode;
};

// Calls `visit` with the file of each descriptor the process has open until it returns true;
// true when it did.
template <class Visit>
bool AnyOpenFile(pid_t pid, Visit visit) {
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* fds = ::opendir(folder.constData());
    if (fds == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        // Skips "." and "..".
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        const QByteArray link = folder + '/' + entry->d_name;
        // stat follows the descriptor link to the open object itself, so its device and inode are
        // compared directly.
        if (::stat(link.constData(), &info) == 0 && visit(FileId{info.st_dev, info.st_ino})) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

bool OpenFilesHold(pid_t pid, const FileId& file) {
    return AnyOpenFile(pid, [&file](const FileId& open) {
        return open.device == file.device && open.inode == file.inode;
    });
}

bool MapsHold(pid_t pid, const FileId& file, const QByteArray& canonicalPath) {
    for (const FileMapping& mapping : FileMappings(pid)) {
        if (mapping.device == file.device && mapping.inode == file.inode) return true;
        // Stacked file systems show the lower device; the path still names the file.
        if (!canonicalPath.isEmpty() && mapping.path == canonicalPath) return true;
    }
    return false;
}

}  // namespace

QString ProcessProgramPath(pid_t pid) {
    QByteArray target = ReadLink("/proc/" + QByteArray::number(pid) + "/exe");
    // 10 is the length of " (deleted)".
    if (target.endsWith(" (deleted)")) target.chop(10);
    return QFile::decodeName(target);
}

pid_t ParentProcessId(pid_t pid) {
    if (pid <= 0) return 0;
    // The parent is the 4th field of the line.
    const QList<QByteArray> fields = StatFieldsAfterCommand(pid);
    // Index 1 is the 4th field, the parent pid; an unreadable line gives 0.
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : 0;
}

std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> processes;
    for (const pid_t pid : ProcessIds()) {
        const QString path = ProcessProgramPath(pid);
        if (path.isEmpty()) continue;
        ProcessInfo info;
        info.pid = pid;
        info.programPath = path;
        info.programName = QFileInfo(info.programPath).fileName();
        info.nice = NiceOf(pid);
        processes.push_back(std::move(info));
    }
    return processes;
}

bool EndProcess(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

std::vector<pid_t> ProcessesUsingFile(const QString& path) {
    std::vector<pid_t> users;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // A path that cannot be stat'ed yields no users.
    if (::stat(native.constData(), &info) != 0) return users;
    const FileId file{info.st_dev, info.st_ino};
    // The canonical path resolves links and is empty when the file cannot be resolved; MapsHold
    // then skips the path match.
    const QByteArray canonical = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    for (const pid_t pid : ProcessIds())
        if (OpenFilesHold(pid, file) || MapsHold(pid, file, canonical)) users.push_back(pid);
    return users;
}

HeldFiles HeldFiles::Read() {
    HeldFiles held;
    for (const pid_t pid : ProcessIds()) {
        AnyOpenFile(pid, [&held](const FileId& open) {
            held.files_.insert({open.device, open.inode});
            // Returning false keeps AnyOpenFile going through every descriptor.
            return false;
        });
        for (FileMapping& mapping : FileMappings(pid)) {
            held.files_.insert({mapping.device, mapping.inode});
            // The mapping is a temporary copy, so its path can be moved into the set.
            held.mappedPaths_.insert(std::move(mapping.path));
        }
    }
    return held;
}

bool HeldFiles::Holds(const QString& path) const {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
    // The device and inode match is tried first; the path fallback only covers mappings on stacked
    // file systems.
    if (files_.count({info.st_dev, info.st_ino}) != 0) return true;
    // Stacked file systems show the lower device in mappings; the path still names the file.
    const QByteArray canonical = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    return !canonical.isEmpty() && mappedPaths_.count(canonical) != 0;
}

}  // namespace portlex::platform
