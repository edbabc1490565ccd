// TRNVDoc::Checkout, UndoCheckout and SetOpenTypes: taking and giving back a document's lock.
#include <QFileInfo>

#include <vector>

#include "business/documents/doc_request_poster.h"
#include "business/documents/document_files.h"
#include "business/documents/document_login.h"
#include "business/documents/rnv_doc.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_helpers.h"
#include "foundation/sys_vars.h"

namespace portlex {

namespace {

constexpr int kTextCheckingOut = 117;
constexpr int kTextUndoingCheckout = 118;

quint8 ProgressMode(bool showBytes) { return showBytes ? 1 : 0; }

// Sets or clears the read-only bit of the document file `name` in `folder`. A name that is
// no plain file name has no file there, so nothing is touched.
void SetDocFileReadOnly(const QString& folder, const QString& name, bool readOnly) {
    QString path;
    try {
        path = PlainNamePath(folder, name);
    } catch (const Error&) {
        return;
    }
    SetFileAttrFlag(path, readOnly, kFileAttrReadOnly);
}

// Replaces the list's items by the kept copies, in their order.
void PutBack(TBizList& list, std::vector<std::unique_ptr<TBizObject>>& kept) {
    list.Clear();
    for (std::unique_ptr<TBizObject>& item : kept) list.Add(std::move(item));
    kept.clear();
}

bool CheckedOutBy(qint32 locked, const QString& holder, const QString& user) {
    return locked == 2 && holder.compare(user, Qt::CaseInsensitive) == 0;
}

}  // namespace

void TRNVDoc::Checkout(const QString& folder, const CheckoutOptions& options) {
    QString target = folder;
    if (options.useOpenMode &&
        CurrentDocumentLogin().FileOpenMode(DocName, IsInSpecialWorkspace()) == 3) {
        target = GetCurDwgWorkingFolder();
    }
    target = IncludeBackslash(target);
    ActionWord() = QStringLiteral("checkout");
    Location = target;

    // The request names only the sub-drawings that go along (Flag 2); copies of all of them
    // are kept, in their order, for the download and for a failed request.
    std::vector<std::unique_ptr<TBizObject>> kept;
    if (DocOfSubDraw) {
        for (int i = DocOfSubDraw->Count() - 1; i >= 0; --i) {
            auto* sub = ListItemAs<TRNVDoc>(*DocOfSubDraw, i);
            if (sub == nullptr) continue;
            kept.insert(kept.begin(), sub->Clone(true));
            if (sub->Flag != 2) DocOfSubDraw->Take(i);
        }
    }

    try {
        Execute(kKindCommand, kTextCheckingOut, ProgressMode(options.showBytes));
    } catch (...) {
        Location.clear();
        // The sub-drawings left out of the request are not lost with the failure.
        if (DocOfSubDraw && !kept.empty()) PutBack(*DocOfSubDraw, kept);
        throw;
    }

    if (options.downloadAfter) {
        if (DocOfSubDraw) PutBack(*DocOfSubDraw, kept);
        DownloadOptions download;
        download.prefixDocId = options.prefixDocId;
        download.queryFileInfo = true;
        download.progressWindow = options.progressWindow;
        download.forceOverwrite = true;
        DownloadTo(QString(), target, download);
        // Sub-drawings that were not checked out come down read-only and are dropped.
        if (DocOfSubDraw) {
            for (int i = DocOfSubDraw->Count() - 1; i >= 0; --i) {
                auto* sub = ListItemAs<TRNVDoc>(*DocOfSubDraw, i);
                if (sub == nullptr || sub->Flag == 2) continue;
                SetDocFileReadOnly(target, sub->DocName, true);
                DocOfSubDraw->Take(i);
            }
        }
    }
    SetDocFileReadOnly(target, DocName, false);
}

void TRNVDoc::UndoCheckout(const QString& filePath, bool showBytes) {
    Act = 1;
    if (RequestPoster != nullptr) {
        PostDocumentRequest(*RequestPoster, *this, QStringLiteral("undocheckout"), kKindCommand);
    } else {
        ExecuteAction(QStringLiteral("undocheckout"), kKindCommand, kTextUndoingCheckout,
                      ProgressMode(showBytes));
    }
    if (!filePath.isEmpty() && QFileInfo::exists(filePath)) {
        SetFileAttrFlag(filePath, true, kFileAttrReadOnly);
    }
}

void TRNVDoc::SetOpenTypes() {
    const QString user = CurrentDocumentLogin().UserId();
    OpenType = CheckedOutBy(Locked, UserId, user) ? 2 : 1;
    if (!DocOfSubDraw) return;
    for (int i = 0; i < DocOfSubDraw->Count(); ++i) {
        auto* sub = ListItemAs<TRNVDoc>(*DocOfSubDraw, i);
        if (sub != nullptr) sub->OpenType = CheckedOutBy(sub->Locked, sub->UserId, user) ? 2 : 1;
    }
}

}  // namespace portlex
