#pragma once

#include "shell/package_update/package_update_state.h"
#include "update/upgrade_file.h"

namespace portlex {

class TNewIDHttp;

// The download forms as the package updater runs them. Each form works on `state` (set up
// before) and leaves its error lines in `state.UpgradeErrorText`.
class PackageUpdateForms {
  public:
    virtual ~PackageUpdateForms() = default;
    // The package updater's own form, with the updater's client (its proxy already set);
    // true when every out-of-date file was fetched and installed.
    virtual bool ShowCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp& client) = 0;
    // The main program's form, with a client of its own; true as above.
    virtual bool ShowShellMainForm(PackageUpdateState& state) = 0;
    // Unpacks every package of `list` in place (the package library's record left alone).
    // False when the unpack had to stop.
    virtual bool UnZipFiles(PackageUpdateState& state, const TUpgradeFileList& list) = 0;
};

// The Qt download forms.
PackageUpdateForms& StandardPackageUpdateForms();

}  // namespace portlex
