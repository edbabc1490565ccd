/*
 * Converts directory records and the trailer between structs and fixed-size little-endian byte
 * images. A record is a zero-filled 788-byte buffer: three 256-byte short strings, each a length
 * byte and up to 255 bytes, then the sizes, offset, CRC and two flag bytes at fixed offsets. The
 * trailer is a 36-byte image whose version field is always written as 1 and is not decoded.
 * Decoding reads the same offsets without checking the view's size, so callers must pass a whole
 * record or trailer.
 */
#include "foundation/zlb_format.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace portlex {
namespace {

// Record field offsets.
constexpr int kNameAt = 0;
// Each short string takes kZlbShortStringSize bytes, so the texts start at 0, 256 and 512, and the
// integers start at 3 × 256 = 768. Bytes 786 and 787 stay zero.
constexpr int kFolderAt = 256;
constexpr int kTimeAt = 512;
constexpr int kUncompressedSizeAt = 768;
constexpr int kStoredSizeAt = 772;
constexpr int kOffsetAt = 776;
constexpr int kCrcAt = 780;
constexpr int kRawAt = 784;
constexpr int kLevelAt = 785;

// Trailer field offsets.
constexpr int kTrailerCrcAt = 0;
// Bytes 21 to 35 of the trailer stay zero.
constexpr int kTrailerCountAt = 4;
constexpr int kTrailerVersionAt = 8;
constexpr int kTrailerDirectoryLengthAt = 12;
constexpr int kTrailerDirectoryOffsetAt = 16;
constexpr int kTrailerCompressedAt = 20;

void PutShortString(char* field, const QByteArray& text) {
    // The length byte can hold at most 255, so a 300-byte text stores its first 255 bytes with
    // length byte 0xFF.
    const int length = static_cast<int>(std::min<qsizetype>(text.size(), 255));
    field[0] = static_cast<char>(length);
    std::memcpy(field + 1, text.constData(), static_cast<size_t>(length));
}

QByteArray GetShortString(const char* field) {
    // The unsigned cast keeps a length byte above 127 from turning negative. With at most 255
    // bytes the read stays inside the 256-byte field.
    const int length = static_cast<unsigned char>(field[0]);
    return QByteArray(field + 1, length);
}

template <typename T>
void Put(char* at, T value) {
    // Fixes the byte order whatever the host's order, and writes to an unaligned position inside
    // the buffer.
    qToLittleEndian<T>(value, at);
}

template <typename T>
T Get(const char* at) {
    return qFromLittleEndian<T>(at);
}

}  // namespace

QByteArray EncodeZlbRecord(const TZLBFileRecord& record) {
    // Zero-filling makes the bytes after each short string and the padding identical on every
    // write. This matters because the trailer CRC covers the directory bytes.
    QByteArray bytes(kZlbRecordSize, '\0');
    char* data = bytes.data();
    PutShortString(data + kNameAt, record.name);
    PutShortString(data + kFolderAt, record.folder);
    PutShortString(data + kTimeAt, record.timeText);
    Put<qint32>(data + kUncompressedSizeAt, record.uncompressedSize);
    Put<qint32>(data + kStoredSizeAt, record.storedSize);
    Put<qint32>(data + kOffsetAt, record.offset);
    Put<quint32>(data + kCrcAt, record.crc);
    data[kRawAt] = record.raw ? 1 : 0;
    data[kLevelAt] = static_cast<char>(record.level);
    return bytes;
}

TZLBFileRecord DecodeZlbRecord(QByteArrayView bytes) {
    const char* data = bytes.data();
    TZLBFileRecord record;
    record.name = GetShortString(data + kNameAt);
    record.folder = GetShortString(data + kFolderAt);
    record.timeText = GetShortString(data + kTimeAt);
    record.uncompressedSize = Get<qint32>(data + kUncompressedSizeAt);
    record.storedSize = Get<qint32>(data + kStoredSizeAt);
    record.offset = Get<qint32>(data + kOffsetAt);
    record.crc = Get<quint32>(data + kCrcAt);
    record.raw = data[kRawAt] != 0;
    // Stored as a raw byte, so an ordinal outside TFileCompressionLevel is not rejected here.
    record.level = static_cast<quint8>(data[kLevelAt]);
    return record;
}

QByteArray EncodeZlbTrailer(const TZLBTrailer& trailer) {
    QByteArray bytes(kZlbTrailerSize, '\0');
    char* data = bytes.data();
    Put<quint32>(data + kTrailerCrcAt, trailer.crc);
    Put<qint32>(data + kTrailerCountAt, trailer.count);
    Put<qint32>(data + kTrailerVersionAt, 1);
    Put<qint32>(data + kTrailerDirectoryLengthAt, trailer.directoryLength);
    Put<qint32>(data + kTrailerDirectoryOffsetAt, trailer.directoryOffset);
    data[kTrailerCompressedAt] = trailer.compressed ? 1 : 0;
    return bytes;
}

TZLBTrailer DecodeZlbTrailer(QByteArrayView bytes) {
    const char* data = bytes.data();
    TZLBTrailer trailer;
    trailer.crc = Get<quint32>(data + kTrailerCrcAt);
    trailer.count = Get<qint32>(data + kTrailerCountAt);
    trailer.directoryLength = Get<qint32>(data + kTrailerDirectoryLengthAt);
    trailer.directoryOffset = Get<qint32>(data + kTrailerDirectoryOffsetAt);
    trailer.compressed = data[kTrailerCompressedAt] != 0;
    return trailer;
}

}  // namespace portlex
