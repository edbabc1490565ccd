/*
 * Opens ZIP archives from memory or a file path, decodes entry names, finds an entry by name and
 * reads an entry's data in bounded pieces. FindEntryStat names entries through EntryName and takes
 * the first whose name matches and whose stat reads. ReadEntry checks the declared size against
 * the caller's budget before opening the entry, then streams the data to a callback and lowers the
 * budget by each piece.
 */
#include "foundation/zip_archive.h"

#include <QFile>

#include <cstring>
#include <vector>

#include "platform/code_page.h"

namespace portlex::zip_detail {
namespace {

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// True for an empty name; bytes below 0x80 read the same in UTF-8 and the legacy code page, so
// such names skip the strict lookup.
bool IsAscii(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace

ZipHandle OpenZipBuffer(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // On failure the source still belongs to the caller and is freed here; on success the archive
    // handle owns it.
    if (!zip && source) zip_source_free(source);
    zip_error_fini(&error);
    return ZipHandle(zip);
}

ZipHandle OpenZipFile(const QString& path) {
    int error = 0;
    // The error code is dropped; a failed open gives a null handle.
    return ZipHandle(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
}

bool EntryName(zip_t* zip, zip_uint64_t index, QString& name) {
    const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (!raw) return false;
    const std::size_t length = std::strlen(raw);
    if (IsAscii(raw, length)) {
        name = QString::fromLatin1(raw, static_cast<qsizetype>(length));
        return true;
    }
    // Strict decoding gives the raw bytes back only for names marked as UTF-8; any other
    // name comes back converted from CP437 and so differs.
    const char* strict = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
    if (!strict) return false;
    const QByteArrayView bytes(raw, static_cast<qsizetype>(length));
    name = std::strcmp(strict, raw) == 0 ? QString::fromUtf8(bytes) : platform::FromLegacy(bytes);
    return true;
}

std::optional<zip_stat_t> FindEntryStat(zip_t* zip,
                                        const std::function<bool(const QString&)>& matches) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        QString name;
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A name that fails or does not match is skipped before its stat is read.
        if (!EntryName(zip, index, name) || !matches(name) ||
            zip_stat_index(zip, index, 0, &stat) != 0)
            continue;
        return stat;
    }
    return std::nullopt;
}

bool ReadEntry(zip_t* zip, zip_uint64_t index, qint64& budget,
               const std::function<bool(QByteArrayView)>& write) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return false;
    // Refused before any decompression, e.g. a declared 10 bytes against a budget of 5.
    if (stat.size > static_cast<zip_uint64_t>(budget)) return false;
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip, index, 0));
    if (!file) return false;

    qint64 left = static_cast<qint64>(stat.size);
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        // Ask for one byte more than declared so that surplus data shows.
        const std::size_t want = static_cast<std::size_t>(
            std::min<qint64>(static_cast<qint64>(buffer.size()), left + 1));
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), want);
        if (got < 0) return false;
        // End of data; the check below then fails an entry shorter than declared.
        if (got == 0) break;
        if (got > left) return false;
        left -= got;
        budget -= got;
        if (!write(QByteArrayView(buffer.data(), static_cast<qsizetype>(got)))) return false;
    }
    return left == 0;
}

}  // namespace portlex::zip_detail
