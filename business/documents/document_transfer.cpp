#include "business/documents/document_transfer.h"

#include <QFile>
#include <QUrl>
#include "business/biz_object.h"

#include <algorithm>

#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "platform/settings.h"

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
    (void)resumeToken;
    if (document.TransferForm == nullptr) {
        throw Error(QStringLiteral("No transfer component to post with"));
    }
    if (!address.isEmpty()) {
        // An address the server names must be one of ours.
        const QUrl url(address, QUrl::StrictMode);
        const QString host =
            url.port() > 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
        if (!url.isValid() || !url.userInfo().isEmpty() || !platform::IsAllowedHost(host)) {
            throw Error(QStringLiteral("The file service address %1 is not allowed.").arg(address));
        }
    }
    const QString savedBase = FileServerUrl;
    FileServerUrl = address.isEmpty() ? ServerUrl : address;
    struct RestoreBase {
        const QString& saved;
        ~RestoreBase() { FileServerUrl = saved; }
    } restore{savedBase};
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw Error(QStringLiteral("The local file %1 cannot be written: %2")
                        .arg(localFile, file.errorString()));
    }
    qint64 received = 0;
    try {
        while (received < size) {
            QString url;
            document.BuildUrl(u'D', tempName, received, 0, 0, url);
            QByteArray request;
            QByteArray answer;
            document.TransferForm->Transfer(document.Online, url, request, answer, 2, false, true,
                                            QString());
            const qint64 expected = std::min<qint64>(size - received, TransPackageBytes);
            if (answer.isEmpty() || answer.at(0) != 0 || answer.size() - 1 != expected) {
                throw Error(QStringLiteral("The file %1 could not be fetched (%2 of %3 bytes).")
                                .arg(tempName)
                                .arg(received)
                                .arg(size));
            }
            if (file.write(answer.constData() + 1, expected) != expected) {
                throw Error(file.errorString());
            }
            received += expected;
        }
        file.close();
    } catch (...) {
        file.remove();
        throw;
    }
}

DocumentTransfer& CurrentDocumentTransfer() {
    static DocumentTransfer builtIn;
    return installed != nullptr ? *installed : builtIn;
}

void SetDocumentTransfer(DocumentTransfer* transfer) { installed = transfer; }

}  // namespace portlex
