#pragma once

#include "shell/package_update/download_form.h"

namespace portlex {

// The main program's download form (343 x 167): its own client with the proxy of
// "proxy.ini", the temporary folder "downloadtmp", texts from the bilingual table.
class TShellMainForm : public DownloadForm {
  public:
    explicit TShellMainForm(PackageUpdateState& state, QWidget* parent = nullptr);

    // Unpacks the installed files of a list where they lie (see unzip_in_place.h).
    bool UnZipFiles(const TUpgradeFileList& files);

  private:
    PackageUpdateState& state_;
};

// Shows the form modally over the state's package list; true when it closed with OK.
bool ShowShellMainForm(PackageUpdateState& state);

}  // namespace portlex
