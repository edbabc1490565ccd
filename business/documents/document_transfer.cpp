#include "business/documents/document_transfer.h"

#include "business/biz_object.h"
#include "foundation/error.h"

namespace portlex {

namespace {
DocumentTransfer* installed = nullptr;
}  // namespace

void DocumentTransfer::QueryFileInfo(TBizObject& document) {
    QString url;
    document.BuildUrl(u'T', QString(), 0, 0, 0, url);
    document.Post(url, document.RenderRequestXml(), 0);
}

void DocumentTransfer::FetchFile(TBizObject& document, const QString& address,
                                 const QString& tempName, const QString& localFile,
                                 const QString& resumeToken, qint64 size) {
    (void)document;
    (void)address;
    (void)tempName;
    (void)resumeToken;
    (void)size;
    throw Error(QStringLiteral("No file transfer is available to fetch %1").arg(localFile));
}

DocumentTransfer& CurrentDocumentTransfer() {
    static DocumentTransfer builtIn;
    return installed != nullptr ? *installed : builtIn;
}

void SetDocumentTransfer(DocumentTransfer* transfer) { installed = transfer; }

}  // namespace portlex
