#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>

#include "platform/unique_fd.h"

// File access for the zlb archive only: descriptors, exact positioned reads, CRC-32 of file
// ranges and unique temporary files beside a target.
namespace portlex::zlb_io {

using Fd = platform::UniqueFd;

// Which file, and which version of it: equal identities mean the content was not replaced or
// rewritten in between.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of an open regular file; size -1 for anything else.
FileIdentity IdentityOf(int fd);
FileIdentity IdentityOf(const QString& path);

int OpenForReading(const QString& path);

// False when the file ends before `length` bytes were read.
bool ReadExactAt(int fd, char* buffer, int64_t length, int64_t offset);
bool WriteAll(int fd, const char* data, int64_t length);

uint32_t Crc32(uint32_t crc, const char* data, int64_t length);
// The CRC of `a` followed by `b`, given both CRCs and the length of `b`.
uint32_t Crc32Combine(uint32_t a, uint32_t b, int64_t lengthOfB);
// CRC-32 of `length` bytes from `offset`; large ranges are split over up to `threads` threads.
// `ok` becomes false when the file is shorter.
uint32_t Crc32OfRange(int fd, int64_t offset, int64_t length, int threads, bool& ok);

// Copies `length` bytes from `in` at `inOffset` to `out` at its current position, in the
// kernel where it can.
bool CopyRange(int in, int64_t inOffset, int out, int64_t length);

// Creates a new empty file "ZLB" + six random characters + ".tmp" in `folder` (mode 0666
// before the umask) and returns its descriptor, or -1; `path` receives the name.
int CreateUniqueFile(const QString& folder, QString& path);

// Removes a temporary file unless released.
class TempFileGuard {
  public:
    explicit TempFileGuard(QString path) : path_(std::move(path)) {}
    ~TempFileGuard();
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void Release() { path_.clear(); }

  private:
    QString path_;
};

}  // namespace portlex::zlb_io
