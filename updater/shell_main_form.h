#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "foundation/http_client.h"
#include "update/chunk_download.h"
#include "update/package_unzip.h"
#include "update/upgrade_file.h"
#include "updater/restart_program.h"
#include "updater/upgrade_ui.h"

// The updater's run: reads the update job, downloads what is missing or differs, installs
// it and starts the main program again. The window only shows what this class tells it.
namespace portlex::updater {

struct UpgradeJobInfo;

// The fixed progress text of the download (two "%.1n" in KB).
inline constexpr char16_t kDownloadProgressFormat[] = u"更新文件(%.1nKB/%.1nKB)";
// The temporary folder below the program folder, and the update log beside the program.
inline constexpr char kDownloadFolderName[] = "dwdownloadtmp";
inline constexpr char kUpdaterLogName[] = "mylog.log";

class TShellMainForm;

struct UpdaterSetup {
    QString programFolder;              // with a trailing "/"
    QString systemFolder;               // empty = GetSysDir()
    StartProgramFunction startProgram;  // empty = platform::SpawnProgram
    // Installs one downloaded entry (unpack, registration, copy) into the form's folders,
    // collecting errors in its ErrorText; false stops the install. Empty = the package
    // install.
    std::function<bool(TShellMainForm& form, const TUpgradeFile& entry)> installEntry;
    // Called before each entry is installed, with its index.
    std::function<void(int index)> beforeInstallEntry;
};

// How a run ended: the program ends, or the window stays open until the user closes it.
enum class RunEnd { EndProgram, WindowStays };

class TShellMainForm : public TDownloadFrontEnd {
  public:
    // Creation: folders, the update log, the captions.
    TShellMainForm(UpgradeUi& ui, UpdaterSetup setup);
    // End: FormDestroy.
    ~TShellMainForm() override;
    TShellMainForm(const TShellMainForm&) = delete;
    TShellMainForm& operator=(const TShellMainForm&) = delete;

    // The whole run for the program's arguments (the job file's path first).
    RunEnd StartUpgrade(const QStringList& arguments);

    // Fills FileList from the job's XML with the entries that are missing or differ; raises
    // Error when the job does not read, the temporary folder cannot be made, or a listed
    // file must be fetched from a host that is not allowed.
    void LoadUpgradeInfo(const QByteArray& jobXml);
    // Fetches every entry (cache first); failures are collected in ErrorText.
    void DownloadFiles();
    // Installs every entry; false when the install stopped (the reason was shown). After
    // any download error nothing is installed.
    bool InstallFiles();
    // The cancel button: stops the run, tells the user and closes the window.
    void btnStopClick();
    // Stops the run without a word (the window is closing): the download in progress fails
    // at its next step and nothing is installed.
    void RequestStop();
    void FormDestroy();
    void ClearFileList();
    void LoadCaptions();

    QString ProgramFolder;
    QString SysFolder;
    QString JobServerUrl;
    QString JobEntCode;
    QString CallParam;
    QString ErrorText;
    bool Stopping = false;
    QString SkippedNames;
    QList<TUpgradeFile> FileList;
    qint64 TotalBytes = 0;
    qint64 FileBytes = 0;

    // The download front end.
    TNewIDHttp& Http() override { return http_; }
    qint64 ProgressPosition() const override { return position_; }
    void SetProgressPosition(qint64 position) override;
    qint64 ProgressMaximum() const override { return maximum_; }
    void SetHintText(const QString& text) override;
    void ShowFileName(const QString& text) override;
    void SetRateText(const QString& text) override;
    void ProcessMessages() override;
    QString ProgressFormat() const override;

  private:
    void PrepareHttp();
    void ApplyProxy(const UpgradeJobInfo& job);
    void DownloadEntry(const TUpgradeFile& entry);
    // A good copy found on the machine (the temporary file itself, then the system folder's)
    // becomes the temporary file; false when there is none. Raises Error when the copy does
    // not have the entry's size and CRC-32.
    bool CopyCachedFile(const TUpgradeFile& entry);
    void SetProgressMaximum(qint64 maximum);
    void ShowStop();
    QString DownloadFolder() const;
    // The package install's folders and error text for this run.
    InstallTarget InstallTargetOf();

    UpgradeUi& ui_;
    UpdaterSetup setup_;
    TNewIDHttp http_;
    qint64 position_ = 0;
    qint64 maximum_ = 0;
    bool destroyed_ = false;
};

// The last line of the update log without its time stamp; empty when there is none.
QString LastUpgradeLogText();

}  // namespace portlex::updater
