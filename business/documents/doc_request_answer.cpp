/*
 * Strips the 0x03 framing from a document request answer, unzipping the payload when its flag
 * asks. It also tells apart answers that hold no frame marker at all.
 */
#include "business/documents/doc_request_answer.h"

#include <QString>

#include "foundation/answer_framing.h"
#include "foundation/error.h"
#include "foundation/transfer_texts.h"
#include "foundation/zip_streams.h"

namespace portlex {

QByteArray UnframeDocumentAnswer(const QByteArray& answer) {
    if (answer.isEmpty()) throw Error(QStringLiteral("返回的数据字节数为0！\r"));
    QByteArray payload;
    bool compressed = false;
    if (!FramedPayload(answer, payload, compressed)) {
        throw Error(QStringLiteral("返回的数据没有起始标志符") + QChar(kFrameMarker) +
                    QStringLiteral("!\r"));
    }
    // UnzipStream works on the payload in place. It runs only when the flag byte said compressed.
    if (compressed && !UnzipStream(payload)) throw Error(TransferText(kTextDecompressFailed));
    return payload;
}

bool IsHeadlessDocumentAnswer(const QByteArray& answer) {
    return !answer.isEmpty() && !answer.contains(kFrameMarker);
}

}  // namespace portlex
