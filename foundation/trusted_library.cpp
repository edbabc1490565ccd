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

#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "platform/loader_list.h"
#include "platform/memory_maps.h"
#include "platform/unique_fd.h"

namespace portlex {

namespace {

constexpr char kDescriptorFolder[] = "/proc/self/fd/";

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// True when the owner's own group is the only one that can write besides the owner: a
// user-private group, named as the owner, with exactly one member, the owner (by primary group,
// or as its one listed member), and no user the name service lists has it as primary group. A
// group the owner does not belong to is no one's own. The name is asked even where every user
// seems listed: a name service may list only some (directory services list none, or only the
// local accounts), and the accounts whose primary group a shared group is cannot all be seen.
bool OwnersPrivateGroup(uid_t owner, gid_t groupId) {
    std::vector<char> buffer(16384);
    passwd ownerEntry{};
    passwd* ownerFound = nullptr;
    if (::getpwuid_r(owner, &ownerEntry, buffer.data(), buffer.size(), &ownerFound) != 0 ||
        ownerFound == nullptr) {
        return false;
    }
    const QByteArray ownerName(ownerEntry.pw_name);
    const gid_t ownerPrimary = ownerEntry.pw_gid;
    std::vector<char> groupBuffer(16384);
    group groupEntry{};
    group* groupFound = nullptr;
    if (::getgrgid_r(groupId, &groupEntry, groupBuffer.data(), groupBuffer.size(), &groupFound) !=
            0 ||
        groupFound == nullptr) {
        return false;
    }
    // The owner is a member by its primary group or as the one listed member.
    bool ownerMember = ownerPrimary == groupId;
    if (groupEntry.gr_mem[0] != nullptr) {
        if (ownerName != groupEntry.gr_mem[0] || groupEntry.gr_mem[1] != nullptr) return false;
        ownerMember = true;
    }
    // Every user whose primary group it is must be the owner; an entry that cannot be read
    // counts as another.
    ::setpwent();
    bool others = false, ownerListed = false;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int failure = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (failure != 0 || found == nullptr) {
            others = failure != 0 && failure != ENOENT;
            break;
        }
        if (entry.pw_uid == owner) ownerListed = true;
        if (entry.pw_gid != groupId) continue;
        if (entry.pw_uid != owner) {
            others = true;
            break;
        }
    }
    ::endpwent();
    if (others || !ownerMember || QByteArray(groupEntry.gr_name) != ownerName) return false;
    return ownerListed || ownerPrimary == groupId;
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

// Why someone else could put a file where the loader looks in `folder` before it takes what it
// needs from a folder after it: the folder, or the nearest one above it that exists, must be
// writable by no one else (the sticky bit keeps no one from adding a file), and the folders
// above it pass as the chain of a library's folder does.
QString SearchedFolderRefusal(const QString& folder) {
    QString existing = QDir::cleanPath(folder);
    struct stat info {};
    while (::stat(QFile::encodeName(existing).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (existing == QLatin1String("/")) return QStringLiteral("文件夹\"/\"无法读取");
        existing = QFileInfo(existing).path();
    }
    if (WritableByOthers(info)) {
        return QStringLiteral("加载器会在\"%1\"中查找，该文件夹可被其他用户写入").arg(existing);
    }
    return FolderChainRefusal(existing);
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

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator<(const FileId& other) const {
        return std::pair(device, inode) < std::pair(other.device, other.inode);
    }
    bool operator==(const FileId& other) const = default;
};

FileId IdOf(const platform::FileMapping& mapping) { return {mapping.device, mapping.inode}; }

// The file open at `fd` as a mapping shows it (a stacked file system shows the file below it,
// as the loader's mappings do); nullopt when it cannot be mapped.
std::optional<FileId> MappedIdOf(int fd) {
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* view = ::mmap(nullptr, page, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return std::nullopt;
    const std::optional<platform::FileMapping> mapping = platform::FileMappedAt(view);
    ::munmap(view, page);
    if (!mapping) return std::nullopt;
    return IdOf(*mapping);
}

// The file mapped at `address` in `mappings`.
std::optional<FileId> IdAt(const std::vector<platform::FileMapping>& mappings, quintptr address) {
    for (const platform::FileMapping& mapping : mappings)
        if (mapping.start <= address && address < mapping.end) return IdOf(mapping);
    return std::nullopt;
}

// The objects the loader has loaded, each by where its first file segment is mapped and its
// name (the main program's is empty), the kernel's virtual object left out.
struct LoadedObject {
    quintptr address = 0;
    QByteArray name;
    bool operator<(const LoadedObject& other) const {
        return std::tie(address, name) < std::tie(other.address, other.name);
    }
};
std::set<LoadedObject> LoadedObjects() {
    std::set<LoadedObject> objects;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            for (ElfW(Half) n = 0; n < info->dlpi_phnum; ++n) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[n];
                if (segment.p_type != PT_LOAD || segment.p_offset != 0) continue;
                static_cast<std::set<LoadedObject>*>(data)->insert(
                    {quintptr(info->dlpi_addr + segment.p_vaddr),
                     QByteArray(info->dlpi_name != nullptr ? info->dlpi_name : "")});
                break;
            }
            return 0;
        },
        &objects);
    return objects;
}

// The files of the objects the loader has loaded, by their names.
std::map<QByteArray, FileId> LoadedFiles(const std::vector<platform::FileMapping>& mappings) {
    std::map<QByteArray, FileId> files;
    for (const LoadedObject& object : LoadedObjects())
        if (const std::optional<FileId> id = IdAt(mappings, object.address))
            files.emplace(object.name, *id);
    return files;
}

// The file the loader mapped for the library `handle`, among this process's `mappings`.
std::optional<FileId> LoadedFileOf(void* handle,
                                   const std::vector<platform::FileMapping>& mappings) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr)
        return std::nullopt;
    return IdAt(mappings, reinterpret_cast<quintptr>(map->l_ld));
}

// One trusted load at a time: what a load added to the loader's objects is told by what was
// there before.
std::mutex& LoadLock() {
    static std::mutex lock;
    return lock;
}

// A file that was not checked and that a refused load could not unload (linked with
// -z nodelete, or holding a unique symbol); empty while there is none. Under LoadLock().
QString& UncheckedLeftLoaded() {
    static QString name;
    return name;
}

// The names under which trusted loads had the loader map a file; under LoadLock().
std::set<QByteArray>& TrustedLoadNames() {
    static std::set<QByteArray> names;
    return names;
}

// The files that loading `loadPath` maps besides it, as the platform's loader finds them,
// each checked as the library is (a name that is a link to a file passes when the link's
// folders and the file do), with its record from `records`; files of objects the loader has
// loaded already are not looked at, unless it holds an earlier build under that name. Every
// other place the loader tries on the way must be one that no one else can fill. Records are
// asked by the path in the folder of `path` as named, for a file the loader finds in its real
// folder. Adds each file checked, by the loader's name for it, to `checked`.
void CheckFilesLoadMaps(const QString& path, const QByteArray& loadPath,
                        const LibraryRecords& records, std::map<QByteArray, FileId>& checked) {
    const QString realFolder = QFileInfo(QFile::decodeName(loadPath)).path() + QLatin1Char('/');
    const QString namedFolder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    const platform::LoaderList list = platform::ListLoaderFiles(loadPath);
    if (!list.failure.isEmpty()) {
        throw Error(
            QStringLiteral("文件\"%1\"：加载器无法加载它（%2），未加载！").arg(path, list.failure));
    }
    const std::map<QByteArray, FileId> loaded = LoadedFiles(platform::FileMappings(0));
    std::set<FileId> loadedIds;
    for (const auto& [name, id] : loaded) loadedIds.insert(id);
    const std::set<QByteArray> listed(list.paths.begin(), list.paths.end());
    std::map<QString, QString> searched;  // folder → its refusal
    for (const QByteArray& tried : list.tried) {
        if (listed.count(tried) != 0) continue;
        const QString folder = QFileInfo(QFile::decodeName(tried)).path();
        auto known = searched.find(folder);
        if (known == searched.end())
            known = searched.emplace(folder, SearchedFolderRefusal(folder)).first;
        if (!known->second.isEmpty()) {
            throw Error(
                QStringLiteral("文件\"%1\"所需的\"%2\"：%3，未加载！")
                    .arg(path, QFileInfo(QFile::decodeName(tried)).fileName(), known->second));
        }
    }
    for (const QByteArray& name : list.paths) {
        const QString needed = QFile::decodeName(name);
        const QString prefix = QStringLiteral("文件\"%1\"所需的\"%2\"：").arg(path, needed);
        {
            const platform::UniqueFd probe(
                ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            // (A file that cannot be mapped has no id any loaded object has.)
            const FileId id =
                (probe.valid() ? MappedIdOf(probe.get()) : std::nullopt).value_or(FileId{});
            // The loader answers that name with what it loaded then: for a file a trusted load
            // brought in, that is an earlier build (the libraries the program started with
            // stay what they were).
            const auto held = loaded.find(name);
            const bool fromTrustedLoad = [&name] {
                const std::lock_guard<std::mutex> lock(LoadLock());
                return TrustedLoadNames().count(name) != 0;
            }();
            if (held != loaded.end() && !(held->second == id) && fromTrustedLoad) {
                throw Error(prefix +
                            QStringLiteral("加载器仍持有它先前的版本，须重新启动程序才能加载新的，"
                                           "未加载！"));
            }
            if (loadedIds.count(id) != 0) continue;
        }
        const QString file = QFileInfo(needed).canonicalFilePath();
        QString refusal = FolderChainRefusal(QFileInfo(needed).absolutePath());
        platform::UniqueFd fd;
        if (refusal.isEmpty()) {
            QString recorded = needed;
            if (recorded.startsWith(realFolder))
                recorded = namedFolder + recorded.mid(realFolder.size());
            refusal = file.isEmpty() ? QStringLiteral("文件\"%1\"无法打开").arg(needed)
                                     : OpenCheckedLibrary(
                                           file, records ? records(recorded) : std::nullopt, fd);
        }
        if (!refusal.isEmpty()) throw Error(prefix + refusal + QStringLiteral("，未加载！"));
        const std::optional<FileId> id = MappedIdOf(fd.get());
        if (!id) throw Error(prefix + QStringLiteral("无法映射，未加载！"));
        checked.emplace(name, *id);
    }
}

}  // namespace

QString LibraryRefusal(const QString& path, const std::optional<LibraryRecord>& record) {
    platform::UniqueFd fd;
    return OpenCheckedLibrary(path, record, fd);
}

void* OpenTrustedLibrary(const QString& path, int flags, const std::optional<LibraryRecord>& record,
                         const LibraryRecords& besideRecords) {
    const auto refuseWhileUncheckedLeft = [&path] {
        const std::lock_guard<std::mutex> lock(LoadLock());
        if (!UncheckedLeftLoaded().isEmpty()) {
            throw Error(QStringLiteral("文件\"%1\"：本进程中仍留有未检查的\"%2\"（一次被拒绝的加载"
                                       "无法将其卸载），须重新启动程序才能加载库，未加载！")
                            .arg(path, UncheckedLeftLoaded()));
        }
    };
    refuseWhileUncheckedLeft();
    platform::UniqueFd fd;
    const QString refusal = OpenCheckedLibrary(path, record, fd);
    if (!refusal.isEmpty()) throw Error(refusal + QStringLiteral("，未加载！"));
    const std::optional<FileId> library = MappedIdOf(fd.get());
    if (!library) throw Error(QStringLiteral("文件\"%1\"无法映射，未加载！").arg(path));
    // Loaded from its real folder, which "$ORIGIN" names to the loader.
    const QByteArray loadPath = QFile::encodeName(QFileInfo(path).canonicalPath() +
                                                  QLatin1Char('/') + QFileInfo(path).fileName());
    std::map<QByteArray, FileId> checked = {{loadPath, *library}};
    CheckFilesLoadMaps(path, loadPath, besideRecords, checked);

    refuseWhileUncheckedLeft();
    const std::lock_guard<std::mutex> lock(LoadLock());
    // The loader answers a path it has loaded with what it loaded then, even when that file
    // is replaced since (a library that stays mapped after dlclose).
    if (void* known = ::dlopen(loadPath.constData(), RTLD_LAZY | RTLD_NOLOAD)) {
        const std::optional<FileId> held = LoadedFileOf(known, platform::FileMappings(0));
        ::dlclose(known);
        if (held != library) {
            throw Error(QStringLiteral("加载器仍持有\"%1\"先前的版本，须重新启动程序才能加载新的，"
                                       "未加载！")
                            .arg(path));
        }
    }
    ::dlerror();
    const std::set<LoadedObject> before = LoadedObjects();
    void* handle = ::dlopen(loadPath.constData(), flags);
    if (handle == nullptr)
        throw Error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(::dlerror())));
    // What the loader mapped for this library must be what was checked: the library itself,
    // and every file it newly mapped under a name the list gave. Objects that other threads
    // load meanwhile are not this library's.
    QString difference;
    std::set<LoadedObject> unchecked;
    const std::vector<platform::FileMapping> mappings = platform::FileMappings(0);
    for (const LoadedObject& object : LoadedObjects()) {
        if (before.count(object) != 0) continue;
        const auto expected = checked.find(object.name);
        if (expected == checked.end()) continue;
        if (IdAt(mappings, object.address) != expected->second) unchecked.insert(object);
    }
    if (LoadedFileOf(handle, mappings) != library) {
        difference = QStringLiteral("加载文件\"%1\"得到的不是检查过的文件，未加载！").arg(path);
    } else if (!unchecked.empty()) {
        difference = QStringLiteral("加载文件\"%1\"时映射了未检查的\"%2\"，未加载！")
                         .arg(path, QFile::decodeName(unchecked.begin()->name));
    }
    if (difference.isEmpty()) {
        for (const auto& [name, id] : checked) TrustedLoadNames().insert(name);
        return handle;
    }
    link_map* own = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 && own != nullptr &&
        LoadedFileOf(handle, mappings) != library) {
        for (const LoadedObject& object : LoadedObjects())
            if (object.name == own->l_name) unchecked.insert(object);
    }
    ::dlclose(handle);
    // What the loader could not unload stays in the process: no later load can be trusted.
    for (const LoadedObject& object : LoadedObjects()) {
        if (unchecked.count(object) != 0 && before.count(object) == 0) {
            UncheckedLeftLoaded() = QFile::decodeName(object.name);
            break;
        }
    }
    throw Error(difference);
}

}  // namespace portlex
