#pragma once

#include <QString>

// How documents reach the server's files: the file-information query and the fetch of a
// stored file. The package transfer installs its implementation with SetDocumentTransfer;
// the built-in one goes through the business object's package transfer
// (QueryDownloadStatus, DownloadFile).
namespace portlex {

class TBizObject;

class DocumentTransfer {
  public:
    virtual ~DocumentTransfer() = default;
    // Posts the document's request to the download status service; the answer's data
    // element lands in the document's DataNode.
    virtual void QueryFileInfo(TBizObject& document);
    // Fetches the server's temporary file `tempName` at `address` into `localFile`
    // (`size` bytes; `resumeToken` keeps a resumed part apart from another version).
    // Raises Error; nothing is left at `localFile` after a failure.
    virtual void FetchFile(TBizObject& document, const QString& address, const QString& tempName,
                           const QString& localFile, const QString& resumeToken, qint64 size);
};

DocumentTransfer& CurrentDocumentTransfer();
// Not owned; null goes back to the built-in transfer.
void SetDocumentTransfer(DocumentTransfer* transfer);

}  // namespace portlex
