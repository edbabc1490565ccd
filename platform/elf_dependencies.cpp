/*
 * Lists what an ELF file's dynamic section asks the loader for. It reads the file header, the
 * program headers and the PT_DYNAMIC segment, and collects the DT_NEEDED offsets, the run paths
 * and the string table's address and size. It then maps the table's address to a file offset
 * through a loadable segment and reads each name from there. Every read uses pread, and each is
 * capped by the limits below so that counts in a damaged file cannot force huge allocations.
 */
#include "platform/elf_dependencies.h"

#include <elf.h>
#include <endian.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace portlex::platform {
namespace {

// These cap the program header count, the dynamic segment's size and the length of one name.
constexpr quint64 kMaxProgramHeaders = 4096;
constexpr quint64 kMaxDynamicBytes = 1 << 20;
constexpr quint64 kMaxNameBytes = 1 << 16;

#if __BYTE_ORDER == __LITTLE_ENDIAN
constexpr unsigned char kNativeData = ELFDATA2LSB;
#else
constexpr unsigned char kNativeData = ELFDATA2MSB;
#endif
// Only files of the native class and byte order pass, so the ElfW structures can be read straight
// from the file with no byte swapping.
constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

using FileHeader = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using DynamicEntry = ElfW(Dyn);

// Reads exactly `size` bytes at `offset`; false when the file holds fewer.
bool ReadAt(int fd, quint64 offset, void* out, quint64 size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        // The offset must fit in off_t before it is passed to pread.
        if (offset > quint64(INT64_MAX)) return false;
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        // pread may return fewer bytes, so the loop goes on. End of file (0) or an error fails the
        // whole read.
        if (n <= 0) return false;
        bytes += n;
        offset += quint64(n);
        size -= quint64(n);
    }
    return true;
}

// The file offset of the address `address` of the loaded image, through the loadable segment
// whose file bytes hold it.
std::optional<quint64> FileOffsetOf(const std::vector<ProgramHeader>& segments, quint64 address) {
    for (const ProgramHeader& segment : segments) {
        // Only p_filesz counts, so an address outside the segment's file bytes (in its memory-only
        // tail) finds no offset. The comparison comes before the subtraction, so the subtraction
        // cannot wrap.
        if (segment.p_type != PT_LOAD || address < segment.p_vaddr ||
            address - segment.p_vaddr >= segment.p_filesz)
            continue;
        return quint64(segment.p_offset) + (address - segment.p_vaddr);
    }
    return std::nullopt;
}

// The NUL-ended name at `offset` of the string table of `size` bytes at `table`.
std::optional<QByteArray> NameAt(int fd, quint64 table, quint64 size, quint64 offset) {
    // These guards keep table + offset + the capped length within int64.
    if (offset >= size || table > quint64(INT64_MAX) - kMaxNameBytes ||
        offset > quint64(INT64_MAX) - kMaxNameBytes - table)
        return std::nullopt;
    // At most what is left of the table, up to the cap: for a table of 100 bytes and offset 90, 10
    // bytes are read.
    QByteArray name(int(std::min(size - offset, kMaxNameBytes)), '\0');
    qint64 got = 0;
    while (got < name.size()) {
        const ssize_t n = ::pread(fd, name.data() + got, size_t(name.size() - got),
                                  static_cast<off_t>(table + offset + quint64(got)));
        if (n <= 0) break;
        got += n;
    }
    const qsizetype end = name.left(got).indexOf('\0');
    // A name with no NUL in the bytes read, whether cut off by the table's end, the cap or the end
    // of the file, is a failure.
    if (end < 0) return std::nullopt;
    name.truncate(end);
    return name;
}

}  // namespace

std::optional<ElfDependencies> ReadElfDependencies(int fd) {
    FileHeader header{};
    if (!ReadAt(fd, 0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != kNativeClass || header.e_ident[EI_DATA] != kNativeData ||
        header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum > kMaxProgramHeaders)
        return std::nullopt;
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!ReadAt(fd, header.e_phoff, segments.data(), segments.size() * sizeof(ProgramHeader)))
        return std::nullopt;

    ElfDependencies dependencies;
    const ProgramHeader* dynamicSegment = nullptr;
    // When several PT_DYNAMIC headers exist, the last one is used.
    for (const ProgramHeader& segment : segments)
        if (segment.p_type == PT_DYNAMIC) dynamicSegment = &segment;
    // A file without a dynamic segment gives empty lists, not nullopt.
    if (dynamicSegment == nullptr) return dependencies;
    if (dynamicSegment->p_filesz > kMaxDynamicBytes) return std::nullopt;
    // A partial trailing entry is dropped by the integer division.
    std::vector<DynamicEntry> entries(dynamicSegment->p_filesz / sizeof(DynamicEntry));
    if (!ReadAt(fd, dynamicSegment->p_offset, entries.data(),
                entries.size() * sizeof(DynamicEntry)))
        return std::nullopt;

    std::vector<quint64> needed;
    std::optional<quint64> runPath, rPath, tableAddress, tableSize;
    for (const DynamicEntry& entry : entries) {
        // Entries after DT_NULL are ignored. A repeated RUNPATH, RPATH, STRTAB or STRSZ keeps its
        // last value.
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED)
            needed.push_back(entry.d_un.d_val);
        else if (entry.d_tag == DT_RUNPATH)
            runPath = entry.d_un.d_val;
        else if (entry.d_tag == DT_RPATH)
            rPath = entry.d_un.d_val;
        else if (entry.d_tag == DT_STRTAB)
            tableAddress = entry.d_un.d_ptr;
        else if (entry.d_tag == DT_STRSZ)
            tableSize = entry.d_un.d_val;
    }
    // The string table is required only when there is a name to read.
    if (needed.empty() && !runPath && !rPath) return dependencies;
    if (!tableAddress || !tableSize) return std::nullopt;
    const std::optional<quint64> table = FileOffsetOf(segments, *tableAddress);
    if (!table) return std::nullopt;
    for (const quint64 offset : needed) {
        const std::optional<QByteArray> name = NameAt(fd, *table, *tableSize, offset);
        if (!name) return std::nullopt;
        dependencies.needed << *name;
    }
    // DT_RUNPATH takes precedence; DT_RPATH is read only when there is no RUNPATH.
    if (const std::optional<quint64> path = runPath ? runPath : rPath) {
        const std::optional<QByteArray> folders = NameAt(fd, *table, *tableSize, *path);
        if (!folders) return std::nullopt;
        dependencies.searchPath = folders->split(':');
    }
    return dependencies;
}

}  // namespace portlex::platform
