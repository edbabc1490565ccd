/*
 * Lets the ZIP tests build archives in memory with libzip and damage them in known ways. BuildZip
 * writes each ZipTestEntry as a file or folder entry, with an optional name encoding, Unix mode
 * and modification time. EntryCount reopens the bytes to count their entries. Damaged rewrites or
 * cuts the bytes of a one-entry archive at ZIP header offsets and uses PutUint32 to store
 * little-endian sizes.
 */
#pragma once

#include <zip.h>

#include <QByteArray>
#include <QList>

#include <ctime>

// Builds and damages ZIP archives for the ZIP tests.
namespace portlex::test {

// One entry for BuildZip; data is ignored for a folder entry.
struct ZipTestEntry {
    QByteArray name;  // ending in "/" for a folder entry
    QByteArray data;
    zip_flags_t nameEncoding = ZIP_FL_ENC_UTF_8;  // ZIP_FL_ENC_CP437 stores the bytes unmarked
    quint32 unixMode = 0;                         // st_mode bits; 0 keeps libzip's default
    time_t modified = 0;                          // 0 keeps libzip's default
};

// Entries are added in list order, so index i in the archive is entries[i]. zip_close writes the
// whole archive into the kept buffer source, which is then copied out in one read.
inline QByteArray BuildZip(const QList<ZipTestEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(archive);
    zip_t* zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    for (const ZipTestEntry& entry : entries) {
        zip_int64_t index;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(zip, entry.name.constData(), entry.nameEncoding);
        } else {
            // The buffer borrows entry.data, which lives in the caller's list until zip_close has
            // finished.
            zip_source_t* data = zip_source_buffer(zip, entry.data.constData(),
                                                   static_cast<zip_uint64_t>(entry.data.size()), 0);
            index = zip_file_add(zip, entry.name.constData(), data, entry.nameEncoding);
        }
        if (entry.unixMode != 0) {
            // ZIP keeps Unix mode bits in the upper 16 bits of the external attributes, hence the
            // shift.
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, entry.unixMode << 16);
        }
        if (entry.modified != 0)
            zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), entry.modified, 0);
    }
    zip_close(zip);
    zip_error_fini(&error);
    zip_stat_t stat;
    zip_source_stat(archive, &stat);
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    zip_source_open(archive);
    zip_source_read(archive, bytes.data(), stat.size);
    zip_source_close(archive);
    zip_source_free(archive);
    return bytes;
}

// Entries of an archive in memory; -1 when it does not open.
inline zip_int64_t EntryCount(const QByteArray& bytes) {
    zip_source_t* source = zip_source_buffer_create(
        bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, nullptr);
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, nullptr);
    // After a failed open the caller still owns the source, so it is freed here; after a
    // successful open, zip_discard releases it.
    if (!zip) {
        zip_source_free(source);
        return -1;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    zip_discard(zip);
    return count;
}

// Writes value little-endian into bytes at positions at to at + 3, which must already exist.
inline void PutUint32(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Ways of damaging an archive of one entry.
enum class Damage { None, FlipDataByte, DeclareHalfSize, Truncate };

inline QByteArray Damaged(QByteArray zip, Damage damage) {
    // central is where the first central directory header starts. Every case assumes an archive of
    // one entry.
    const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    switch (damage) {
        case Damage::None:
            break;
        case Damage::FlipDataByte: {
            // The local header has 30 fixed bytes before the name and the extra field, whose
            // lengths sit at offsets 26 and 28. Only their low bytes are read, which covers
            // lengths under 256. XOR with 0x5A changes the byte halfway between the start of the
            // data and the central directory.
            const qsizetype data = 30 + static_cast<uchar>(zip[26]) + static_cast<uchar>(zip[28]);
            zip[(data + central) / 2] = static_cast<char>(zip[(data + central) / 2] ^ 0x5A);
            break;
        }
        case Damage::DeclareHalfSize: {
            // Reads the uncompressed size at offset 22 of the local header and writes half of it
            // there and at offset 24 of the central header. For example, 204800 becomes 102400, so
            // the entry inflates to more than both headers declare.
            quint32 size = 0;
            for (int i = 0; i < 4; ++i)
                size |= static_cast<quint32>(static_cast<uchar>(zip[22 + i])) << (8 * i);
            PutUint32(zip, 22, size / 2);
            PutUint32(zip, central + 24, size / 2);
            break;
        }
        case Damage::Truncate:
            zip.chop(10);
            break;
    }
    return zip;
}

}  // namespace portlex::test
