#include "business/documents/document_transfer.h"

#include "business/biz_object.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"

namespace portlex {

namespace {
DocumentTransfer* installed = nullptr;
}  // namespace

void DocumentTransfer::QueryFileInfo(TBizObject& document) { document.QueryDownloadStatus(); }

void DocumentTransfer::FetchFile(TBizObject& document, const QString& address,
                                 const QString& tempName, const QString& localFile,
                                 const QString& resumeToken, qint64 size) {
    // The CRC test is the document's own (it retries), so the transfer checks none.
    try {
        document.DownloadFile(address, tempName, localFile, resumeToken, size, 0, true, 2, false);
    } catch (...) {
        DeleteFileSafe(localFile);
        throw;
    }
}

DocumentTransfer& CurrentDocumentTransfer() {
    static DocumentTransfer builtIn;
    return installed != nullptr ? *installed : builtIn;
}

void SetDocumentTransfer(DocumentTransfer* transfer) { installed = transfer; }

}  // namespace portlex
