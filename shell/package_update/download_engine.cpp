/*
 * Runs one download-and-install pass for a download form, in either the ShellMain kind or the
 * updater's kind. StartUpgrade clears the old errors, and LoadUpgradeList lists the files whose
 * installed copy needs updating. DownloadFiles fetches each file through FetchEntry, using a
 * cached copy or a download followed by verification, and InstallFiles runs only when no error was
 * collected. Errors accumulate in state_.UpgradeErrorText; that text decides whether installation
 * happens and whether Finish removes the temporary folder. Stop sets stopping_, cancels the client
 * and closes the form.
 */
#include "shell/package_update/download_engine.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/error.h"
#include "shell/package_update/download_entries.h"
#include "update/app_message_box.h"
#include "update/chunk_download.h"
#include "update/download_check.h"
#include "update/lang_strings.h"
#include "update/package_install.h"
#include "update/update_file_helpers.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

// Only ShellMain is special; every other kind takes the updater's branches.
bool IsShellMain(DownloadFormKind kind) { return kind == DownloadFormKind::ShellMain; }

void MakeParentFolder(const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        throw Error(QStringLiteral("Cannot create folder \"%1\"").arg(QFileInfo(path).path()));
    }
}

}  // namespace

QString DownloadTempFolder(DownloadFormKind kind, const QString& packageFolder) {
    return IncludeBackslash(packageFolder) +
           (IsShellMain(kind) ? QStringLiteral("downloadtmp/") : QStringLiteral("dwdownloadtmp/"));
}

QString DownloadCaption(DownloadFormKind kind) {
    return IsShellMain(kind) ? LoadLangStr(36) : QStringLiteral("自动更新");
}

QString DownloadRateFormat(DownloadFormKind kind) {
    return IsShellMain(kind) ? LoadLangStr(7) : QStringLiteral("传输速度: %.2nKB/秒");
}

DownloadEngine::DownloadEngine(DownloadFormKind kind, PackageUpdateState& state,
                               DownloadFormView& view)
    : kind_(kind), state_(state), view_(view) {}

QString DownloadEngine::TempFolder() const {
    return DownloadTempFolder(kind_, state_.PackageFolder);
}

void DownloadEngine::AddError(const QString& line) {
    // Each error ends with CR LF; any non-empty text later blocks installation and keeps the
    // updater's temporary folder.
    state_.UpgradeErrorText += line + QStringLiteral("\r\n");
    WriteUpgradeLog(line);
}

void DownloadEngine::StartUpgrade() {
    running_ = true;
    view_.StartAnimation();
    state_.UpgradeErrorText.clear();
    try {
        LoadUpgradeList();
    } catch (const Error& error) {
        // The temporary folder cannot be made: nothing can be fetched.
        AddError(error.text());
        AppMessageBox(error.text(), 1, 1);
        running_ = false;
        view_.CloseForm(false);
        return;
    }
    view_.PrepareClient();
    // These flags are reset before fetching, so a stop left over from an earlier run does not end
    // this one at once.
    view_.CancelRequested = false;
    stopping_ = false;
    DownloadFiles();
    // running_ is cleared only after DownloadFiles returns, and that includes the install step.
    running_ = false;
}

void DownloadEngine::LoadUpgradeList() {
    ForceDir(TempFolder());
    fileList_.clear();
    totalBytes_ = 0;
    for (const TUpgradeFile& record : state_.PackageFileList) {
        // Records of RegType 5 are skipped for ShellMain only.
        if (IsShellMain(kind_) && record.RegType == 5) continue;
        // A name that would leave its folder is listed and fails when it is fetched.
        const QString target = InstallPathOf(record, state_);
        // An empty install path counts as needing an update. The total is the sum of the listed
        // sizes: files of 1000 and 3000 bytes give a progress maximum of 4000.
        if (target.isEmpty() || FileNeedsUpdate(target, record.Crc, record.FileSize)) {
            fileList_ << MakeDownloadEntry(record, TempFolder());
            totalBytes_ += record.FileSize;
        }
    }
    view_.SetProgressMaximum(totalBytes_);
    view_.SetProgressPosition(0);
}

void DownloadEngine::DownloadFiles() {
    // The loop has no exit condition, so the stop check also runs once after the last file has
    // arrived.
    for (qsizetype i = 0;; ++i) {
        // A stop asked for while the last file arrived wins: nothing of this run goes in.
        if (stopping_) return;
        if (i == fileList_.size()) {
            // The stop button is disabled before installation, so a cancel cannot interrupt it.
            view_.SetStopEnabled(false);
            // Nothing is installed after a failed file: the set would be half new.
            if (!state_.UpgradeErrorText.isEmpty()) {
                view_.CloseForm(false);
                return;
            }
            view_.CloseForm(InstallFiles());
            return;
        }
        TUpgradeFile& entry = fileList_[i];
        // The rate baseline is taken before each file, so ShowRate measures only this file's bytes
        // and time.
        view_.RateLastPosition = view_.ProgressPosition();
        view_.RateLastTick = view_.TickCount();
        if (!FetchEntry(entry)) {
            // ShellMain ends at the first failed file because FetchEntry has already closed the
            // form or a stop is under way. The updater's kind goes on, and its collected error
            // later prevents installation.
            if (IsShellMain(kind_)) return;
            continue;
        }
        ShowRate(view_);
        view_.SetHintText(
            LangText(54, {view_.ProgressPosition() / 1024.0, view_.ProgressMaximum() / 1024.0}));
        view_.ProcessMessages();
    }
}

void DownloadEngine::CopyCachedFile(const TUpgradeFile& entry, const QString& cached) {
    MakeParentFolder(entry.TempPath);
    // A failed copy is logged there; the check that follows fails the entry.
    CopyFileAndLog(cached, entry.TempPath, true);
}

bool DownloadEngine::FetchEntry(TUpgradeFile& entry) {
    // downloaded becomes true only after DownloadFile returns, so an exception during the download
    // leaves it false.
    bool downloaded = false;
    try {
        if (entry.TempPath.isEmpty()) {
            throw Error(QStringLiteral("\"%1\" is no valid file name").arg(entry.DocName));
        }
        const QString cached = FindCachedCopy(entry, state_);
        if (!cached.isEmpty()) {
            if (IsShellMain(kind_)) view_.ShowFileName(QStringLiteral("文件名：") + entry.DocName);
            view_.ProcessMessages();
            CopyCachedFile(entry, cached);
            view_.SetProgressPosition(view_.ProgressPosition() + entry.FileSize);
        } else {
            WriteUpgradeLog(QStringLiteral("from \"%1\"  download to \"%2\"")
                                .arg(entry.DownUrl, entry.TempPath));
            view_.ProcessMessages();
            MakeParentFolder(entry.TempPath);
            if (IsShellMain(kind_)) {
                // ShellMain passes the CRC and size to DownloadFile; the updater passes the size
                // and the file time.
                DownloadFile(view_, state_.PackageServerUrl, entry.DocName, true, entry.Crc,
                             entry.FileSize, entry.TempPath);
            } else {
                DownloadFile(view_, state_.PackageServerUrl, entry.DocName, true, entry.FileSize,
                             entry.FileTime, entry.TempPath);
            }
            downloaded = true;
        }
        // Only a file with the list's CRC-32 and size is ever installed.
        VerifyFetchedFile(entry);
        return true;
    } catch (const Error& error) {
        const QString text = LangText(51, {entry.DocName, error.text()});
        AddError(text);
        // The updater's kind only records the error; it deletes no file and shows no message box.
        if (!IsShellMain(kind_)) return false;
        // A cancelled download keeps its partial file beside its resume record, so the next
        // run goes on from there; anything else is removed.
        const bool resumable = stopping_ && !downloaded;
        if (!resumable && !entry.TempPath.isEmpty()) DeleteFileForce(entry.TempPath);
        // During a stop, Stop itself shows the message and closes the form, so neither is repeated
        // here.
        if (!stopping_) {
            AppMessageBox(text, 1, 1);
            view_.CloseForm(false);
        }
        return false;
    }
}

bool DownloadEngine::InstallFiles() {
    const bool shellMain = IsShellMain(kind_);
    view_.SetHintText(shellMain ? LoadLangStr(59) : QStringLiteral("正在解压文件..."));
    // From here the progress counts files instead of bytes.
    view_.SetProgressMaximum(fileList_.size());
    view_.SetProgressPosition(0);
    InstallTarget target;
    target.packageFolder = state_.PackageFolder;
    target.systemFolder = state_.SystemFolder;
    // Installation errors are appended to the same text that the download errors use.
    target.errorText = &state_.UpgradeErrorText;
    target.programPath = state_.ProgramPath;
    target.checkTexts = shellMain ? UnpackCheckTexts::Bilingual : UnpackCheckTexts::FixedChinese;
    const QString fileFormat = shellMain ? LoadLangStr(61) : QStringLiteral("解压文件'%s'");
    const QString countFormat = shellMain ? LoadLangStr(48) : QStringLiteral("正在解压文件(%d/%d)");
    // A false result here ends installation before any file is installed.
    if (!ResolveEntriesInUse(fileList_, target)) return false;
    for (const TUpgradeFile& entry : fileList_) {
        if (entry.TempPath.isEmpty()) continue;
        view_.ShowFileName(FormatText(fileFormat, {QFileInfo(entry.TempPath).fileName()}));
        // The first failed install stops the loop; entries installed before it stay installed.
        if (!InstallUpgradeEntry(entry, target)) return false;
        view_.SetProgressPosition(view_.ProgressPosition() + 1);
        view_.SetHintText(
            FormatText(countFormat, {view_.ProgressPosition(), view_.ProgressMaximum()}));
        view_.ProcessMessages();
    }
    return true;
}

void DownloadEngine::Stop() {
    stopping_ = true;
    view_.CancelRequested = true;
    // Any exception from Disconnect is swallowed so that the message and the closing of the form
    // still happen.
    try {
        view_.Http().Disconnect();
    } catch (...) {
    }
    AppMessageBox(LoadLangStr(60), 1, 1);
    view_.CloseForm(false);
}

void DownloadEngine::Finish() {
    fileList_.clear();
    // Only the updater's kind removes its folder, and only after an error-free run; ShellMain's
    // folder stays, keeping partial files for a later resume.
    if (!IsShellMain(kind_) && state_.UpgradeErrorText.isEmpty()) DelTree(TempFolder());
}

}  // namespace portlex
