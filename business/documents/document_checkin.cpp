// TRNVDoc::Checkin: a changed file is packed, uploaded and checked in as a new revision (or
// over the current one); an unchanged one gives the lock back.
#include <QFileInfo>

#include "business/biz_texts.h"
#include "business/documents/document_files.h"
#include "business/documents/document_login.h"
#include "business/documents/rnv_doc.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_helpers.h"
#include "foundation/registry.h"
#include "foundation/sys_vars.h"
#include "foundation/text_helpers.h"
#include "foundation/zlb_archive.h"

namespace portlex {

namespace {

constexpr int kTextCheckingIn = 119;
constexpr int kTextEmptyFile = 1400;
constexpr int kTextPacking = 1402;
constexpr int kTextNoFile = 1406;
constexpr quint8 kUploadProgressMode = 2;

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// The path with its extension replaced by `extension` (given with or without its dot).
QString WithExtension(const QString& path, QString extension) {
    if (!extension.startsWith(u'.')) extension.prepend(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot > slash ? path.left(dot) : path) + extension;
}

// True when the archive an earlier check-in left holds exactly this file: packed at its
// time, one entry of its name, size and CRC-32.
bool ArchiveHoldsFile(const QString& archive, const QString& file, qint64 size, qint32 crc) {
    if (GetFileTimeText(file) != GetFileTimeText(archive)) return false;
    try {
        TZLBArchive zlb;
        if (!zlb.OpenArchive(archive) || zlb.GetFileCount() != 1) return false;
        TZLBFileRecord record;
        zlb.GetFileRecord(0, record);
        return TZLBArchive::DecodeArchiveName(record.name) == FileNameOf(file) &&
               record.uncompressedSize == size && record.crc == quint32(crc);
    } catch (const Error&) {
        return false;
    }
}

// The document's values that a failed check-in puts back.
struct CheckinRollback {
    QString revLabel;
    QString updateReason;
    qint32 isZiped = 0;
    qint32 oldSize = 0;
    qint32 zipSize = 0;
};

}  // namespace

void TRNVDoc::Checkin(const QString& filePath, const CheckinOptions& options) {
    const DocumentLogin& login = CurrentDocumentLogin();
    // Where the file is: the check-out folder, the CAD drawing folder, or a CAD program's own
    // working folder.
    QString file = SafeFilePath(filePath);
    const QString name = FileNameOf(file);
    if (!Location.isEmpty() && QFileInfo(Location).isDir())
        file = IncludeBackslash(Location) + name;
    if (login.FileOpenMode(DocName, IsInSpecialWorkspace()) == 3) {
        Location = GetCurDwgWorkingFolder();
        file = IncludeBackslash(Location) + name;
    }
    const QString separateCad = GetConfString(QStringLiteral("SepOfCAD"));
    const QString appName = login.AppName(AppId);
    if ((separateCad.contains(QLatin1String("ZWCAD")) ||
         separateCad.contains(QLatin1String("ACAD"))) &&
        (appName.compare(QLatin1String("ACad"), Qt::CaseInsensitive) == 0 ||
         appName.compare(QLatin1String("zwcad"), Qt::CaseInsensitive) == 0)) {
        Location = GetCadWorkingFolder();
        ForceFolderOrRaise(Location);
        file = IncludeBackslash(Location) + name;
    }

    // The view file beside the document (its application's view extension): checked in with
    // the document once it is a document of its own, inserted as one the first time.
    bool viewCreated = false;
    const QString viewExtension = login.FindAppBySuffix(file, AppId);
    const QString viewFile =
        viewExtension.isEmpty() ? QString() : WithExtension(file, viewExtension);
    if (!viewFile.isEmpty() && QFileInfo::exists(viewFile)) {
        TRNVDoc view;
        CopyContextTo(view);
        view.VaultCacheRoot() = VaultCacheRoot();
        view.TransferForm = TransferForm;
        if (ViewDocId != 0) {
            view.DocId = ViewDocId;
            view.Rev = Rev == -100 ? -100 : ViewDocRev;
            view.Select();
            view.ShareMode = ShareMode;
            view.Checkin(viewFile, options);
            ViewDocTempFile = view.TmpFileName;
        } else {
            view.DocName = FileNameOf(viewFile);
            view.DocType = 1;
            view.Rev = 0;
            view.IsZiped = 2;
            view.PageCount = 1;
            view.PageNum = 1;
            view.Weight = TCurrency::FromDouble(1);
            view.ClientFileName = viewFile;
            view.IsAttach = 2;
            view.Insert(1);
            ViewDocId = view.DocId;
            ViewDocRev = view.Rev;
            viewCreated = true;
        }
    }

    file = SafeFilePath(file);
    ClientFileName = file;
    UploadFileName = file;
    CheckinRollback rollback{RevLabel, UpdateReason, IsZiped, OldSize, ZipSize};
    Act = 2;
    if (!QFileInfo::exists(ClientFileName)) throw Error(BizText(kTextNoFile) + ClientFileName);
    ActionWord() = QStringLiteral("checkin");

    // From here a failure leaves the document checked out, as it was.
    try {
        if (IsFileCurrent(ClientFileName) && !viewCreated) {
            Flag = Flag == 2 ? 4 : 1;
        } else {
            Flag = options.replaceCurrent ? 3 : 2;
        }
        if (Flag == 1 || Flag == 4) {
            // Unchanged: nothing is sent but the lock.
            if (Locked == 2 && !options.keepCheckedOut) UndoCheckout(file, false);
            return;
        }

        const bool isVirtual = isvirtual == 2 || isvirtual == 3;
        OldSize = qint32(QFileInfo(ClientFileName).size());
        OldCRC32 = CalcFileCrc32(ClientFileName);
        if (OldSize == 0 && !isVirtual) throw Error(BizText(kTextEmptyFile));
        if (!isVirtual) {
            IsZiped = options.packZlb ? 2 : 1;
            if (login.IsNoZipFile(ClientFileName)) IsZiped = 1;
            if (IsZiped == 2) {
                // The document's archive in the cache is reused when it holds this very file
                // (a failed upload left it there to resume).
                UploadFileName =
                    GetVaultCacheFolder() +
                    QStringLiteral("%1_%2.zlb").arg(DocId).arg(FileNameOf(ClientFileName));
                if (!ArchiveHoldsFile(UploadFileName, ClientFileName, OldSize, OldCRC32)) {
                    ShowBusy(BizText(kTextPacking), true, true);
                    try {
                        PackFileToZlb(ClientFileName, UploadFileName, true,
                                      TFileCompressionLevel::fcDefault);
                    } catch (...) {
                        HideBusy();
                        DeleteFileSafe(UploadFileName);
                        throw;
                    }
                    PicPos.clear();
                    PicSize.clear();
                    HideBusy();
                }
                ZipSize = qint32(QFileInfo(UploadFileName).size());
            } else {
                ZipSize = OldSize;
            }
            CRC32 = CalcFileCrc32(UploadFileName);
            QString serverName = UploadFileName;
            qint32 location = LocId;
            UploadFile(WorkSpaceID, DocId, location, serverName, !options.uploadOnly,
                       kUploadProgressMode, CRC32);
            LocId = location;
            TmpFileName = serverName;
            if (IsZiped == 2) DeleteFileSafe(UploadFileName);
        }

        Locked = options.keepCheckedOut ? 2 : 1;
        RevLabel = options.revLabel;
        UpdateReason = options.updateReason;
        if (options.uploadOnly) return;

        ExecuteAction(QStringLiteral("checkin"), kKindCommand, kTextCheckingIn,
                      options.showBytes ? 1 : 0);
    } catch (...) {
        Locked = 2;
        RevLabel = rollback.revLabel;
        UpdateReason = rollback.updateReason;
        IsZiped = rollback.isZiped;
        OldSize = rollback.oldSize;
        ZipSize = rollback.zipSize;
        throw;
    }

    // The checked-in file is the cache copy of its revision, and both carry its time.
    const QString cacheCopy = CachePath();
    CopyFileGuarded(ClientFileName, cacheCopy, true, false);
    if (!FileTime.isEmpty()) {
        const DateTimeValue when = ParseDateTimeText(FileTime);
        SetFileDate(cacheCopy, 0, when);
        SetFileDate(ClientFileName, 0, when);
    }
    if (!options.keepCheckedOut) SetFileAttrFlag(file, true, kFileAttrReadOnly);
    if (!DocOfSubDraw) return;
    for (int i = 0; i < DocOfSubDraw->Count(); ++i) {
        auto* sub = ListItemAs<TRNVDoc>(*DocOfSubDraw, i);
        if (sub == nullptr || sub->UploadFileName.isEmpty()) continue;
        DeleteRegistryValue(kHKeyCurrentUser, GetCurUpRegisterKey(), sub->UploadFileName);
        const QString subCopy =
            QStringLiteral("%1%2_%3.tmp").arg(GetVaultCacheFolder()).arg(sub->DocId).arg(sub->Rev);
        CopyFileGuarded(sub->ClientFileName, subCopy, true, false);
        if (!sub->FileTime.isEmpty()) SetFileDate(subCopy, 2, ParseDateTimeText(sub->FileTime));
    }
}

}  // namespace portlex
