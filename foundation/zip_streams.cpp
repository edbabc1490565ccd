#include "foundation/zip_streams.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/zip_archive.h"

namespace portlex {
namespace {

constexpr zip_uint32_t kCompressionLevel = 6;

// Writes the archive into `archive`, handing one reference of it to the archive handle;
// true on success.
bool WriteOneEntryArchive(const QByteArray& content, zip_source_t* archive) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(archive);
        return false;
    }
    zip_source_t* entry =
        zip_source_buffer(zip, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
    const zip_int64_t index = entry ? zip_file_add(zip, "0", entry, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        if (entry) zip_source_free(entry);
        zip_discard(zip);
        return false;
    }
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kCompressionLevel) != 0 ||
        zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

bool ReadSource(zip_source_t* source, QByteArray& bytes) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return false;
    if (zip_source_open(source) != 0) return false;
    QByteArray result(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t got = zip_source_read(source, result.data(), stat.size);
    zip_source_close(source);
    if (got != static_cast<zip_int64_t>(stat.size)) return false;
    bytes = std::move(result);
    return true;
}

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Deflate expands at most about 1032 times; a declared size beyond that is a lie.
zip_uint64_t MostPlausibleSize(zip_uint64_t compressedSize) {
    return compressedSize * 1100 + 65536;
}

// A deflated entry inflated with zlib straight into a buffer of its declared size, its CRC
// checked: one pass over the data and no copy. nullopt when the entry is not a plain
// deflated one; an empty array with `ok` false when it is damaged, larger or smaller than
// declared, or over the budget.
std::optional<QByteArray> InflateEntry(zip_t* zip, const zip_stat_t& stat, qint64 budget,
                                       bool& ok) {
    ok = false;
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & needed) != needed || stat.comp_method != ZIP_CM_DEFLATE ||
        stat.encryption_method != ZIP_EM_NONE) {
        return std::nullopt;
    }
    if (stat.size > static_cast<zip_uint64_t>(budget) ||
        stat.size > MostPlausibleSize(stat.comp_size)) {
        return QByteArray();
    }
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip, 0, ZIP_FL_COMPRESSED));
    if (!file) return QByteArray();

    QByteArray content(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return QByteArray();
    std::vector<char> input(256 * 1024);
    char spare;  // room for one byte more than declared, so that surplus data shows
    qint64 produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (z.avail_in == 0) {
            const zip_int64_t got = zip_fread(file.get(), input.data(), input.size());
            if (got <= 0) break;
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(got);
        }
        const qint64 room = content.size() - produced;
        const bool surplus = room == 0;
        z.next_out = reinterpret_cast<Bytef*>(surplus ? &spare : content.data() + produced);
        z.avail_out = surplus ? 1 : static_cast<uInt>(std::min<qint64>(room, 1 << 30));
        const uInt before = z.avail_out;
        result = inflate(&z, Z_NO_FLUSH);
        if (surplus && z.avail_out != before) result = Z_DATA_ERROR;
        if (!surplus) produced += before - z.avail_out;
        if (result == Z_BUF_ERROR && z.avail_in > 0) result = Z_DATA_ERROR;
        if (result == Z_BUF_ERROR) result = Z_OK;  // wants more input
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END || produced != content.size() ||
        UpdateCrc32(0, content.constData(), content.size()) != stat.crc) {
        return QByteArray();
    }
    ok = true;
    return content;
}

// A stored entry, read through libzip (which checks its CRC) into a buffer of its size.
bool ReadStoredEntry(zip_t* zip, const zip_stat_t& stat, qint64 budget, QByteArray& content) {
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    if ((stat.valid & needed) != needed || stat.size != stat.comp_size ||
        stat.size > static_cast<zip_uint64_t>(budget)) {
        return false;
    }
    QByteArray buffer(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    qsizetype filled = 0;
    if (!zip_detail::ReadEntry(zip, 0, budget, [&](QByteArrayView piece) {
            if (piece.size() > buffer.size() - filled) return false;
            std::memcpy(buffer.data() + filled, piece.data(), static_cast<size_t>(piece.size()));
            filled += piece.size();
            return true;
        })) {
        return false;
    }
    content = std::move(buffer);
    return true;
}

}  // namespace

bool ZipStream(QByteArray& stream) {
    if (stream.isEmpty()) return true;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!archive) return false;
    zip_source_keep(archive);  // still needed after the archive is closed
    QByteArray zipped;
    const bool ok = WriteOneEntryArchive(stream, archive) && ReadSource(archive, zipped);
    zip_source_free(archive);
    if (ok) stream = std::move(zipped);
    return ok;
}

bool UnzipStream(QByteArray& stream, qint64 maxBytes) {
    if (stream.isEmpty()) return true;
    QByteArray content;
    {
        const zip_detail::ZipHandle zip = zip_detail::OpenZipBuffer(stream);
        if (!zip || zip_get_num_entries(zip.get(), 0) < 1) return false;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), 0, 0, &stat) != 0) return false;
        // Only what ZipStream writes is taken: a deflated or stored entry, not encrypted.
        if (!(stat.valid & ZIP_STAT_COMP_METHOD) || !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD) ||
            stat.encryption_method != ZIP_EM_NONE) {
            return false;
        }
        qint64 budget = platform::SettingBytes(kMaxUnzipStreamBytes);
        if (maxBytes > 0) budget = std::min(budget, maxBytes);
        if (stat.comp_method == ZIP_CM_STORE) {
            if (!ReadStoredEntry(zip.get(), stat, budget, content)) return false;
        } else {
            bool inflated = false;
            std::optional<QByteArray> entry = InflateEntry(zip.get(), stat, budget, inflated);
            if (!entry || !inflated) return false;
            content = std::move(*entry);
        }
    }
    stream = std::move(content);
    return true;
}

}  // namespace portlex
