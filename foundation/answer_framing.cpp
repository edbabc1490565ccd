/*
 * Adds the flag byte to requests and takes framed answers apart: the payload lies between the
 * first and the last frame marker, with a flag byte after the first marker telling whether it is
 * compressed. Pushed packets share that start but run to the end of the text.
 */
#include "foundation/answer_framing.h"

#include "foundation/diagnostic_dump.h"
#include "foundation/transfer_texts.h"
#include "foundation/zip_streams.h"

namespace portlex {

void AddRequestFlagByte(QByteArray& stream, bool compressed) {
    stream.prepend(compressed ? kFlagCompressed : kFlagPlain);
}

// Searching from index 1 and testing for a position above 0 ignores a match at the very start.
bool IsRawAnswerUrl(const QString& url) { return url.indexOf(QLatin1String("noappend=2"), 1) > 0; }

bool FramedPayload(const QByteArray& answer, QByteArray& payload, bool& compressed) {
    compressed = false;
    const qsizetype start = answer.indexOf(kFrameMarker);
    if (start < 0) return false;
    const qsizetype flag = start + 1;
    if (flag < answer.size()) compressed = answer.at(flag) == kFlagCompressed;
    const qsizetype first = flag + 1;
    // With a single marker, lastIndexOf finds the start again, so end falls below first and the
    // payload is empty: a marker at 0 gives first 2 and end 0.
    const qsizetype end = first < answer.size() ? answer.lastIndexOf(kFrameMarker) : -1;
    payload = end > first ? answer.mid(first, end - first) : QByteArray();
    return true;
}

void ExtractFramedAnswer(bool raw, QByteArray& stream, bool& compressed, QString& errorText) {
    compressed = false;
    if (stream.isEmpty()) {
        errorText = TransferText(kTextEmptyAnswer) + u'\r';
        return;
    }
    // A raw answer keeps the whole stream, marked uncompressed.
    if (raw) return;
    QByteArray payload;
    if (!FramedPayload(stream, payload, compressed)) {
        WriteDiagnosticDump(QLatin1String(kNoHeadDumpName), stream);
        errorText = TransferText(kTextNoStartMarker) + QChar(kFrameMarker) + u'!' + u'\r';
        return;
    }
    stream = payload;
}

QByteArray ExtractPushedPacket(const QByteArray& text) {
    const qsizetype start = text.indexOf(kFrameMarker);
    if (start < 0) return {};
    QByteArray packet = text.mid(start + 1);
    bool compressed = false;
    if (!packet.isEmpty()) {
        compressed = packet.at(0) == kFlagCompressed;
        packet.remove(0, 1);
    }
    packet.replace("<EOL>", "\r\n");
    if (compressed) UnzipStream(packet);
    return packet;
}

}  // namespace portlex
