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
    // (`size` bytes; `resumeToken` keeps a resumed part apart from another version, as the
    // server's name and size keep it apart from another file; `crc32` from the file
    // information, 0 = unknown). A resumed part that does not give the CRC-32
    // is fetched again whole. False, with nothing at `localFile`, when the file fetched
    // whole does not give it either (the document retries); raises Error on any other
    // failure, leaving nothing at `localFile`.
    virtual bool FetchFile(TBizObject& document, const QString& address, const QString& tempName,
                           const QString& localFile, const QString& resumeToken, qint64 size,
                           qint32 crc32);
};

DocumentTransfer& CurrentDocumentTransfer();
// Not owned; null goes back to the built-in transfer.
void SetDocumentTransfer(DocumentTransfer* transfer);

}  // namespace portlex
