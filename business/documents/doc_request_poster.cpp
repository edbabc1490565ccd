#include "business/documents/doc_request_poster.h"

#include "foundation/error.h"

namespace portlex {

void PostDocumentRequest(TDocRequestPoster&, TRNVDoc&, const QString& action, quint8) {
    throw Error(QStringLiteral("Document requests cannot be posted yet: ") + action);
}

}  // namespace portlex
