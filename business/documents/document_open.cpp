// Opening a document with the desktop's application for its type, and exporting it.
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include "business/biz_texts.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/documents/archive_export.h"
#include "business/documents/document_files.h"
#include "business/documents/document_login.h"
#include "business/documents/export_record.h"
#include "business/documents/rnv_doc.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_helpers.h"
#include "foundation/message_box.h"
#include "foundation/shell_open.h"
#include "foundation/sys_vars.h"
#include "foundation/unzip_folder.h"
#include "platform/default_application.h"

namespace portlex {

namespace {

constexpr int kTextOpening = 1404;
constexpr int kTextNoApplication = 1405;

struct BusyGuard {
    ~BusyGuard() { HideBusy(); }
};

bool InOldDrawingWorkspace(const QString& idPath) {
    const QString setting = GetConfString(QStringLiteral("CAD_OldDrawWsId"));
    if (setting.isEmpty()) return false;
    const QString first = idPath.section(u'\\', 0, 0);
    return (u',' + setting + u',').contains(first);
}

}  // namespace

qint64 TRNVDoc::OpenDocument(const QString& folder, const QString& workFolder,
                             bool readOnlyUnlessMine, bool handOver, bool keepVersionCopy) {
    (void)handOver;  // read by nothing
    const DocumentLogin& login = CurrentDocumentLogin();
    if (HasTmpRev == 2 && !GetConfBool(QStringLiteral("CanViewOldDocWhenChange"))) {
        ShowMessageBox(QStringLiteral("该归档文件正在更改，暂时不能打开！"), 1, 1);
        throw SilentAbort();
    }
    if (isvirtual == 2 || isvirtual == 3) {
        ShowMessageBox(DocName + QStringLiteral("虚图文件，不允许操作!"), 1, 1);
        throw SilentAbort();
    }
    QString open = folder;
    QString work = workFolder;
    if (login.FileOpenMode(DocName, IsInSpecialWorkspace()) == 3) {
        open = GetCurDwgWorkingFolder();
        work = open;
    }
    qint64 result = -1;
    work = IncludeBackslash(work);
    open = open.isEmpty() ? work : IncludeBackslash(open);
    if (!loaded_) Select();
    // Referenced documents that the file needs beside it.
    if (DocType != 2 && ObjCross) {
        for (int i = 0; i < ObjCross->Count(); ++i) {
            auto* cross = dynamic_cast<TRNVObjCross*>(ObjCross->At(i));
            if (cross == nullptr || cross->RefType != 6) continue;
            TRNVDoc referenced;
            CopyContextTo(referenced);
            referenced.DocId = cross->RefId;
            referenced.DocName = cross->RefName;
            referenced.Rev = cross->RefRev;
            referenced.Select();
            DownloadOptions options;
            options.loadSubDraws = true;
            options.queryFileInfo = true;
            referenced.DownloadTo(open, work, options);
            SetFileAttrFlag(PlainNamePath(open, referenced.DocName), true, kFileAttrReadOnly);
        }
    }
    QString path = SafeFilePath(PlainNamePath(open, DocName));
    DownloadOptions options;
    options.readOnlyUnlessMine = readOnlyUnlessMine;
    options.markAct = true;
    options.loadSubDraws = true;
    options.queryFileInfo = true;
    DownloadTo(open, work, options);
    if (keepVersionCopy) {
        const QFileInfo info(path);
        const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
        QString name = info.completeBaseName() + u'_' + RevLabel + suffix;
        const QString versionPath = PlainNamePath(info.path() + u'/', SafeFileName(name));
        DeleteFileSafe(versionPath);
        if (!QFileInfo::exists(versionPath)) QFile::rename(path, versionPath);
        path = versionPath;
    }
    ShowBusy(BizText(kTextOpening), false, true);
    BusyGuard busy;
    const bool oldDrawing = InOldDrawingWorkspace(IdPath);
    if (login.SpecialOpen(AppId) == 2 && !oldDrawing) return result;
    if (Locked != 2 && !CtrlText.isEmpty()) {
        const int mode = GetConfInt(QStringLiteral("AddCtrlTextWhenArchive"), 0);
        if (mode >= 1 && mode <= 4) {
            // The control text must be printed into the document before anyone sees it, and
            // nothing here can print it: refuse rather than show the document without it.
            throw Error(
                QStringLiteral("The document %1 must be opened with its control text in "
                               "its page %2, and no word processor is available to "
                               "write it. The document was not opened.")
                    .arg(path, mode <= 2 ? QStringLiteral("header") : QStringLiteral("footer")));
        }
        if (mode != 0) return result;
    }
    bool noApplication = false;
    int error = 0;
    const pid_t pid = platform::OpenWithDefaultApplication(path, open, &noApplication, &error);
    if (noApplication) throw Error(BizText(kTextNoApplication));
    if (pid <= 0) {
        throw Error(QStringLiteral("%1 could not be opened: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    result = pid;
    return result;
}

void TRNVDoc::ExportToFolder(const QString& folder) {
    DownloadOptions options;
    options.markAct = true;
    options.loadSubDraws = true;
    options.queryFileInfo = true;
    if (Flag != 99) {
        options.confirmOverwrite = true;
        DownloadTo(folder, folder, options);
        return;
    }
    const QString base = IncludeBackslash(folder);
    const QString path = PlainNamePath(base, DocName);
    const bool archive =
        QFileInfo(DocName).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
    if (!archive) {
        if (QFileInfo::exists(path) && IsFileCurrent(path)) return;
        DownloadTo(folder, folder, options);
        return;
    }
    // The folder an archive replaces: one plain name inside the export folder (a stem that
    // is empty, "." or ".." is refused before anything happens).
    const QString stem =
        QFileInfo(PlainNamePath(base, QFileInfo(DocName).completeBaseName())).fileName();
    ForceFolderOrRaise(folder);
    // One export of the folder at a time, from the first look to the last step. The archive is
    // current only when the program's own record says its export is in place.
    ArchiveExport exporting(folder, stem);
    exporting.TidyUp();
    const ExportRecord record(path);
    if (record.Current(FileTime)) return;
    record.Forget();
    // Fetched beside the earlier export; the work folder (the family's instance index) stays
    // the export folder.
    const QString fetched = exporting.Begin();
    DownloadTo(fetched, folder, options);
    exporting.Unpack(QFileInfo(path).fileName());
    record.Keep(FileTime);
}

}  // namespace portlex
