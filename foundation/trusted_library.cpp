#include "foundation/trusted_library.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "platform/unique_fd.h"

namespace portlex {

namespace {

constexpr char kDescriptorFolder[] = "/proc/self/fd/";

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// True when the owner's own group is the only one that can write besides the owner: the group
// has exactly one member, the owner (by primary group, or as its one listed member). A group
// with no member at all is no one's own.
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
    int members = 0;
    if (groupEntry.gr_mem[0] != nullptr) {
        if (ownerName != groupEntry.gr_mem[0] || groupEntry.gr_mem[1] != nullptr) return false;
        ++members;
    }
    // Every user whose primary group it is must be the owner; an entry that cannot be read
    // counts as another.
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
        ++members;
    }
    ::endpwent();
    return !others && members > 0;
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

// The descriptor numbers whose "/proc/self/fd/N" names a loaded library: the loader takes a
// name it already knows for that library, whatever file the descriptor now holds.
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

}  // namespace

QString LibraryRefusal(const QString& path, const std::optional<LibraryRecord>& record) {
    platform::UniqueFd fd;
    return OpenCheckedLibrary(path, record, fd);
}

void* OpenTrustedLibrary(const QString& path, int flags,
                         const std::optional<LibraryRecord>& record) {
    platform::UniqueFd fd;
    const QString refusal = OpenCheckedLibrary(path, record, fd);
    if (!refusal.isEmpty()) throw Error(refusal + QStringLiteral("，未加载！"));
    // Loaded through the checked descriptor, so a change of the path since the check does not
    // matter; under a number no loaded library is named by.
    const std::set<int> taken = DescriptorNamesLoaded();
    if (taken.count(fd.get()) != 0) {
        fd = platform::UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, *taken.rbegin() + 1));
        if (!fd.valid()) throw Error(QStringLiteral("文件\"%1\"无法打开").arg(path));
    }
    const QByteArray name = kDescriptorFolder + QByteArray::number(fd.get());
    void* handle = ::dlopen(name.constData(), flags);
    if (handle == nullptr)
        throw Error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(::dlerror())));
    return handle;
}

}  // namespace portlex
