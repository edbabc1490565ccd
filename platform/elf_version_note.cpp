/*
 * Reads the version record note from an ELF file of either class and byte order. The header's
 * fields are decoded by offset through Reader, not through native structures. NoteRegions lists
 * the note sections, or the note segments when there are none. ReadVersionNote reads each region
 * and lets FindInNotes walk its notes. The first note with the record's name and type goes to
 * ParseDescriptor, which decodes its fixed words and its key-value texts.
 */
#include "platform/elf_version_note.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace portlex::platform {
namespace {

// These caps bound every buffer this file reads, since ReadAt enforces the limit on all reads,
// including headers and tables.
constexpr qint64 kMaxTableBytes = 1 << 20;  // section or program header table
constexpr qint64 kMaxNotesBytes = 1 << 20;  // one note section or segment
constexpr quint32 kSectionNote = 7;         // SHT_NOTE
constexpr quint32 kSegmentNote = 4;         // PT_NOTE

// Reads integers of the file's width and byte order out of a byte buffer; every read is
// checked against the bytes there are.
class Reader {
  public:
    // Holds a reference, so the buffer must outlive the Reader; each use here keeps both in one
    // scope.
    Reader(const QByteArray& bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}

    bool Has(qint64 at, qint64 size) const {
        // Written as size <= size() - at so that at + size cannot overflow.
        return at >= 0 && size >= 0 && at <= bytes_.size() && size <= bytes_.size() - at;
    }
    // No bounds check here, so callers must establish the range first. The bytes 01 02 read as
    // 0x0102 big-endian and 0x0201 little-endian.
    quint64 Uint(qint64 at, int size) const {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint64 byte = static_cast<uchar>(bytes_[at + (big_ ? i : size - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }
    const QByteArray& bytes() const { return bytes_; }

  private:
    const QByteArray& bytes_;
    bool big_;
};

struct Region {
    qint64 offset;
    qint64 size;
    qint64 align;
};

bool ReadAt(QFile& file, qint64 offset, qint64 size, QByteArray& out) {
    // The range is checked against the file's size before seeking, and a short read fails.
    if (offset < 0 || size < 0 || size > kMaxNotesBytes || offset > file.size() ||
        size > file.size() - offset || !file.seek(offset))
        return false;
    out = file.read(size);
    return out.size() == size;
}

std::optional<VersionNote> ParseDescriptor(const Reader& reader, qint64 at, qint64 size) {
    const qint64 fixedBytes = 4 * kVersionFixedWords;
    // The descriptor must hold the 13 fixed words (52 bytes) before any text.
    if (size < fixedBytes) return std::nullopt;
    VersionNote note;
    for (int i = 0; i < kVersionFixedWords; ++i)
        note.fixed[i] = static_cast<quint32>(reader.Uint(at + 4 * i, 4));
    const char* text = reader.bytes().constData() + at + fixedBytes;
    const char* end = reader.bytes().constData() + at + size;
    auto next = [&](QString& out) {
        // A text must end with a NUL inside the descriptor; otherwise the record counts as
        // damaged.
        const void* zero = std::memchr(text, '\0', end - text);
        if (zero == nullptr) return false;
        out = QString::fromUtf8(text, static_cast<const char*>(zero) - text);
        text = static_cast<const char*>(zero) + 1;
        return true;
    };
    for (;;) {
        QString key, value;
        if (!next(key)) return std::nullopt;
        // The empty key ends the record, and bytes after it are ignored. A repeated key keeps its
        // last value.
        if (key.isEmpty()) return note;
        if (!next(value)) return std::nullopt;
        note.strings.insert(key, value);
    }
}

std::optional<VersionNote> FindInNotes(const QByteArray& notes, bool bigEndian, qint64 align) {
    const Reader reader(notes, bigEndian);
    // Rounds up to the alignment: with 4, 5 becomes 8 and 8 stays 8.
    auto aligned = [align](qint64 n) { return (n + align - 1) / align * align; };
    // Each note starts with 12 bytes: the name size, the descriptor size and the type.
    for (qint64 at = 0; reader.Has(at, 12);) {
        const qint64 nameSize = reader.Uint(at, 4);
        const qint64 descSize = reader.Uint(at + 4, 4);
        const quint64 type = reader.Uint(at + 8, 4);
        const qint64 nameAt = at + 12;
        const qint64 descAt = nameAt + aligned(nameSize);
        // A note that runs past the region fails the whole region instead of being skipped.
        if (!reader.Has(nameAt, aligned(nameSize)) || !reader.Has(descAt, descSize))
            return std::nullopt;
        // sizeof counts the trailing NUL, so the name size must equal the name's length plus one.
        if (type == kVersionNoteType && nameSize == sizeof kVersionNoteName &&
            std::memcmp(notes.constData() + nameAt, kVersionNoteName, nameSize) == 0)
            return ParseDescriptor(reader, descAt, descSize);
        at = descAt + aligned(descSize);
    }
    return std::nullopt;
}

// Note sections from the section headers, else note segments from the program headers.
std::vector<Region> NoteRegions(QFile& file, const Reader& header, bool wide) {
    std::vector<Region> regions;
    const int word = wide ? 8 : 4;
    // These are the offsets of e_shoff, e_shentsize, e_shnum, e_phoff, e_phentsize and e_phnum in
    // the 64-bit and 32-bit header layouts.
    const qint64 sectionTable = header.Uint(wide ? 0x28 : 0x20, word);
    const qint64 sectionEntry = header.Uint(wide ? 0x3A : 0x2E, 2);
    const qint64 sectionCount = header.Uint(wide ? 0x3C : 0x30, 2);
    const qint64 programTable = header.Uint(wide ? 0x20 : 0x1C, word);
    const qint64 programEntry = header.Uint(wide ? 0x36 : 0x2A, 2);
    const qint64 programCount = header.Uint(wide ? 0x38 : 0x2C, 2);
    // Byte 5 is EI_DATA, where 2 means big-endian.
    const bool big = header.bytes()[5] == 2;

    QByteArray table;
    // An entry must be at least the class's section header size, and larger entries are allowed.
    // That lower bound, together with the total size check, keeps every fixed-offset read inside
    // the table.
    if (sectionTable > 0 && sectionEntry >= (wide ? 64 : 40) &&
        sectionEntry * sectionCount <= kMaxTableBytes &&
        ReadAt(file, sectionTable, sectionEntry * sectionCount, table)) {
        const Reader sections(table, big);
        for (qint64 i = 0; i < sectionCount; ++i) {
            const qint64 at = i * sectionEntry;
            if (sections.Uint(at + 4, 4) != kSectionNote) continue;
            // These are sh_offset, sh_size and sh_addralign.
            regions.push_back(
                {static_cast<qint64>(sections.Uint(at + (wide ? 0x18 : 0x10), word)),
                 static_cast<qint64>(sections.Uint(at + (wide ? 0x20 : 0x14), word)),
                 static_cast<qint64>(sections.Uint(at + (wide ? 0x30 : 0x20), word))});
        }
        // Segments are consulted only when the sections gave no note region.
        if (!regions.empty()) return regions;
    }
    if (programTable > 0 && programEntry >= (wide ? 56 : 32) &&
        programEntry * programCount <= kMaxTableBytes &&
        ReadAt(file, programTable, programEntry * programCount, table)) {
        const Reader programs(table, big);
        for (qint64 i = 0; i < programCount; ++i) {
            const qint64 at = i * programEntry;
            if (programs.Uint(at, 4) != kSegmentNote) continue;
            // These are p_offset, p_filesz and p_align.
            regions.push_back(
                {static_cast<qint64>(programs.Uint(at + (wide ? 0x08 : 0x04), word)),
                 static_cast<qint64>(programs.Uint(at + (wide ? 0x20 : 0x10), word)),
                 static_cast<qint64>(programs.Uint(at + (wide ? 0x30 : 0x1C), word))});
        }
    }
    return regions;
}

}  // namespace

std::optional<VersionNote> ReadVersionNote(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray ident;
    // The 64-byte read is tried first; the 52-byte fallback lets a very small 32-bit file still
    // pass.
    if (!ReadAt(file, 0, 64, ident) && !ReadAt(file, 0, 52, ident)) return std::nullopt;
    if (!ident.startsWith("\x7F"
                          "ELF") ||
        (ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return std::nullopt;
    const bool wide = ident[4] == 2;
    // A 64-bit file must hold the full 64-byte header.
    if (ident.size() < (wide ? 64 : 52)) return std::nullopt;
    const Reader header(ident, ident[5] == 2);
    for (const Region& region : NoteRegions(file, header, wide)) {
        QByteArray notes;
        if (!ReadAt(file, region.offset, region.size, notes)) continue;
        // Only an alignment of exactly 8 is kept; any other value, including 0, is read as 4.
        if (auto note = FindInNotes(notes, ident[5] == 2, region.align == 8 ? 8 : 4)) return note;
    }
    return std::nullopt;
}

}  // namespace portlex::platform
