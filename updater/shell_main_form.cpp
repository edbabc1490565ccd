/*
 * Runs one update from start to end. StartUpgrade takes the job file, LoadUpgradeInfo turns it
 * into FileList with only the files that need updating, DownloadFiles copies a cached copy or
 * downloads each entry into the download folder, and InstallFiles installs them, after which the
 * main program is started again. ErrorText gathers the failures of individual entries: nothing is
 * installed while it holds text, and FormDestroy removes the download folder only when it is
 * empty. Widgets are reached through the UpgradeUi, and the start and install functions come from
 * the setup, with defaults filled in by the constructor.
 */
#include "updater/shell_main_form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "platform/code_page.h"
#include "platform/spawn.h"
#include "update/app_message_box.h"
#include "update/chunk_download.h"
#include "update/download_check.h"
#include "update/lang_strings.h"
#include "update/package_install.h"
#include "update/self_update_files.h"
#include "update/update_file_helpers.h"
#include "update/upgrade_log.h"
#include "updater/job_file.h"
#include "updater/upgrade_info.h"

namespace portlex::updater {
namespace {

// Entries whose reg type is below 10 go to the program folder, all others to the system folder.
constexpr int kSystemFolderRegType = 10;

// Message numbers of the bilingual table.
constexpr int kMsgUpgrading = 10;
constexpr int kMsgCancel = 11;
constexpr int kMsgCaption = 36;
constexpr int kMsgDetails = 47;
constexpr int kMsgUnzipProgress = 48;
constexpr int kMsgDownloadFailed = 51;
constexpr int kMsgUnzipping = 59;
constexpr int kMsgCancelledByHand = 60;
constexpr int kMsgUnzipFile = 61;

// Shown when the job argument is missing or is no file.
const QString kNoArgument = QStringLiteral("未定义有效参数");
const QString kBadArgument = QStringLiteral("无效的参数！");

// The name an entry has in its folder: the main program's list name stands for its file.
QString LocalName(const QString& docName, int regType) {
    // Only program-folder entries whose list name is the main program's list name are renamed.
    if (regType < kSystemFolderRegType && IsProgramListName(docName)) return ProgramFileName();
    return docName;
}

}  // namespace

// ProgramFolder gets a trailing slash because every path below is formed by appending a name to
// it. Setting UpgradeLogPath here sends every later log line of the process to the program
// folder's updater log.
TShellMainForm::TShellMainForm(UpgradeUi& ui, UpdaterSetup setup)
    : ui_(ui), setup_(std::move(setup)) {
    ProgramFolder = setup_.programFolder;
    if (!ProgramFolder.endsWith(u'/')) ProgramFolder += u'/';
    SysFolder = setup_.systemFolder.isEmpty() ? GetSysDir() : setup_.systemFolder;
    if (!setup_.startProgram) {
        setup_.startProgram = [](const QString& program, const QStringList& arguments,
                                 const QString& folder, int* error) {
            return platform::SpawnProgram(program, arguments, folder, error);
        };
    }
    if (!setup_.installEntry) {
        // The default install builds a fresh install target from the form on each call.
        setup_.installEntry = [](TShellMainForm& form, const TUpgradeFile& entry) {
            return InstallUpgradeEntry(entry, form.InstallTargetOf());
        };
    }
    UpgradeLogPath = ProgramFolder + QLatin1String(kUpdaterLogName);
    LoadCaptions();
}

// FormDestroy guards itself with destroyed_, so an earlier explicit call makes this one do
// nothing.
TShellMainForm::~TShellMainForm() { FormDestroy(); }

void TShellMainForm::LoadCaptions() {
    ui_.SetInfoCaption(LoadLangStr(kMsgDetails) + QStringLiteral(">>"));
    ui_.SetHintText(LoadLangStr(kMsgUpgrading));
    ui_.SetStopCaption(LoadLangStr(kMsgCancel));
    ui_.SetCaption(LoadLangStr(kMsgCaption));
}

// The target points at this form's ErrorText, which InstallFiles checks after each entry, so the
// form must outlive the target.
InstallTarget TShellMainForm::InstallTargetOf() {
    InstallTarget target;
    target.packageFolder = ProgramFolder;
    target.systemFolder = SysFolder;
    target.errorText = &ErrorText;
    // The main program's list name stands for its program file, which stays a program.
    target.placeOf = [](const TUpgradeFile& file) {
        return InstallPlace{LocalName(file.DocName, file.RegType),
                            file.RegType < kSystemFolderRegType && IsProgramListName(file.DocName)};
    };
    // Unpacked from a package, the main program ends executable too.
    target.programPath = ProgramFolder + ProgramFileName();
    return target;
}

// The download folder lies inside the program folder and ends with a slash.
QString TShellMainForm::DownloadFolder() const {
    return ProgramFolder + QLatin1String(kDownloadFolderName) + u'/';
}

// Returns EndProgram when the run is over or was cancelled, and WindowStays when the job could not
// be read or the install stopped, leaving the message box and window up. A path that is no file
// gets the plain bad-argument box; the checks of TakeJobFile add their reason.
RunEnd TShellMainForm::StartUpgrade(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        AppMessageBox(kNoArgument, 1, 1);
        return RunEnd::EndProgram;
    }
    if (!QFileInfo(arguments.first()).isFile()) {
        AppMessageBox(kBadArgument, 1, 1);
        return RunEnd::EndProgram;
    }
    const JobFileRead job = TakeJobFile(arguments.first());
    if (!job.ok) {
        WriteUpgradeLog(
            QStringLiteral("refused job file \"%1\": %2").arg(arguments.first(), job.refusal));
        AppMessageBox(kBadArgument + QStringLiteral("\r\n") + job.refusal, 1, 1);
        return RunEnd::EndProgram;
    }
    // The animation starts only once the job file has been taken.
    ui_.StartAnimation();
    ErrorText.clear();
    PrepareHttp();
    try {
        LoadUpgradeInfo(job.content);
    } catch (const Error& error) {
        WriteUpgradeLog(error.text());
        AppMessageBox(error.text(), 1, 3);
        return RunEnd::WindowStays;
    }
    // Both flags are reset before downloading, so a Stop click during ProcessMessages in the
    // download loop can still set them.
    CancelRequested = false;
    Stopping = false;
    DownloadFiles();
    if (Stopping) return RunEnd::EndProgram;  // cancelled: the window is already closing
    // Stop is disabled before installing, so a cancel cannot cut an install short.
    ui_.SetStopEnabled(false);
    if (!InstallFiles()) return RunEnd::WindowStays;
    // The main program is started only after every entry was installed.
    RestartMainProgram(ProgramFolder, CallParam, setup_.startProgram);
    return RunEnd::EndProgram;
}

// Resets the request fields before any download uses the connection.
void TShellMainForm::PrepareHttp() {
    http_.HandleRedirects = true;
    http_.Request.Accept = "text/html, */*";
    http_.Request.Connection = "keep-alive";
    http_.Request.ContentLength = 0;
    http_.Request.ContentRangeStart = 0;
    http_.Request.ContentRangeEnd = 0;
}

// Texts are converted to the legacy code page; the port is cleared when no proxy server is given.
void TShellMainForm::ApplyProxy(const UpgradeJobInfo& job) {
    http_.Request.ProxyServer = platform::ToLegacy(job.proxy.server);
    http_.Request.ProxyPort = job.proxy.server.isEmpty() ? 0 : job.proxy.port;
    http_.Request.ProxyUsername = platform::ToLegacy(job.proxy.userName);
    http_.Request.ProxyPassword = platform::ToLegacy(job.proxy.password);
}

// Rebuilds FileList from the job. Files whose target already matches the job's CRC and size are
// skipped. A name that SafeFilePath rejects for either folder raises Error and refuses the whole
// job, which StartUpgrade reports with the window kept up. The server is checked only when there
// is something to fetch, so a job with nothing to update passes whatever its server.
void TShellMainForm::LoadUpgradeInfo(const QByteArray& jobXml) {
    const QString tempFolder = DownloadFolder();
    ForceDir(tempFolder);
    ClearFileList();
    const UpgradeJobInfo job = ReadUpgradeJob(jobXml);
    TotalBytes = 0;
    JobServerUrl = job.serverUrl;
    JobEntCode = job.entCode;
    CallParam = job.callParam;
    ApplyProxy(job);

    for (const JobFile& file : job.files) {
        const QString localName = LocalName(file.docName, file.regType);
        const QString folder = file.regType < kSystemFolderRegType ? ProgramFolder : SysFolder;
        const QString target = SafeFilePath(folder, localName);
        const QString tempPath = SafeFilePath(tempFolder, localName);
        if (target.isEmpty() || tempPath.isEmpty())
            throw Error(QStringLiteral("更新任务中的文件名无效：") + file.docName);
        if (!FileNeedsUpdate(target, file.crc, file.fileSize)) continue;
        TUpgradeFile entry;
        entry.DocName = file.docName;
        entry.DownUrl = file.url;
        entry.Crc = file.crc;
        entry.RegType = file.regType;
        entry.Guid = file.guid;
        entry.IsZip = file.isZip;
        entry.FileSize = file.fileSize;
        entry.TempPath = tempPath;
        entry.Spare2 = 0;
        entry.RegName = file.regName;
        entry.LocalPath = target;
        FileList.append(entry);
        // The sizes come from the job: a negative one adds nothing, the sum stops at the
        // largest count rather than overflow.
        if (file.fileSize > 0)
            TotalBytes = file.fileSize > std::numeric_limits<qint64>::max() - TotalBytes
                             ? std::numeric_limits<qint64>::max()
                             : TotalBytes + file.fileSize;
    }
    // The server is checked as the chunk addresses below it are read when they are asked.
    if (!FileList.isEmpty() && !IsAllowedDownloadServer(JobServerUrl))
        throw Error(RefusedServerText(JobServerUrl));
    // The progress bar counts bytes while downloading.
    SetProgressMaximum(TotalBytes);
    SetProgressPosition(0);
}

// Looks for a file that already matches the entry's size and CRC: first the temporary file from an
// earlier run, then the file of the same list name in the system folder. A matching temporary file
// is used as it is; a system folder file is copied over it first. The progress moves on by the
// entry's size, and false means the entry still has to be downloaded.
bool TShellMainForm::CopyCachedFile(const TUpgradeFile& entry) {
    const QString candidates[] = {entry.TempPath, SafeFilePath(SysFolder, entry.DocName)};
    for (const QString& cached : candidates) {
        if (cached.isEmpty() || !QFileInfo(cached).isFile()) continue;
        if (GetFileSizeOf(cached) != entry.FileSize || GetFileCrc32(cached) != entry.Crc) continue;
        if (cached != entry.TempPath) {
            // The copy is checked like a download: a failed copy leaves whatever the
            // temporary file held before.
            CopyFileAndLog(cached, entry.TempPath, true);
            VerifyFetchedFile(entry);
        }
        SetProgressPosition(position_ + entry.FileSize);
        return true;
    }
    return false;
}

void TShellMainForm::DownloadEntry(const TUpgradeFile& entry) {
    WriteUpgradeLog(
        QStringLiteral("from \"%1\"  download to \"%2\"").arg(entry.DownUrl, entry.TempPath));
    // Lets the window repaint and take a Stop click before the download starts.
    ui_.ProcessMessages();
    // Names with subfolders need the parent folder inside the download folder.
    QDir().mkpath(QFileInfo(entry.TempPath).absolutePath());
    DownloadFile(*this, JobServerUrl, entry.DocName, true, entry.FileSize, entry.FileTime,
                 entry.TempPath);
    VerifyFetchedFile(entry);
}

// Fetches entries in FileList order. Stopping is checked before each entry, so a cancel takes
// effect between files. An Error from one entry is written to ErrorText and the log, and the loop
// goes on, so every failed file is reported together.
void TShellMainForm::DownloadFiles() {
    Stopping = false;
    for (const TUpgradeFile& entry : FileList) {
        if (Stopping) return;
        // The rate is measured from the start of each entry.
        RateLastPosition = position_;
        RateLastTick = TickCount();
        try {
            if (!CopyCachedFile(entry)) DownloadEntry(entry);
        } catch (const Error& error) {
            const QString line = LangText(kMsgDownloadFailed, {entry.DocName, error.text()});
            ErrorText += line + QStringLiteral("\r\n");
            WriteUpgradeLog(line);
        }
        ShowRate(*this);
        // Positions are shown in kilobytes, e.g. 2048 bytes of 10240 as 2 of 10.
        SetHintText(FormatText(QString::fromUtf16(kDownloadProgressFormat),
                               {position_ / 1024.0, maximum_ / 1024.0}));
        ui_.ProcessMessages();
    }
}

// Installs FileList in order, counting entries instead of bytes on the progress bar. It stops at
// the first entry that fails or leaves text in ErrorText and shows the stop box; entries installed
// before it stay installed.
bool TShellMainForm::InstallFiles() {
    // A failed download or check leaves the program folder as it is: nothing is installed
    // and the temporary folder stays for the next run.
    if (!ErrorText.isEmpty()) {
        ShowStop();
        return false;
    }
    SetHintText(LoadLangStr(kMsgUnzipping));
    SetProgressMaximum(FileList.size());
    SetProgressPosition(0);
    // Files in use are settled for every package before the first one goes in.
    if (!ResolveEntriesInUse(FileList, InstallTargetOf())) {
        ShowStop();
        return false;
    }
    for (int i = 0; i < FileList.size(); ++i) {
        const TUpgradeFile& entry = FileList[i];
        // Entries without a temporary path are passed over without moving the progress.
        if (entry.TempPath.isEmpty()) continue;
        if (setup_.beforeInstallEntry) setup_.beforeInstallEntry(i);
        ShowFileName(LangText(kMsgUnzipFile, {QFileInfo(entry.TempPath).fileName()}));
        // A setup without an install function counts each entry as failed.
        const bool installed = setup_.installEntry ? setup_.installEntry(*this, entry) : false;
        if (!installed || !ErrorText.isEmpty()) {
            ShowStop();
            return false;
        }
        SetProgressPosition(position_ + 1);
        // Example: after the second of five entries the hint shows 2 and 5.
        SetHintText(LangText(kMsgUnzipProgress, {position_, maximum_}));
        ui_.ProcessMessages();
    }
    return true;
}

// Without collected errors, the last log line is shown instead, e.g. for an install that only
// wrote to the log.
void TShellMainForm::ShowStop() {
    QString text = ErrorText;
    if (text.isEmpty()) text = LastUpgradeLogText();
    AppMessageBox(text, 1, 1);
}

// Failures of Disconnect are swallowed, because this runs from the Stop handler and from teardown.
void TShellMainForm::RequestStop() {
    Stopping = true;
    CancelRequested = true;
    try {
        http_.Disconnect();
    } catch (...) {
    }
}

// The box is shown before the window closes; StartUpgrade then sees Stopping and ends the program.
void TShellMainForm::btnStopClick() {
    RequestStop();
    AppMessageBox(LoadLangStr(kMsgCancelledByHand), 1, 1);
    ui_.CloseWindow();
}

// After any error the download folder is kept, so the next run can reuse the temporary files
// through CopyCachedFile.
void TShellMainForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    ClearFileList();
    try {
        http_.Disconnect();
    } catch (...) {
    }
    if (ErrorText.isEmpty()) DelTree(ProgramFolder + QLatin1String(kDownloadFolderName));
}

void TShellMainForm::ClearFileList() { FileList.clear(); }

// Each setter sends the pair of position and maximum to the UI.
void TShellMainForm::SetProgressPosition(qint64 position) {
    position_ = position;
    ui_.SetProgress(position_, maximum_);
}

void TShellMainForm::SetProgressMaximum(qint64 maximum) {
    maximum_ = maximum;
    ui_.SetProgress(position_, maximum_);
}

void TShellMainForm::SetHintText(const QString& text) { ui_.SetHintText(text); }
void TShellMainForm::ShowFileName(const QString& text) { ui_.ShowFileName(text); }
void TShellMainForm::SetRateText(const QString& text) { ui_.SetRateText(text); }
void TShellMainForm::ProcessMessages() { ui_.ProcessMessages(); }

// The same format DownloadFiles uses for its hint.
QString TShellMainForm::ProgressFormat() const {
    return QString::fromUtf16(kDownloadProgressFormat);
}

// Reads at most the last 64 KiB and walks its lines from the end, skipping blank ones. The first
// text found loses everything up to its first tab, the time stamp WriteUpgradeLog puts there, so
// "<stamp>\tcopy failed" gives "copy failed". Empty without a log path, an openable file or any
// text.
QString LastUpgradeLogText() {
    QFile file(UpgradeLogPath);
    if (UpgradeLogPath.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    // The log is never emptied: only its tail matters.
    constexpr qint64 kTail = 64 * 1024;
    // The seek may land inside a line; only that first, partial line can be cut short.
    if (file.size() > kTail) file.seek(file.size() - kTail);
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromUtf8(*line).trimmed();
        if (text.isEmpty()) continue;
        const qsizetype tab = text.indexOf(u'\t');
        return tab >= 0 ? text.mid(tab + 1) : text;
    }
    return {};
}

}  // namespace portlex::updater
