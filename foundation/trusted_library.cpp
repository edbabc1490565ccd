#include "foundation/trusted_library.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <set>
#include <utility>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "platform/elf_dependencies.h"
#include "platform/memory_maps.h"
#include "platform/unique_fd.h"

namespace portlex {

namespace {

constexpr char kDescriptorFolder[] = "/proc/self/fd/";
// Libraries needed from beside one another, one below the other.
constexpr qsizetype kMaxLibrariesBeside = 32;

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// True when the owner's own group is the only one that can write besides the owner: the group
// has exactly one member, the owner (by primary group, or as its one listed member). A group
// the owner does not belong to is no one's own.
bool OwnersPrivateGroup(uid_t owner, gid_t groupId) {
    std::vector<char> buffer(16384);
    passwd ownerEntry{};
    passwd* ownerFound = nullptr;
    if (::getpwuid_r(owner, &ownerEntry, buffer.data(), buffer.size(), &ownerFound) != 0 ||
        ownerFound == nullptr) {
        return false;
    }
    const QByteArray ownerName(ownerEntry.pw_name);
    std::vector<char> groupBuffer(16384);
    group groupEntry{};
    group* groupFound = nullptr;
    if (::getgrgid_r(groupId, &groupEntry, groupBuffer.data(), groupBuffer.size(), &groupFound) !=
            0 ||
        groupFound == nullptr) {
        return false;
    }
    // The owner is a member by its primary group or as the one listed member.
    bool ownerMember = ownerEntry.pw_gid == groupId;
    if (groupEntry.gr_mem[0] != nullptr) {
        if (ownerName != groupEntry.gr_mem[0] || groupEntry.gr_mem[1] != nullptr) return false;
        ownerMember = true;
    }
    // Every user whose primary group it is must be the owner; an entry that cannot be read
    // counts as another. A name service that does not list its users shows none.
    ::setpwent();
    bool others = false;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int failure = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (failure != 0 || found == nullptr) {
            others = failure != 0 && failure != ENOENT;
            break;
        }
        if (entry.pw_gid != groupId) continue;
        if (entry.pw_uid != owner) {
            others = true;
            break;
        }
    }
    ::endpwent();
    return !others && ownerMember;
}

// True when someone other than the owner may write what `info` describes: the write bit for
// others, or the group's unless the group is the owner's own.
bool WritableByOthers(const struct stat& info) {
    if ((info.st_mode & S_IWOTH) != 0) return true;
    return (info.st_mode & S_IWGRP) != 0 && !OwnersPrivateGroup(info.st_uid, info.st_gid);
}

// Why the folder, or one above it, could be changed by someone else; empty when none can.
QString FolderChainRefusal(const QString& folder) {
    QString current = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        struct stat info {};
        if (::stat(QFile::encodeName(current).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return QStringLiteral("文件夹\"%1\"无法读取").arg(current);
        if (!TrustedOwner(info.st_uid))
            return QStringLiteral("文件夹\"%1\"属于其他用户（%2）").arg(current).arg(info.st_uid);
        if (WritableByOthers(info) && (info.st_mode & S_ISVTX) == 0)
            return QStringLiteral("文件夹\"%1\"可被其他用户写入").arg(current);
        if (current == QLatin1String("/")) return {};
        current = QFileInfo(current).path();
    }
}

// The library file opened (a link at its name is not followed) and checked; `fd` holds it
// open when the refusal is empty.
QString OpenCheckedLibrary(const QString& path, const std::optional<LibraryRecord>& record,
                           platform::UniqueFd& fd) {
    // A bare name would be searched on the library path.
    if (!QDir::isAbsolutePath(path)) return QStringLiteral("文件\"%1\"不是绝对路径").arg(path);
    const QByteArray native = QFile::encodeName(path);
    fd = platform::UniqueFd(
        ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int openError = errno;
    struct stat info {};
    if (!fd.valid()) {
        return openError == ELOOP ? QStringLiteral("文件\"%1\"是链接").arg(path)
                                  : QStringLiteral("文件\"%1\"无法打开").arg(path);
    }
    if (::fstat(fd.get(), &info) != 0) return QStringLiteral("文件\"%1\"无法读取").arg(path);
    if (!S_ISREG(info.st_mode)) return QStringLiteral("\"%1\"不是普通文件").arg(path);
    if (!TrustedOwner(info.st_uid))
        return QStringLiteral("文件\"%1\"属于其他用户（%2）").arg(path).arg(info.st_uid);
    if (WritableByOthers(info)) return QStringLiteral("文件\"%1\"可被其他用户写入").arg(path);
    // The folders as named and as they really are (a link in the path leads elsewhere).
    const QFileInfo file(path);
    for (const QString& folder : {file.absolutePath(), file.canonicalPath()}) {
        const QString refusal = FolderChainRefusal(folder);
        if (!refusal.isEmpty()) return refusal;
    }
    if (record) {
        // The open file itself, whatever its name leads to by now.
        const qint32 crc =
            CalcFileCrc32(QLatin1String(kDescriptorFolder) + QString::number(fd.get()));
        if (info.st_size != record->size || crc != record->crc32) {
            return QStringLiteral(
                       "文件\"%1\"与服务器的记录不符（大小 %2，应为 %3；CRC %4，应为 %5）")
                .arg(path)
                .arg(qint64(info.st_size))
                .arg(record->size)
                .arg(crc)
                .arg(record->crc32);
        }
    }
    return {};
}

// The descriptor numbers whose "/proc/self/fd/N" is the name of a loaded library.
std::set<int> DescriptorNamesLoaded() {
    std::set<int> numbers;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const QByteArray name(info->dlpi_name != nullptr ? info->dlpi_name : "");
            if (name.startsWith(kDescriptorFolder)) {
                bool ok = false;
                const int number = name.mid(int(sizeof kDescriptorFolder) - 1).toInt(&ok);
                if (ok) static_cast<std::set<int>*>(data)->insert(number);
            }
            return 0;
        },
        &numbers);
    return numbers;
}

// True when the loaded library `handle` is the file open at `fd`: what the loader mapped for
// it and a mapping of the descriptor show the same device and inode (both as mappings, so a
// stacked file system shows the same file for both).
bool LoadedFromDescriptor(void* handle, int fd) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr)
        return false;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* view = ::mmap(nullptr, page, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return false;
    const std::optional<platform::FileMapping> checked = platform::FileMappedAt(view);
    ::munmap(view, page);
    const std::optional<platform::FileMapping> loaded = platform::FileMappedAt(map->l_ld);
    return checked && loaded && checked->device == loaded->device &&
           checked->inode == loaded->inode;
}

// dlopen of the file open at `fd` through its name "/proc/self/fd/N". The loader answers a
// name it knows with the library it knows it for: the name a library was loaded under, and
// every further name it was given for a file it had loaded already (one loaded twice, or one
// that stays mapped after dlclose), which dl_iterate_phdr does not show. So N is one that no
// loaded library is known by, asked first without loading anything.
void* LoadThroughDescriptor(const QString& path, platform::UniqueFd& fd, int flags) {
    constexpr int kNameAttempts = 64;
    std::set<int> taken = DescriptorNamesLoaded();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (taken.count(fd.get()) != 0) {
            fd = platform::UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, *taken.rbegin() + 1));
            if (!fd.valid()) throw Error(QStringLiteral("文件\"%1\"无法打开").arg(path));
        }
        const QByteArray name = kDescriptorFolder + QByteArray::number(fd.get());
        if (void* known = ::dlopen(name.constData(), RTLD_LAZY | RTLD_NOLOAD)) {
            const bool same = LoadedFromDescriptor(known, fd.get());
            ::dlclose(known);
            if (!same) {
                taken.insert(fd.get());
                continue;
            }
        }
        ::dlerror();
        void* handle = ::dlopen(name.constData(), flags);
        if (handle == nullptr)
            throw Error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(::dlerror())));
        if (!LoadedFromDescriptor(handle, fd.get())) {
            ::dlclose(handle);
            throw Error(
                QStringLiteral("加载文件\"%1\"得到的是另一个已加载的库，未加载！").arg(path));
        }
        return handle;
    }
    throw Error(QStringLiteral("文件\"%1\"找不到可用的描述符名称，未加载！").arg(path));
}

// `entry` of a search path with "$ORIGIN" (or "${ORIGIN}") put as `folder`; nullopt when it
// has none.
std::optional<QByteArray> WithOrigin(const QByteArray& entry, const QByteArray& folder) {
    QByteArray result;
    bool origin = false;
    for (qsizetype at = 0; at < entry.size();) {
        const bool braced = entry.mid(at).startsWith("${ORIGIN}");
        const qsizetype after = at + (braced ? 9 : 7);
        const bool bare =
            !braced && entry.mid(at).startsWith("$ORIGIN") &&
            (after == entry.size() ||
             !(std::isalnum(static_cast<uchar>(entry[after])) || entry[after] == '_'));
        if (braced || bare) {
            result += folder;
            at = after;
            origin = true;
        } else {
            result += entry[at++];
        }
    }
    if (!origin) return std::nullopt;
    return result;
}

struct LibraryBeside {
    QByteArray name;  // as the library needs it
    QString path;
};

// The libraries that the file open at `fd` needs and that its search path finds beside it,
// through "$ORIGIN" (the folder of `path`): loaded through its descriptor, its "$ORIGIN" is
// "/proc/self/fd", so the loader would look for them there and then on the system's path.
std::vector<LibraryBeside> LibrariesBeside(const QString& path, int fd) {
    std::vector<LibraryBeside> beside;
    const std::optional<platform::ElfDependencies> dependencies = platform::ReadElfDependencies(fd);
    if (!dependencies) return beside;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    for (const QByteArray& name : dependencies->needed) {
        if (name.isEmpty() || name.contains('/')) continue;
        for (const QByteArray& entry : dependencies->searchPath) {
            if (entry.isEmpty()) continue;
            const std::optional<QByteArray> expanded = WithOrigin(entry, folder);
            const QByteArray candidate = expanded.value_or(entry) + '/' + name;
            struct stat info {};
            if (::stat(candidate.constData(), &info) != 0) continue;
            // The first folder of the search path that holds it is where it was looked up.
            if (expanded) beside.push_back({name, QFile::decodeName(candidate)});
            break;
        }
    }
    return beside;
}

// The paths being loaded on this thread (cleaned), so that libraries that need each other are
// refused rather than loaded without end.
QStringList& LoadsInProgress() {
    thread_local QStringList paths;
    return paths;
}

struct LibraryHandle {
    void* handle = nullptr;
    explicit LibraryHandle(void* h) : handle(h) {}
    LibraryHandle(LibraryHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    LibraryHandle(const LibraryHandle&) = delete;
    ~LibraryHandle() {
        if (handle != nullptr) ::dlclose(handle);
    }
};

// Each library the file needs from beside it, checked and loaded, and known to the loader by
// the name the file needs it by.
std::vector<LibraryHandle> LoadLibrariesBeside(const QString& path, int fd, int flags,
                                               const LibraryRecords& besideRecords) {
    std::vector<LibraryHandle> loaded;
    for (const LibraryBeside& library : LibrariesBeside(path, fd)) {
        const QString needed = QString::fromLocal8Bit(library.name);
        const QString prefix = QStringLiteral("文件\"%1\"所需的\"%2\"：").arg(path, needed);
        if (LoadsInProgress().contains(QDir::cleanPath(library.path)) ||
            LoadsInProgress().size() >= kMaxLibrariesBeside)
            throw Error(prefix + QStringLiteral("这些库互相依赖，未加载！"));
        try {
            loaded.emplace_back(OpenTrustedLibrary(
                library.path, flags, besideRecords ? besideRecords(library.path) : std::nullopt,
                besideRecords));
        } catch (const Error& refusal) {
            throw Error(prefix + refusal.text());
        }
        void* byName = ::dlopen(library.name.constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (byName != nullptr) ::dlclose(byName);
        if (byName != loaded.back().handle) {
            throw Error(
                prefix +
                QStringLiteral(
                    "加载器按此名称找到的不是\"%1\"（它没有这个名称，或已有同名的库），未加载！")
                    .arg(library.path));
        }
    }
    return loaded;
}

}  // namespace

QString LibraryRefusal(const QString& path, const std::optional<LibraryRecord>& record) {
    platform::UniqueFd fd;
    return OpenCheckedLibrary(path, record, fd);
}

void* OpenTrustedLibrary(const QString& path, int flags, const std::optional<LibraryRecord>& record,
                         const LibraryRecords& besideRecords) {
    platform::UniqueFd fd;
    const QString refusal = OpenCheckedLibrary(path, record, fd);
    if (!refusal.isEmpty()) throw Error(refusal + QStringLiteral("，未加载！"));
    LoadsInProgress().append(QDir::cleanPath(path));
    struct Done {
        ~Done() { LoadsInProgress().removeLast(); }
    } done;
    // Held until the library holds them itself.
    const std::vector<LibraryHandle> beside =
        LoadLibrariesBeside(path, fd.get(), flags, besideRecords);
    return LoadThroughDescriptor(path, fd, flags);
}

}  // namespace portlex
