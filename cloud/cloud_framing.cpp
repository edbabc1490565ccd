/*
 * Builds and reads the byte formats of the local cloud's answers and requests. An answer is a
 * marker byte, a flag byte, the payload and a closing marker. A flag of kFlagZip means the payload
 * is a ZIP archive whose first entry holds the text. ZipOneEntry and UnzipFirstEntry do that
 * packing with libzip entirely in memory, and ReadServiceRequest undoes it for incoming bodies.
 * SignedCrc32 gives checksums in the signed form the lists carry.
 */
#include "cloud/cloud_framing.h"

#include <zip.h>
#include <zlib.h>

#include <memory>

namespace portlex::cloud {

// Example: payload "ab" with the default flag gives the five bytes 03 01 'a' 'b' 03; the reserve
// covers the two markers and the flag.
QByteArray FrameAnswer(const QByteArray& payload, char flag) {
    QByteArray out;
    out.reserve(payload.size() + 3);
    out += kMarker;
    out += flag;
    out += payload;
    out += kMarker;
    return out;
}

// The status byte becomes the first payload byte, so FrameChunk(1, "x") gives 03 01 01 'x' 03, and
// a reader tells a failed chunk from data by that byte.
QByteArray FrameChunk(char status, const QByteArray& data) {
    return FrameAnswer(QByteArray(1, status) + data);
}

std::optional<QByteArray> ZipOneEntry(const QByteArray& content) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (source == nullptr) return std::nullopt;
    // The extra reference keeps the growable buffer source alive after zip_close releases the
    // archive's hold, so the written archive can still be read back below; the unique_ptr drops
    // that reference on every return.
    zip_source_keep(source);
    const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(source, zip_source_free);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    if (archive == nullptr) return std::nullopt;
    // The entry borrows content's bytes without copying (freep 0); content stays alive through
    // zip_close, where the data is compressed.
    zip_source_t* entry =
        zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
    if (entry == nullptr || zip_file_add(archive, "0", entry, ZIP_FL_ENC_UTF_8) < 0) {
        if (entry != nullptr) zip_source_free(entry);
        zip_discard(archive);
        return std::nullopt;
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return std::nullopt;
    }
    // After zip_close the source holds the finished archive; its size is found by seeking to the
    // end, and it is read whole into one buffer.
    if (zip_source_open(source) != 0) return std::nullopt;
    zip_source_seek(source, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(source);
    zip_source_seek(source, 0, SEEK_SET);
    QByteArray out(size, Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(source, out.data(), zip_uint64_t(size));
    zip_source_close(source);
    if (read != size) return std::nullopt;
    return out;
}

std::optional<QByteArray> UnzipFirstEntry(const QByteArray& archiveBytes, qint64 maxSize) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archiveBytes.constData(),
                                                    zip_uint64_t(archiveBytes.size()), 0, &error);
    if (source == nullptr) return std::nullopt;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        return std::nullopt;
    }
    // From here the archive owns the source, so only the archive is discarded on the later
    // returns.
    const std::unique_ptr<zip_t, decltype(&zip_discard)> keep(archive, zip_discard);
    zip_stat_t stat;
    // Refused before reading: an archive without entries, a first entry whose size is not
    // recorded, or one larger than maxSize, so the allocation below never exceeds maxSize bytes.
    if (zip_get_num_entries(archive, 0) < 1 || zip_stat_index(archive, 0, 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > zip_uint64_t(maxSize)) {
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    if (file == nullptr) return std::nullopt;
    QByteArray out(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, out.data(), stat.size);
    zip_fclose(file);
    if (read != zip_int64_t(stat.size)) return std::nullopt;
    return out;
}

std::optional<ServiceRequest> ReadServiceRequest(const QByteArray& body) {
    if (body.isEmpty()) return std::nullopt;
    ServiceRequest request;
    request.flag = body[0];
    // An empty request is never wrapped: the flag alone stands for it.
    if (request.flag == kFlagZip && body.size() > 1) {
        // Unpacked content is limited to 64 MiB (67,108,864 bytes); any flag other than kFlagZip
        // is taken as plain content.
        const std::optional<QByteArray> content = UnzipFirstEntry(body.mid(1), 64 << 20);
        if (!content) return std::nullopt;
        request.content = *content;
    } else {
        request.content = body.mid(1);
    }
    return request;
}

// zlib's crc32 seeded with 0 is the standard reflected CRC-32; the cast keeps the bits, so
// 0xFFFFFFFF is returned as -1.
qint32 SignedCrc32(const QByteArray& data) {
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    return qint32(quint32(crc));
}

}  // namespace portlex::cloud
