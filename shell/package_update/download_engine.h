#pragma once

#include <QString>

#include "shell/package_update/download_form_view.h"
#include "shell/package_update/package_update_state.h"
#include "update/upgrade_file.h"

// The work of a download form without its widgets: the out-of-date files of the package
// list are fetched (a good copy found on the machine, else the chunked download), checked
// against the list's size and CRC-32, and installed. Both download forms drive it; they
// differ where `DownloadFormKind` says.
namespace portlex {

enum class DownloadFormKind {
    // The main program's own form: its own client with the proxy of "proxy.ini", the ".orz"
    // resume record, a failed file ends the run at once.
    ShellMain,
    // The package updater's form: the updater's client, the registry resume record, fixed
    // Chinese texts, a failed file is collected and the next one fetched.
    CheckUpgrade,
};

// The form's temporary folder below the package folder, with a trailing "/".
QString DownloadTempFolder(DownloadFormKind kind, const QString& packageFolder);

// The texts that differ between the forms.
QString DownloadCaption(DownloadFormKind kind);
QString DownloadRateFormat(DownloadFormKind kind);

class DownloadEngine {
  public:
    DownloadEngine(DownloadFormKind kind, PackageUpdateState& state, DownloadFormView& view);

    // The whole run, started once the form shows: the list, the downloads, the install.
    // Ends by closing the form with OK (every file fetched and installed) or Cancel.
    void StartUpgrade();
    // The cancel button: stops the run, says so and closes the form with Cancel. The
    // download in progress fails at its next step.
    void Stop();
    // When the form goes: the entries go, and the package updater's form removes its
    // temporary folder after a run without errors.
    void Finish();

    // The steps of StartUpgrade, in order.
    void LoadUpgradeList();
    void DownloadFiles();
    // True when every entry was installed.
    bool InstallFiles();

    bool Running() const { return running_; }
    bool Stopping() const { return stopping_; }
    const TUpgradeFileList& FileList() const { return fileList_; }
    qint64 TotalBytes() const { return totalBytes_; }
    QString TempFolder() const;

  private:
    // Fetches and checks one entry; false when it failed (the error is collected).
    bool FetchEntry(TUpgradeFile& entry);
    void CopyCachedFile(const TUpgradeFile& entry, const QString& cached);
    void AddError(const QString& line);

    const DownloadFormKind kind_;
    PackageUpdateState& state_;
    DownloadFormView& view_;
    TUpgradeFileList fileList_;
    qint64 totalBytes_ = 0;
    bool stopping_ = false;
    bool running_ = false;
};

}  // namespace portlex
