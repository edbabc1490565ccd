#pragma once

#include "shell/package_update/download_form.h"

namespace portlex {

// The package updater's download form (338 x 114, no border icons): the updater's client,
// the temporary folder "dwdownloadtmp" (removed after a run without errors), fixed Chinese
// caption, install and rate texts.
class TCheckUpgradeForm : public DownloadForm {
  public:
    TCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp& client, QWidget* parent = nullptr);
};

// Shows the form modally with the package updater's client; true when it closed with OK.
bool ShowCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp& client);

}  // namespace portlex
