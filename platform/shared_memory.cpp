/*
 * Opens a named POSIX shared-memory object, checks that it belongs to this user with no group or
 * other access, grows it to the requested size and maps it read-write. Object names start with the
 * kIpcNamePrefix setting. Close unmaps and closes; Remove unlinks the name.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/settings.h"

namespace portlex::platform {
namespace {

QByteArray ObjectName(const QString& name) {
    return "/" + (SettingText(kIpcNamePrefix) + name).toUtf8();
}

}  // namespace

SharedMemoryBlock::~SharedMemoryBlock() { Close(); }

SharedMemoryBlock::OpenResult SharedMemoryBlock::Open(const QString& name, std::size_t size) {
    Close();
    const QByteArray object = ObjectName(name);
    // Create it, or else open the one that exists; twice, for a block removed in between.
    for (int attempt = 0; attempt < 2 && !fd_.valid(); ++attempt) {
        fd_ = UniqueFd(::shm_open(object.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        created_ = fd_.valid();
        if (!fd_.valid() && errno == EEXIST)
            fd_ = UniqueFd(::shm_open(object.constData(), O_RDWR | O_CLOEXEC, 0));
        if (!fd_.valid() && errno != ENOENT) break;
    }
    if (!fd_.valid()) return OpenResult::CannotCreate;
    struct stat info {};
    // A block owned by another user or carrying group or other permission bits is refused. The
    // block is grown only when shorter, and ftruncate fills the new part with zeros.
    if (::fstat(fd_.get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 ||
        (info.st_size < static_cast<off_t>(size) &&
         ::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0)) {
        Close();
        return OpenResult::CannotCreate;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
    if (view == MAP_FAILED) {
        Close();
        return OpenResult::CannotMap;
    }
    view_ = view;
    size_ = size;
    return OpenResult::Ok;
}

void SharedMemoryBlock::Close() {
    // size_ is the length mapped by Open, which munmap needs.
    if (view_ != nullptr) ::munmap(view_, size_);
    fd_.Close();
    view_ = nullptr;
    size_ = 0;
    created_ = false;
}

void SharedMemoryBlock::Remove(const QString& name) { ::shm_unlink(ObjectName(name).constData()); }

}  // namespace portlex::platform
