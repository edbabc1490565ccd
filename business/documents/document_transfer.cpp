/*
 * Gives the document code a replaceable file transfer: an installed implementation when one is
 * set, otherwise a static built-in one that forwards to the business object.
 */
#include "business/documents/document_transfer.h"

#include "business/biz_object.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"

namespace portlex {

namespace {
DocumentTransfer* installed = nullptr;
}  // namespace

void DocumentTransfer::QueryFileInfo(TBizObject& document) { document.QueryDownloadStatus(); }

bool DocumentTransfer::FetchFile(TBizObject& document, const QString& address,
                                 const QString& tempName, const QString& localFile,
                                 const QString& resumeToken, qint64 size, qint32 crc32) {
    try {
        document.DownloadFile(address, tempName, localFile, resumeToken, size, crc32, true, 2,
                              false);
    } catch (const DownloadCrcMismatch&) {
        // A CRC mismatch is the only failure reported as false, and the partial file is removed
        // first so that the retry starts clean.
        DeleteFileSafe(localFile);
        return false;
    } catch (...) {
        // Any other failure also removes the local file, then propagates unchanged.
        DeleteFileSafe(localFile);
        throw;
    }
    return true;
}

DocumentTransfer& CurrentDocumentTransfer() {
    static DocumentTransfer builtIn;
    return installed != nullptr ? *installed : builtIn;
}

void SetDocumentTransfer(DocumentTransfer* transfer) { installed = transfer; }

}  // namespace portlex
