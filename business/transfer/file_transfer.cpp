// File transfer in packages: upload and download of vault files with resume records,
// retries and progress.
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "business/biz_object.h"
#include "business/transfer/download_record.h"
#include "business/transfer/file_service_address.h"
#include "business/transfer/upload_record.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/sys_vars.h"
#include "foundation/system_info.h"
#include "foundation/transfer_texts.h"
#include "platform/notification_hub.h"
#include "platform/screen_cursor.h"

namespace portlex {
namespace {

constexpr qint64 kDefaultPackageBytes = 102400;
// Room for what frames a package answer around its status byte and data (markers, flag,
// a compressed answer's archive headers).
constexpr qint64 kPackageFramingBytes = 64 * 1024;

QString TryAgainText() {
    return LanguageId == 1 ? QStringLiteral("请重试。") : QStringLiteral("Please try again.");
}

void Notify(qint64 code, qint64 value) {
    platform::SendNotification(MainWindowHandle, kTransferNotifyMessage, code, value);
}

qint64 PackageBytes() { return TransPackageBytes > 0 ? TransPackageBytes : kDefaultPackageBytes; }

// Puts the default cursor back and reports the end of a file transfer, also after a failure.
struct TransferEnd {
    TransferEnd() { platform::SetScreenCursor(platform::ScreenCursor::Hourglass); }
    ~TransferEnd() {
        platform::SetScreenCursor(platform::ScreenCursor::Default);
        Notify(kNotifyTransferOver, 0);
    }
};

QString DataText(TBizObject& object, const char* name) {
    QString value;
    object.GetPropertyAsVariant(QLatin1String(name), value);
    return value.trimmed();
}

// Runs one package; a failure counts as a retry until the retries are used up, the user
// cancelled or `final` says this package is not to be retried. True when the package went.
template <typename Package>
bool TryPackage(int& errors, Package&& package, const bool& final) {
    try {
        package();
        return true;
    } catch (...) {
        ++errors;
        Notify(kNotifyRetrying, errors);
        if (errors > MaxTransRetries || TransferCancelled || final) throw;
        return false;
    }
}

}  // namespace

void TBizObject::QueryUploadStatus(qint32 workspaceId, qint32 docId, qint32 locationId,
                                   const QString& tempFileName) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");
    if (DtdSwitch) {
        xml += QStringLiteral(
            "<!DOCTYPE DOCUMENT[<!ELEMENT Request (Data)*><!ELEMENT Data "
            "(docid,locid,tmpfilename)><!ELEMENT docid (#PCDATA)><!ELEMENT locid "
            "(#PCDATA)><!ELEMENT tmpfilename (#PCDATA)>]>");
    }
    // The name is the server's or a GUID of ours; escaped all the same.
    QString name = tempFileName;
    name.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;"));
    xml += QStringLiteral(
               "<Request><Data><wsid>%1</wsid><docid>%2</docid><locid>%3</locid>"
               "<tmpfilename>%4</tmpfilename></Data></Request>")
               .arg(workspaceId)
               .arg(docId)
               .arg(locationId)
               .arg(name);
    QString url;
    BuildUrl(u'F', QString(), 0, 0, 0, url);
    Post(url, xml, 0);
}

void TBizObject::QueryDownloadStatus() {
    QString url;
    BuildUrl(u'T', QString(), 0, 0, 0, url);
    Post(url, RenderRequestXml(), 0);
}

void TBizObject::ParseFlaggedAnswer(const QByteArray& answer) {
    if (answer.isEmpty()) throw Error(TransferText(kTextEmptyAnswer));
    const int status = quint8(answer.at(0));
    if (status == 0) return;
    // The server's error follows the status byte: its error element, or a plain text.
    const QByteArray rest = answer.mid(1);
    ErrorId = 0;
    try {
        ParseAnswer(rest);
    } catch (const Error&) {
        if (ErrorId > 0) throw;
        throw Error(QStringLiteral("The server refused the package (status %1): ").arg(status) +
                    QString::fromUtf8(rest.left(512)).trimmed());
    }
    throw Error(QStringLiteral("The server refused the package (status %1).").arg(status));
}

void TBizObject::UploadFile(qint32 workspaceId, qint32 docId, qint32& locationId, QString& fileName,
                            bool forgetWhenDone, quint8 progressMode, qint32 crc32) {
    const QString path = fileName;
    if (!QFileInfo(path).isFile()) {
        throw Error(QStringLiteral("file upload error:file ") + path +
                    QStringLiteral(" does not exists!"));
    }
    if (TransferForm == nullptr) throw Error(QStringLiteral("No transfer component to post with"));
    const QString fileTime = GetFileTimeText(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("file upload error:file ") + path +
                    QStringLiteral(" cannot be read: ") + file.errorString());
    }
    const qint64 size = file.size();
    const qint32 crc = crc32 != 0 ? crc32 : CalcFileCrc32(path);
    TransferEnd end;

    // A record counts only for the file as it was: same time, size and CRC-32.
    bool done = false;
    QString storedName;
    if (const std::optional<UploadRecord> record = ReadUploadRecord(path)) {
        if (record->Matches(fileTime, size, crc)) {
            done = record->done;
            storedName = record->tempName;
        }
    }
    QString temp = storedName.isEmpty() ? NewGuidString() : storedName;

    const bool sax = UseSax;
    UseSax = false;
    try {
        QueryUploadStatus(workspaceId, docId, locationId, temp);
    } catch (...) {
        UseSax = sax;
        throw;
    }
    UseSax = sax;
    QString base = DataText(*this, "url");
    if (base.isEmpty()) base = ServerUrl;
    RequireFileServiceAddress(base);
    bool locationOk = false;
    const qint32 location = DataText(*this, "locid").toInt(&locationOk);
    const QString serverName = DataText(*this, "tmpfilename");
    bool positionOk = false;
    qint64 position = DataText(*this, "filepos").toLongLong(&positionOk);
    if (!locationOk || serverName.isEmpty() || !positionOk) {
        throw Error(QStringLiteral("The upload status answer is incomplete."));
    }
    FileServerUrl = base;
    locationId = location;
    // Done only while the server still holds the whole file under the same name.
    if (done && temp == serverName && position == size) {
        fileName = temp;
        return;
    }
    temp = serverName;
    // The server cannot hold more than the file: what it has is not this file's start.
    if (position < 0 || position > size) position = 0;
    WriteUploadRecord(path, {false, fileTime, size, crc, temp});
    Notify(kNotifyTransferBegins, size);
    if (position > 0) Notify(kNotifySending, position);

    const qint64 packageBytes = PackageBytes();
    int packages = 0;
    int errors = 0;
    while (size / packageBytes >= packages) {
        bool last = false;
        bool finished = false;
        const qint64 start = position;
        const bool sent = TryPackage(
            errors,
            [&] {
                const qint64 length = std::min(size - position, packageBytes);
                QByteArray package;
                if (!file.seek(position) || (package = file.read(length)).size() != length) {
                    throw Error(TransferText(kTextStreamFailed) + u'\r' + file.errorString());
                }
                last = position + length >= size;
                QString url;
                BuildUrl(u'U', temp, position, length, last ? crc : 0, url);
                QByteArray answer;
                TransferForm->Transfer(Online, url, package, answer, progressMode, false, false,
                                       QString());
                position += length;
                ParseAnswer(answer);
                Notify(kNotifySending, position);
                ++packages;
                finished = position >= size;
            },
            last);
        if (!sent) position = start;
        if (finished) break;
    }
    if (position < size) throw Error(QStringLiteral("The upload of %1 ended early.").arg(path));
    if (forgetWhenDone) {
        DeleteUploadRecord(path);
    } else {
        WriteUploadRecord(path, {true, fileTime, size, crc, temp});
    }
    fileName = temp;
}

void TBizObject::DownloadFile(const QString& baseAddress, const QString& tempFileName,
                              const QString& localFile, const QString& resumeToken,
                              qint64 expectedSize, qint32 expectedCrc32, bool resume,
                              quint8 progressMode, bool throughUpdateService) {
    if (TransferForm == nullptr) throw Error(QStringLiteral("No transfer component to post with"));
    const QString base = baseAddress.isEmpty() ? ServerUrl : baseAddress;
    if (!baseAddress.isEmpty()) RequireFileServiceAddress(base);
    FileServerUrl = base;
    const bool keepRecord = resume && !GetCurDownRegisterKey().isEmpty();
    // A part on disk is this file's start only when it was fetched from the same server file
    // under the same token.
    const DownloadRecord wanted{resumeToken, tempFileName, expectedSize};
    if (!resume || resumeToken.isEmpty() || ReadDownloadRecord(localFile) != wanted) {
        DeleteFileSafe(localFile);
    }
    QFile file(localFile);
    if (!file.open(QIODevice::ReadWrite)) {
        throw Error(QStringLiteral("The local file %1 cannot be opened: %2")
                        .arg(localFile, file.errorString()));
    }
    // More than the server's file: not a part of it; start over.
    if (file.size() > expectedSize && !file.resize(0)) {
        throw Error(QStringLiteral("The local file %1 cannot be emptied: %2")
                        .arg(localFile, file.errorString()));
    }
    TransferEnd end;
    // Fetches what the local file lacks, from its end.
    auto fetchRest = [&] {
        if (file.size() != expectedSize) {
            if (keepRecord) WriteDownloadRecord(localFile, wanted);
            qint64 received = 0;
            Notify(kNotifyTransferBegins, expectedSize);
            if (file.size() > 0) {
                received = file.size();
                Notify(kNotifyReceiving, received);
            }
            const qint64 packageBytes = PackageBytes();
            int packages = 0;
            int errors = 0;
            const bool neverFinal = false;  // every package may be retried
            while (expectedSize / packageBytes >= packages) {
                bool finished = false;
                const bool fetched = TryPackage(
                    errors,
                    [&] {
                        const qint64 length = std::min(expectedSize - received, packageBytes);
                        QString url;
                        BuildUrl(throughUpdateService ? u'G' : u'D', tempFileName, received, 0, 0,
                                 url);
                        QByteArray request;
                        QByteArray answer;
                        // The answer is the status byte and `length` bytes: nothing longer is read.
                        TransferForm->Transfer(Online, url, request, answer, progressMode, false,
                                               true, QString(), length + 1 + kPackageFramingBytes);
                        if (TransferCancelled) throw Error(TransferText(kTextCancelled));
                        // The status first: an error answer keeps its text and the record.
                        if (!answer.isEmpty() && answer.at(0) != 0) ParseFlaggedAnswer(answer);
                        if (answer.size() != length + 1) {
                            WriteDiagnosticDump(QStringLiteral("getfile.err"), answer);
                            if (keepRecord) DeleteDownloadRecord(localFile);
                            throw Error(
                                QStringLiteral("Should down:%1 but real down:%2! Try Again!\r%3")
                                    .arg(length)
                                    .arg(answer.size() - 1)
                                    .arg(TryAgainText()));
                        }
                        ParseFlaggedAnswer(answer);
                        if (!file.seek(received) ||
                            file.write(answer.constData() + 1, length) != length || !file.flush()) {
                            throw Error(TransferText(kTextStreamFailed) + u'\r' +
                                        file.errorString());
                        }
                        received = file.size();
                        Notify(kNotifyReceiving, received);
                        ++packages;
                        finished = received == expectedSize;
                    },
                    neverFinal);
                // A package that failed half written leaves nothing behind.
                if (!fetched) file.resize(received);
                if (finished) break;
            }
            if (received != expectedSize) {
                throw Error(QStringLiteral("Should down:%1 but real down:%2! Try Again!\r%3")
                                .arg(expectedSize)
                                .arg(received)
                                .arg(TryAgainText()));
            }
        }
    };
    // Bytes kept from an earlier run are only as good as the token that named them.
    const bool resumedPart = file.size() > 0;
    fetchRest();
    file.close();
    if (resumedPart && expectedCrc32 != 0 && CalcFileCrc32(localFile) != expectedCrc32) {
        // Not this file's start after all: fetch it whole.
        if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            throw Error(QStringLiteral("The local file %1 cannot be emptied: %2")
                            .arg(localFile, file.errorString()));
        }
        fetchRest();
        file.close();
    }
    if (expectedCrc32 != 0 && CalcFileCrc32(localFile) != expectedCrc32) {
        if (keepRecord) DeleteDownloadRecord(localFile);
        DeleteFileSafe(localFile);
        throw DownloadCrcMismatch(
            QStringLiteral("The downloaded file %1 does not match its CRC-32. %2")
                .arg(localFile, TryAgainText()));
    }
    if (keepRecord) DeleteDownloadRecord(localFile);
}

}  // namespace portlex
