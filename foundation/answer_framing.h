#pragma once

#include <QByteArray>
#include <QString>

// The service frames: a request is a flag byte followed by the body (1) or by a ZIP of one
// entry "0" (2); an answer carries its payload after a flag byte between the first and the
// last 0x03 byte.
namespace portlex {

inline constexpr char kFrameMarker = '\x03';
inline constexpr char kFlagPlain = 1;
inline constexpr char kFlagCompressed = 2;

// The dump of an answer without its start marker.
inline constexpr const char* kNoHeadDumpName = "NoHead.data";

// Puts the flag byte (2 when compressed, else 1) in front of the content.
void AddRequestFlagByte(QByteArray& stream, bool compressed);

// True when the answer of this address is taken as it is: the address holds "noappend=2"
// somewhere after its first character.
bool IsRawAnswerUrl(const QString& url);

// The payload of a framed answer: the bytes after the flag byte that follows the first 0x03, up
// to the last 0x03 (empty when none follows the flag byte). `compressed` tells whether the
// flag is 2. False, with nothing set, when the answer holds no 0x03.
bool FramedPayload(const QByteArray& answer, QByteArray& payload, bool& compressed);

// Strips the framing in place and tells whether the payload is a ZIP. An empty stream, and
// one without a 0x03 (which is dumped as "NoHead.data"), set the error text; a raw answer
// is only checked for being empty. A payload with no closing marker is empty, not an error.
void ExtractFramedAnswer(bool raw, QByteArray& stream, bool& compressed, QString& errorText);

// The payload of a pushed packet cut from a connection's log text: everything after the
// first 0x03 with its flag byte dropped, "<EOL>" as CR LF, unpacked when the flag is 2 (a
// packet that does not unpack stays as it is). Unlike an answer it runs to the end of the
// text. Empty when the text holds no 0x03.
QByteArray ExtractPushedPacket(const QByteArray& text);

}  // namespace portlex
