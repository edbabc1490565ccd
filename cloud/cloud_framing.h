#pragma once

#include <QByteArray>

#include <optional>

// Byte formats of the platform's answers and requests.
namespace portlex::cloud {

inline constexpr char kMarker = '\x03';
inline constexpr char kFlagPlain = 1;
inline constexpr char kFlagZip = 2;

// 0x03, the flag byte, the payload, 0x03.
QByteArray FrameAnswer(const QByteArray& payload, char flag = kFlagPlain);
// A download chunk: framed status byte followed by the data.
QByteArray FrameChunk(char status, const QByteArray& data);

// A ZIP archive holding one entry named "0"; nullopt when it cannot be made.
std::optional<QByteArray> ZipOneEntry(const QByteArray& content);
// The first entry of a ZIP archive, at most maxSize bytes; nullopt when it does not read.
std::optional<QByteArray> UnzipFirstEntry(const QByteArray& archive, qint64 maxSize);

struct ServiceRequest {
    char flag = 0;       // 1 plain, 2 compressed
    QByteArray content;  // the request body without flag and compression
};
// Reads a service request (flag byte, then the body or a ZIP of entry "0").
std::optional<ServiceRequest> ReadServiceRequest(const QByteArray& body);

// The reflected CRC-32 as the signed decimal number the update lists carry.
qint32 SignedCrc32(const QByteArray& data);

}  // namespace portlex::cloud
