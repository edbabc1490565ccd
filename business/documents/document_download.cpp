// TRNVDoc::DownloadTo and the fetches it makes on the way: exchange documents, family
// drawings, the family instance index.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>

#include "business/biz_texts.h"
#include "business/documents/document_files.h"
#include "business/documents/document_login.h"
#include "business/documents/document_transfer.h"
#include "business/documents/encryption_policy.h"
#include "business/documents/rnv_doc.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_helpers.h"
#include "foundation/message_box.h"
#include "foundation/sys_vars.h"
#include "foundation/zlb_archive.h"
#include "platform/notification_hub.h"

namespace portlex {

namespace {

// Notification id posted to the progress window: once per sub-drawing with (index, count + 1),
// then once with (0, 0) when a download ends.
constexpr int kMessageProgress = 1125;
constexpr int kTextDownloading = 116;
constexpr int kTextUnpacking = 1403;
constexpr int kTextUnpackFailed = 1408;
constexpr int kTextConfirmOverwrite = 1411;

// Shown when enciphering is required but the plugin check returns 0; callers append '.' or '!'
// depending on the branch.
const QString kNoEncipherSoftware = QStringLiteral("没有安装加密软件，不允许操作文件");

// Never returns: the message box is shown first, then SilentAbort unwinds the caller.
[[noreturn]] void AbortWithMessage(const QString& text) {
    ShowMessageBox(text, 1, 1);
    throw SilentAbort();
}

// Takes everything from the last dot, so "a.b.dwg" gives ".dwg" and a name without a dot gives an
// empty text.
QString ExtensionWithDot(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// Compares the folder texts case-insensitively and nothing more; both callers pass folders that
// went through IncludeBackslash, so their trailing separators agree.
bool SameFolder(const QString& a, const QString& b) { return a.toLower() == b.toLower(); }

// Copies the fetched file over the target. A target that could not be replaced (some process
// holds it open) keeps its old content, and the user is told which file that is.
void ReplaceTarget(const QString& source, const QString& target, bool raise) {
    // A false return from the guarded copy becomes this Error, which names the target that kept
    // its old content.
    if (!CopyFileGuarded(source, target, true, raise)) {
        throw Error(QStringLiteral("文件“") + target +
                    QStringLiteral("”未能替换为下载的文件，可能正被其他程序使用，请关闭后重试！"));
    }
}

// Copies the source to the target; a target that vanished right after is reported.
void CopyStep(const QString& source, const QString& target, bool& copyBegun) {
    // Set before the copy starts, so DownloadTo passes any failure from here on unwrapped instead
    // of adding its download caption.
    copyBegun = true;
    ReplaceTarget(source, target, true);
    if (!QFileInfo::exists(target)) {
        throw Error(QStringLiteral("文件“") + target +
                    QStringLiteral("”不存在，可能是文件有病毒被杀毒软件删掉了"));
    }
}

// Cuts the picture the server appends to a stored file: the first size - pictureBytes bytes
// stay. Written beside the archive and renamed over it, so nothing half-cut remains.
void CutAppendedPicture(const QString& archive, const QString& scratch, qint64 pictureBytes) {
    DeleteFileSafe(scratch);
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) throw Error(in.errorString());
    // Example: a 10,000-byte archive with a 1,500-byte picture keeps its first 8,500 bytes; a
    // picture larger than the file raises before anything is written.
    const qint64 keep = in.size() - pictureBytes;
    if (keep < 0) throw Error(QStringLiteral("The picture is larger than the stored file."));
    QFile out(scratch);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw Error(out.errorString());
    qint64 left = keep;
    while (left > 0) {
        // Copies in blocks of at most 1 MiB; an empty read before `keep` bytes are done means the
        // file shrank, and the partial scratch file is removed.
        const QByteArray block = in.read(std::min<qint64>(left, 1 << 20));
        if (block.isEmpty() || out.write(block) != block.size()) {
            out.remove();
            throw Error(QStringLiteral("The stored file could not be cut."));
        }
        left -= block.size();
    }
    out.close();
    in.close();
    // The archive is deleted first because QFile::rename does not replace an existing file.
    DeleteFileSafe(archive);
    if (!QFile::rename(scratch, archive))
        throw Error(QStringLiteral("Cannot rename %1").arg(scratch));
}

// Renames, waiting up to 20 x 100 ms while a scanner holds the file.
void RenameWaitingForScanner(const QString& from, const QString& to) {
    // Up to 21 tries. Success ends the loop, and any error other than EACCES or EBUSY ends it at
    // once without waiting. No error is raised here; the caller later picks the extracted file as
    // its copy source when the cache file is missing.
    for (int attempt = 0; attempt <= 20; ++attempt) {
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
            0) {
            break;
        }
        if (errno != EACCES && errno != EBUSY) break;
        ShowBusy(QStringLiteral("正在等待杀毒软件扫描文件..."), false, true);
        QCoreApplication::processEvents();
        QThread::msleep(100);
    }
    HideBusy();
}

}  // namespace

void TRNVDoc::DownloadTo(const QString& targetFolder, const QString& workFolder,
                         DownloadOptions options) {
    // Runs the checks and the fetches of related documents, then leaves the document's own file to
    // DownloadGuarded and wraps its failures.
    const DocumentLogin& login = CurrentDocumentLogin();
    // 1. Draw-share trace.
    if (DebugMode == 2) {
        AppendDrawShareLog(QStringLiteral("doc 1 准备下载  >>"));
        AppendDrawShareLog(
            QStringLiteral("doc 2: docid: %1; docname: %2; AppType:%3; DrawShareLocid:%4;"
                           "DrawSharePath:%5;idpath:%6,typepath:%7;")
                .arg(DocId)
                .arg(DocName)
                .arg(login.AppTypeById(AppId))
                .arg(0)
                .arg(QString(), IdPath, TypePath));
        AppendDrawShareLog(QStringLiteral("doc 4 非 UnzipDrawFile >>"));
    }
    // 2. Enciphering decision.
    const int flag = GetEncryptionFlag();
    // Both branches below overwrite this value. With EncryptionGear 3 the decision is 3 or 0, set
    // by a substring test of each non-empty part of EncryptIdPath against IdPath. Example: "12;40"
    // with an IdPath that contains "40" gives 3.
    int decision = kEncryptUndecided;
    bool idPathMatched = false;
    if (GetConfInt(QStringLiteral("EncryptionGear"), 0) == 3) {
        for (const QString& part : GetConfString(QStringLiteral("EncryptIdPath")).split(u';')) {
            if (!part.isEmpty() && IdPath.contains(part)) idPathMatched = true;
        }
        decision = idPathMatched ? 3 : 0;
        // Flag 1 without the plugin stops the download before anything is fetched; flag 2 leads to
        // enciphering in step 14.
        if (idPathMatched && flag == 1 && CheckFileByPlugin() == 0) {
            AbortWithMessage(kNoEncipherSoftware + u'.');
        }
    } else {
        // Outside gear 3 the decision comes from the name's extension and the document class.
        decision = NeedEncryptFile(ExtensionWithDot(DocName), Clas);
        if (decision == kEncryptYes && flag == 1 && CheckFileByPlugin() == 0) {
            AbortWithMessage(kNoEncipherSoftware);
        }
    }
    // 4.
    if (DebugMode == 2) AppendDocumentLog(QStringLiteral("开始下载文件：") + DocName);
    // 5. Drawings that may be viewed on the LAN only.
    if (login.IsLocal() != 2 && GetConfInt(QStringLiteral("DrawingVisitStyle"), 0) == 1 &&
        login.IsTssDrawing(DocName)) {
        // Stops the download when the login is not local (IsLocal other than 2), DrawingVisitStyle
        // is 1 and the name is one the login's drawing test matches.
        AbortWithMessage(QStringLiteral("对不起，您只能在局域网内浏览图纸！"));
    }
    // 6. Sub-drawings; virtual ones are dropped.
    if (options.loadSubDraws) LoadSubDraws(false, false);
    // Walks backwards so that Take leaves the indices still to be visited unchanged. Only
    // isvirtual 2 is dropped; a sub-drawing with isvirtual 3 stays, and DownloadGuarded skips its
    // file work.
    if (DocOfSubDraw) {
        for (int i = DocOfSubDraw->Count() - 1; i >= 0; --i) {
            auto* sub = ListItemAs<TRNVDoc>(*DocOfSubDraw, i);
            if (sub != nullptr && sub->isvirtual == 2) DocOfSubDraw->Take(i);
        }
    }
    // 7. Exchange documents.
    if (IsEXChange == 1) {
        // Ids and revisions are paired by position; a missing revision is passed as an empty text.
        // Example: ids "5|9" with revs "2" fetch 5 at "2" and 9 at "".
        const QStringList ids = ExDocIDs.split(u'|');
        const QStringList revs = ExBigRevs.split(u'|');
        for (qsizetype i = 0; i < ids.size(); ++i) {
            FetchExchangeDocument(ids.at(i), i < revs.size() ? revs.at(i) : QString(), targetFolder,
                                  workFolder, options.readOnlyUnlessMine);
        }
    }
    // 8. Family.
    if (IsFamily == 1 && DocId > 0 && FamilyDocId > 0) {
        // A family document (1) with both ids positive brings its family drawings; a generic
        // document (2) updates the instance index in the work folder instead.
        FetchFamilyDrawings(FamilyDocId, IsTempRev, targetFolder, workFolder,
                            options.readOnlyUnlessMine);
    } else if (IsFamily == 2) {
        UpdateInstanceIndex(DocId, DrawId, workFolder);
    }
    // 9.
    const QString work = IncludeBackslash(workFolder);
    // Tells a failure after the copy to the target began apart from an earlier one.
    bool copyBegun = false;
    try {
        DownloadGuarded(targetFolder, work, options, decision, flag, idPathMatched, copyBegun);
    } catch (const std::exception& failure) {
        // Failures after the copy began pass unchanged. Others become "caption "title--name"
        // failed" plus the reason, taken from Error::text or else from what() read as local 8-bit
        // text. Exceptions not derived from std::exception are not caught here.
        if (copyBegun) throw;
        const auto* error = dynamic_cast<const Error*>(&failure);
        const QString text =
            error != nullptr ? error->text() : QString::fromLocal8Bit(failure.what());
        throw Error(QStringLiteral("%1 \"%2--%3\" %4\r%5")
                        .arg(BizText(kTextDownloading), BizText(CaptionId), DocName,
                             BizText(kTextFailed), text));
    }
}

void TRNVDoc::DownloadGuarded(QString target, QString work, DownloadOptions options, int decision,
                              int flag, bool idPathMatched, bool& copyBegun) {
    const bool isVirtual = isvirtual == 2 || isvirtual == 3;
    // 10.
    Act = options.markAct ? 1 : 0;
    // An empty target falls back to the work folder, which is then created if it is missing.
    if (target.isEmpty()) target = work;
    ForceFolderOrRaise(target);
    target = IncludeBackslash(target);
    // 11.
    QString path = options.prefixDocId ? target + QStringLiteral("(%1)").arg(DocId) +
                                             PlainNamePath(QString(), TargetName())
                                       : PlainNamePath(target, TargetName());
    path = SafeFilePath(path);
    // 12.
    if (options.confirmOverwrite && QFileInfo::exists(path)) {
        // Any answer other than yes ends the download quietly, before any fetch, enciphering or
        // progress notice. A yes forces the overwrite, so even the user's own checked-out copy is
        // replaced.
        if (ShowMessageBox(BizText(kTextConfirmOverwrite).arg(path), 3, 2, 3) != kResultYes) return;
        options.forceOverwrite = true;
    }
    const QString me = CurrentDocumentLogin().UserId();
    // A file the current user has checked out in the work folder is not overwritten unless
    // overwriting is forced.
    const bool mineCheckedOut = Locked == 2 && !options.forceOverwrite && UserId == me;
    QString cache;
    // 13.
    if (!isVirtual) {
        // For a DocType 2 document with a WFId and a negative Rev, each cross object's ObjRev and
        // RefRev properties take the Rev text before the query.
        if (options.queryFileInfo && DocType == 2 && ObjCross) {
            for (int i = 0; i < ObjCross->Count(); ++i) {
                TBizObject* cross = ObjCross->At(i);
                if (cross == nullptr || WFId == 0 || Rev >= 0) continue;
                for (const char* name : {"ObjRev", "RefRev"}) {
                    if (const TPropInfo* prop = cross->FindProperty(QLatin1String(name))) {
                        SetPropText(*cross, *prop, QString::number(Rev));
                    }
                }
            }
        }
        BeforeRequest(9);
        if (options.queryFileInfo) {
            CurrentDocumentTransfer().QueryFileInfo(*this);
            ReadFileInfo();
            // Each sub-drawing takes its file info from this document's answer and is downloaded
            // into the same folders. Only readOnlyUnlessMine, markAct, forceOverwrite and hidden
            // are carried over; the other options keep their defaults.
            if (DocType == 2 && DocOfSubDraw) {
                const int count = DocOfSubDraw->Count();
                for (int i = 0; i < count; ++i) {
                    auto* sub = ListItemAs<TRNVDoc>(*DocOfSubDraw, i);
                    if (sub == nullptr) continue;
                    TakeSubDrawInfo(*sub);
                    DownloadOptions subOptions;
                    subOptions.readOnlyUnlessMine = options.readOnlyUnlessMine;
                    subOptions.markAct = options.markAct;
                    subOptions.forceOverwrite = options.forceOverwrite;
                    subOptions.hidden = options.hidden;
                    sub->DownloadTo(target, work, subOptions);
                    // The total is posted as count + 1: three sub-drawings post 0/4, 1/4 and 2/4,
                    // and the final (0, 0) notice closes the progress.
                    if (options.progressWindow != 0) {
                        platform::PostNotification(options.progressWindow, kMessageProgress, i,
                                                   count + 1);
                    }
                }
            }
        }
        cache = CachePath();
        // With a current cache copy, the target is copied over unless it lies in the work folder
        // and is itself current or is the user's own checkout. The read-only bit is cleared either
        // way.
        if (IsFileCurrent(cache)) {
            if (QFileInfo::exists(path) && SameFolder(target, work)) {
                if (!IsFileCurrent(path) && !mineCheckedOut) CopyStep(cache, path, copyBegun);
            } else {
                CopyStep(cache, path, copyBegun);
            }
            SetFileAttrFlag(path, false, kFileAttrReadOnly);
        } else {
            QString extracted;
            // CrcRetryCount lives on the document, so the third failure in a row resets it and
            // raises. Otherwise CRC32 is set to -1 and the whole DownloadTo runs again without the
            // overwrite question; passing false also forces the file-info query and clears hidden.
            // After a retry the outer call returns, so the steps from 14 on run only in the inner
            // call.
            auto retry = [&](bool keepQueryAndHidden) {
                if (++CrcRetryCount >= 3) {
                    CrcRetryCount = 0;
                    throw Error(QStringLiteral("下载物理文件：%1失败").arg(DocName));
                }
                CRC32 = -1;
                DownloadOptions again = options;
                again.confirmOverwrite = false;
                if (!keepQueryAndHidden) {
                    again.queryFileInfo = true;
                    again.hidden = false;
                }
                DownloadTo(target, work, again);
            };
            if (IsZiped == 2) {
                QString zlb = cache;
                // The last four characters of the cache path are replaced, so a path ending in
                // ".tmp" becomes the same path ending in ".zlb".
                zlb.replace(zlb.size() - 4, 4, QStringLiteral(".zlb"));
                // The fetch tests the CRC-32 (when known); a file that fails it is retried.
                if (!CurrentDocumentTransfer().FetchFile(*this, ServerFileUrl, ServerTempName, zlb,
                                                         FileTime, ZipSize, CRC32)) {
                    DeleteFileSafe(zlb);
                    retry(false);
                    return;
                }
                // A PicSize that is not a number parses as 0, and then nothing is cut.
                const qint64 picture = PicSize.trimmed().toLongLong();
                if (picture != 0) CutAppendedPicture(zlb, cache + QStringLiteral(".tmp"), picture);
                ShowBusy(BizText(kTextUnpacking), false, true);
                try {
                    // The first entry is extracted into the cache folder and its name comes back
                    // in `extracted`; an empty name counts as a failure. Errors are raised again
                    // with the document name in front, after the busy notice is hidden.
                    if (!ExtractFirstFromZlb(zlb, GetVaultCacheFolder(), extracted) ||
                        extracted.isEmpty()) {
                        DeleteFileSafe(zlb);
                        throw Error(BizText(kTextUnpackFailed));
                    }
                } catch (const Error& failure) {
                    HideBusy();
                    throw Error(DocName + u' ' + failure.text());
                }
                // The archive and the old cache file go first, so the extracted file can take the
                // cache name. RenameWaitingForScanner also hides the busy notice shown before
                // extraction.
                DeleteFileSafe(zlb);
                DeleteFileSafe(cache);
                RenameWaitingForScanner(GetVaultCacheFolder() + extracted, cache);
            } else {
                const bool fetched = CurrentDocumentTransfer().FetchFile(
                    *this, ServerFileUrl, ServerTempName, cache, FileTime, ZipSize, CRC32);
                // A fetch that reported success but left no cache file raises; a failed fetch
                // deletes the partial file and retries, keeping the query and hidden options.
                if (fetched && !QFileInfo::exists(cache)) {
                    throw Error(
                        QStringLiteral("文件下载完成，但是被杀毒软件删除掉了，操作无法继续"));
                }
                if (!fetched) {
                    DeleteFileSafe(cache);
                    retry(true);
                    return;
                }
            }
            if (!FileTime.isEmpty()) SetFileDate(cache, 0, ParseDateTimeText(FileTime));
            // When the folders differ, the target is replaced from the cache. In the work folder
            // it is copied unless the user's own checkout is already there; when the cache file is
            // missing after the rename, the extracted file is the source.
            if (!SameFolder(target, work)) {
                ReplaceTarget(cache, path, false);
            } else if (!(QFileInfo::exists(path) && mineCheckedOut)) {
                const QString source = QFileInfo::exists(cache) || extracted.isEmpty()
                                           ? cache
                                           : GetVaultCacheFolder() + extracted;
                CopyStep(source, path, copyBegun);
            }
        }
        if (options.readOnlyUnlessMine) {
            // LastReadOnly is true unless the user holds the lock, and only then is the read-only
            // bit set.
            LastReadOnly = Locked != 2 || UserId != me;
            if (LastReadOnly) SetFileAttrFlag(path, true, kFileAttrReadOnly);
        }
        if (options.hidden) SetFileAttrFlag(path, true, kFileAttrHidden);
    }
    // 14. Enciphering, virtual documents included.
    if (decision == kEncryptYes && flag == 2) {
        EncryptFileByPlugin(path);
        EncryptFileByPlugin(cache);
    } else if (idPathMatched && decision == 3 && flag == 2) {
        if (CheckFileByPlugin() == 0) AbortWithMessage(kNoEncipherSoftware + u'!');
        EncryptFileByPlugin(path);
        EncryptFileByPlugin(cache);
    }
    // 15.
    if (options.progressWindow != 0) {
        platform::PostNotification(options.progressWindow, kMessageProgress, 0, 0);
    }
    // 16.
    CrcRetryCount = 0;
    if (DebugMode == 2) AppendDocumentLog(QStringLiteral("下载文件结束：") + DocName);
}

void TRNVDoc::FetchExchangeDocument(const QString& id, const QString& bigRev, const QString& target,
                                    const QString& work, bool readOnlyUnlessMine) {
    // A substring test on the comma-joined ids in progress. EndFetch clears the whole text on
    // every way out of this call, including the early returns and exceptions.
    if (ExchangeIdsInProgress.contains(id)) return;
    ExchangeIdsInProgress += u',' + id;
    struct EndFetch {
        ~EndFetch() { ExchangeIdsInProgress.clear(); }
    } endFetch;
    TRNVDoc exchange;
    CopyContextTo(exchange);
    exchange.DocId = id.toInt();
    // An id that does not parse to a positive number ends the fetch, after it was marked.
    if (exchange.DocId <= 0) return;
    exchange.BigRev = bigRev.toInt();
    exchange.Select();
    exchange.LoadSubDraws(true, false);
    if (!exchange.DocOfSubDraw) return;
    for (int i = 0; i < exchange.DocOfSubDraw->Count(); ++i) {
        auto* sub = ListItemAs<TRNVDoc>(*exchange.DocOfSubDraw, i);
        if (sub == nullptr || sub->DocId <= 0) continue;
        DownloadOptions subOptions;
        subOptions.readOnlyUnlessMine = readOnlyUnlessMine;
        subOptions.queryFileInfo = true;
        sub->DownloadTo(target, work, subOptions);
    }
}

void TRNVDoc::FetchFamilyDrawings(qint32 familyId, qint32 tempRev, const QString& target,
                                  const QString& work, bool readOnlyUnlessMine) {
    // With tempRev 2, the family's temporary revision is looked up through SearchTempRev, and its
    // first result becomes the holder. Otherwise the holder selects the family document at Rev -1.
    TRNVDoc holder(false, false, true);
    CopyContextTo(holder);
    if (tempRev == 2) {
        TRNVDoc search(false, false, true);
        CopyContextTo(search);
        auto generic = std::make_unique<TRNVDoc>();
        generic->DocId = familyId;
        search.DocOfSubDraw->Add(std::move(generic));
        search.SearchTempRev(true);
        if (search.DocOfSubDraw && search.DocOfSubDraw->Count() > 0 && search.DocOfSubDraw->At(0)) {
            holder.AssignFrom(*search.DocOfSubDraw->At(0), true);
        }
    } else {
        holder.DocId = familyId;
        holder.Rev = -1;
        holder.Select();
    }
    holder.GetSubDraws(true, false);
    if (holder.IsEXChange == 1) {
        const QStringList ids = holder.ExDocIDs.split(u'|');
        const QStringList revs = holder.ExBigRevs.split(u'|');
        for (qsizetype i = 0; i < ids.size(); ++i) {
            FetchExchangeDocument(ids.at(i), i < revs.size() ? revs.at(i) : QString(), target, work,
                                  readOnlyUnlessMine);
        }
    }
    if (!holder.DocOfSubDraw) return;
    for (int i = 0; i < holder.DocOfSubDraw->Count(); ++i) {
        auto* member = ListItemAs<TRNVDoc>(*holder.DocOfSubDraw, i);
        if (member == nullptr) continue;
        // Each member is selected again in a fresh document by its id and revision; members whose
        // id is not positive are skipped.
        TRNVDoc doc;
        CopyContextTo(doc);
        doc.DocId = member->DocId;
        doc.Rev = member->Rev;
        if (doc.DocId <= 0) continue;
        doc.Select();
        DownloadOptions memberOptions;
        memberOptions.readOnlyUnlessMine = readOnlyUnlessMine;
        memberOptions.queryFileInfo = true;
        doc.DownloadTo(target, work, memberOptions);
    }
}

void TRNVDoc::UpdateInstanceIndex(qint32 genericId, const QString& genericDrawId,
                                  const QString& workFolder) {
    const QString work = IncludeBackslash(workFolder);
    // The index is made ready first, and each call starts with an empty set of visited generic
    // documents.
    EnsureInstanceIndex(work);
    QSet<qint32> indexedGenerics;
    IndexFamilyInstances(genericId, genericDrawId, work, indexedGenerics);
}

// Each generic document is asked for once: an answer that lists a generic document among its
// own members, or among those of a member, ends the walk there.
void TRNVDoc::IndexFamilyInstances(qint32 genericId, const QString& genericDrawId,
                                   const QString& work, QSet<qint32>& indexedGenerics) {
    if (indexedGenerics.contains(genericId)) return;
    indexedGenerics.insert(genericId);
    TRNVDoc holder(true, true, true);
    CopyContextTo(holder);
    holder.FamilyDocId = genericId;
    holder.SelectFamilyDoc();
    if (!holder.DocOfSubDraw) return;
    for (int i = 0; i < holder.DocOfSubDraw->Count(); ++i) {
        auto* member = ListItemAs<TRNVDoc>(*holder.DocOfSubDraw, i);
        if (member == nullptr) continue;
        // A member that is itself generic is walked with its own draw id. Each instance member
        // adds an entry that pairs its draw id with the draw id of the generic document being
        // walked.
        if (member->IsFamily == 2) {
            IndexFamilyInstances(member->DocId, member->DrawId, work, indexedGenerics);
        }
        if (member->IsFamily == 1) {
            AddInstanceIndexEntry(work, InstanceIndexEntry(member->DrawId, genericDrawId));
        }
    }
}

}  // namespace portlex
