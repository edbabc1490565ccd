#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// On-disk layout of a zlb archive (all integers little-endian):
//   body       the entries' data back to back from offset 0
//   directory  one 788-byte record per entry, one zlib stream or raw (see the trailer)
//   trailer    the last 36 bytes
namespace portlex {

inline constexpr int kZlbRecordSize = 788;
inline constexpr int kZlbTrailerSize = 36;
inline constexpr int kZlbShortStringSize = 256;
// A short string whose first byte is this marker holds UTF-8 after it; any other holds the
// legacy code page.
inline constexpr char kZlbUtf8Marker = '\x7f';

// One directory record. The three texts are short-string contents (length byte dropped),
// at most 255 bytes each.
struct TZLBFileRecord {
    QByteArray name;      // 0x7F + UTF-8 of the file name without its folder
    QByteArray folder;    // empty when folders are not saved
    QByteArray timeText;  // last-write time (local), "yyyy-mm-dd hh:nn:ss"
    qint32 uncompressedSize = 0;
    qint32 storedSize = 0;
    qint32 offset = 0;
    quint32 crc = 0;
    bool raw = false;  // data stored unchanged rather than as a zlib stream
    quint8 level = 0;  // TFileCompressionLevel ordinal; 0 when raw
};

struct TZLBTrailer {
    quint32 crc = 0;  // CRC-32 of every byte before the trailer
    qint32 count = 0;
    qint32 directoryLength = 0;  // written for other readers; not read back
    qint32 directoryOffset = 0;  // equals the length of the body
    bool compressed = false;
};

// Exactly kZlbRecordSize bytes. A text longer than 255 bytes is cut to 255.
QByteArray EncodeZlbRecord(const TZLBFileRecord& record);
// `bytes` must hold kZlbRecordSize bytes.
TZLBFileRecord DecodeZlbRecord(QByteArrayView bytes);

// Exactly kZlbTrailerSize bytes.
QByteArray EncodeZlbTrailer(const TZLBTrailer& trailer);
// `bytes` must hold kZlbTrailerSize bytes.
TZLBTrailer DecodeZlbTrailer(QByteArrayView bytes);

}  // namespace portlex
