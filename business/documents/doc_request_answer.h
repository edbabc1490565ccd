#pragma once

#include <QByteArray>

// The answer of a document request posted by a TDocRequestPoster: [any bytes] 0x03, a flag
// byte (2: the payload is a ZIP of one entry), the payload, the last 0x03 [any bytes].
namespace portlex {

// The payload of the answer, unpacked when the flag is 2 (an empty payload stays empty). A
// payload without a closing 0x03 after the flag byte is empty. Raises Error
// "返回的数据字节数为0！" CR for an empty answer, "返回的数据没有起始标志符" 0x03 "!" CR for one
// without a 0x03, and the decompression failure text for a payload that does not unpack.
QByteArray UnframeDocumentAnswer(const QByteArray& answer);

// True for an answer that is not empty and holds no 0x03 (the poster saves it whole).
bool IsHeadlessDocumentAnswer(const QByteArray& answer);

}  // namespace portlex
