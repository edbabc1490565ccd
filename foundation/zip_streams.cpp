#include "foundation/zip_streams.h"

#include <zip.h>

#include <algorithm>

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

bool UnzipStream(QByteArray& stream) {
    if (stream.isEmpty()) return true;
    QByteArray content;
    {
        const zip_detail::ZipHandle zip = zip_detail::OpenZipBuffer(stream);
        if (!zip || zip_get_num_entries(zip.get(), 0) < 1) return false;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), 0, 0, &stat) != 0) return false;
        qint64 budget = zip_detail::SettingBytes(kMaxUnzipStreamBytes);
        // The declared size is trusted for reserving only as far as deflate can expand.
        if ((stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE)) {
            const zip_uint64_t plausible = stat.comp_size * 1100 + 65536;
            content.reserve(static_cast<qsizetype>(
                std::min({stat.size, plausible, static_cast<zip_uint64_t>(budget)})));
        }
        const bool ok =
            zip_detail::ReadEntry(zip.get(), 0, budget, [&content](QByteArrayView piece) {
                content.append(piece);
                return true;
            });
        if (!ok) return false;
    }
    stream = std::move(content);
    return true;
}

}  // namespace portlex
