/*
 * Implements the descriptor-level helpers of the zlb archive on POSIX calls and zlib: file
 * identities from stat, exact positioned reads, CRC-32 of file ranges, range copies and unique
 * temporary files. Crc32OfRange cuts a range into block-aligned parts, hashes each part with
 * Crc32OfPart on its own thread or on the calling thread, and joins the part CRCs in order with
 * Crc32Combine. CopyRange tries copy_file_range first and finishes any remainder through a 1 MiB
 * buffer of ReadExactAt and WriteAll. TempFileGuard unlinks its path when destroyed unless Release
 * cleared it.
 */
#include "foundation/zlb_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/write_all.h"

namespace portlex::zlb_io {
namespace {

// One MiB: the size of every copy or CRC buffer and the unit that part lengths are rounded up to.
constexpr int64_t kBlock = 1 << 20;
// Ranges below this are not worth a thread.
constexpr int64_t kMinPerThread = 16 * kBlock;

QByteArray NativePath(const QString& path) { return QFile::encodeName(path); }

FileIdentity IdentityOfStat(const struct stat& st) {
    FileIdentity identity;
    // Anything but a regular file keeps the default identity with size -1. The nanoseconds are
    // kept so that a rewrite of the same size within one second still changes the identity.
    if (!S_ISREG(st.st_mode)) return identity;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modifiedSeconds = st.st_mtim.tv_sec;
    identity.modifiedNanoseconds = st.st_mtim.tv_nsec;
    return identity;
}

// Reads the range one block at a time from zlib's starting value 0. A short read sets ok false and
// returns 0, so callers must test ok rather than the CRC.
uint32_t Crc32OfPart(int fd, int64_t offset, int64_t length, bool& ok) {
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    uint32_t crc = 0;
    for (int64_t done = 0; done < length;) {
        const int64_t piece = std::min(kBlock, length - done);
        if (!ReadExactAt(fd, buffer.get(), piece, offset + done)) {
            ok = false;
            return 0;
        }
        crc = Crc32(crc, buffer.get(), piece);
        done += piece;
    }
    return crc;
}

}  // namespace

FileIdentity IdentityOf(int fd) {
    struct stat st {};
    // A failing fstat also gives the default identity, so it reads the same as a file that is not
    // regular.
    return ::fstat(fd, &st) == 0 ? IdentityOfStat(st) : FileIdentity();
}

FileIdentity IdentityOf(const QString& path) {
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 ? IdentityOfStat(st) : FileIdentity();
}

int OpenForReading(const QString& path) {
    return ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC);
}

bool ReadExactAt(int fd, char* buffer, int64_t length, int64_t offset) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, static_cast<size_t>(length), offset);
        // An interrupted read is retried. End of file (0) or any other error ends with false,
        // leaving the buffer partly filled.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        length -= got;
        offset += got;
    }
    return true;
}

bool WriteAll(int fd, const char* data, int64_t length) {
    return platform::WriteAll(fd, data, length) == 0;
}

uint32_t Crc32(uint32_t crc, const char* data, int64_t length) {
    return static_cast<uint32_t>(
        ::crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<size_t>(length)));
}

uint32_t Crc32Combine(uint32_t a, uint32_t b, int64_t lengthOfB) {
    return static_cast<uint32_t>(::crc32_combine(a, b, static_cast<z_off_t>(lengthOfB)));
}

uint32_t Crc32OfRange(int fd, int64_t offset, int64_t length, int threads, bool& ok) {
    ok = true;
    if (length <= 0) return 0;
    // hardware_concurrency may report 0, so the thread cap is at least 1.
    const int64_t hardware = std::max(1u, std::thread::hardware_concurrency());
    // Example: 100 MiB with 8 threads gives 100 / 16 = 6, min(6, 8) = 6 parts when the machine has
    // at least 6 cores. Below 16 MiB the quotient is 0 and the clamp makes it one part.
    const int64_t parts =
        std::clamp<int64_t>(std::min<int64_t>(length / kMinPerThread, threads), 1, hardware);
    // Rounds up to whole blocks. Continuing the example, 100 MiB / 6 ≈ 16.7 MiB becomes 17 MiB, so
    // five parts of 17 MiB and a last part of 15 MiB.
    const int64_t partLength = (length / parts + kBlock - 1) / kBlock * kBlock;
    std::vector<uint32_t> crcs(parts, 0);
    std::vector<int64_t> lengths(parts, 0);
    std::vector<char> partOk(parts, 1);
    auto work = [&](int64_t part) {
        const int64_t start = part * partLength;
        // The clamp gives a zero length to a part that rounding pushed past the end. Its CRC is
        // then 0, and combining with length 0 leaves the total unchanged.
        lengths[part] = std::clamp<int64_t>(length - start, 0, partLength);
        bool good = true;
        crcs[part] = Crc32OfPart(fd, offset + start, lengths[part], good);
        partOk[part] = good;
    };
    std::vector<std::thread> workers;
    int64_t part = 1;
    try {
        // Part 0 is kept for this thread. If starting a thread throws, `part` is the first index
        // that no thread took.
        for (; part < parts; ++part) workers.emplace_back(work, part);
    } catch (const std::system_error&) {
        // No more threads: the rest is done here.
    }
    for (int64_t rest = part; rest < parts; ++rest) work(rest);
    // Parts no thread took run here, then part 0, while the workers run. Each call writes only its
    // own slots, so no lock is needed.
    work(0);
    // Joining before the vectors are read makes every worker's results visible.
    for (std::thread& worker : workers) worker.join();

    uint32_t crc = crcs[0];
    // Parts are combined strictly in file order. A single failed part makes the whole result 0
    // with ok false.
    for (int64_t i = 0; i < parts; ++i) {
        ok = ok && partOk[i];
        if (i > 0) crc = Crc32Combine(crc, crcs[i], lengths[i]);
    }
    return ok ? crc : 0;
}

bool CopyRange(int in, int64_t inOffset, int out, int64_t length) {
    off64_t from = inOffset;
    int64_t left = length;
    while (left > 0) {
        const ssize_t copied =
            ::copy_file_range(in, &from, out, nullptr, static_cast<size_t>(left), 0);
        if (copied < 0 && errno == EINTR) continue;
        // A return of 0 or an error gives up on the kernel path. The kernel has already advanced
        // `from`, so the buffered loop continues where it stopped.
        if (copied <= 0) break;
        left -= copied;
    }
    if (left == 0) return true;
    // The kernel would not copy (another file system, an old kernel): through a buffer.
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    while (left > 0) {
        const int64_t piece = std::min(kBlock, left);
        if (!ReadExactAt(in, buffer.get(), piece, from) || !WriteAll(out, buffer.get(), piece)) {
            return false;
        }
        from += piece;
        left -= piece;
    }
    return true;
}

int CreateUniqueFile(const QString& folder, QString& path) {
    // The folder and name prefix are joined with '/'. A relative folder resolves against the
    // working directory (AT_FDCWD).
    return platform::CreateUniqueFileAt(AT_FDCWD, folder + QStringLiteral("/ZLB"), u".tmp", 0666,
                                        path);
}

TempFileGuard::~TempFileGuard() {
    if (!path_.isEmpty()) ::unlink(NativePath(path_).constData());
}

}  // namespace portlex::zlb_io
