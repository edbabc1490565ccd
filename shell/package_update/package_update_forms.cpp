#include "shell/package_update/package_update_forms.h"

namespace portlex {
namespace {

// Stands in until the download forms are part of the program: every run fails, saying so.
class MissingForms : public PackageUpdateForms {
  public:
    bool ShowCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp&) override {
        return Fail(state);
    }
    bool ShowShellMainForm(PackageUpdateState& state) override { return Fail(state); }
    bool UnZipFiles(PackageUpdateState& state, const TUpgradeFileList&) override {
        return Fail(state);
    }

  private:
    static bool Fail(PackageUpdateState& state) {
        state.UpgradeErrorText = QStringLiteral("download forms not available\r\n");
        return false;
    }
};

}  // namespace

PackageUpdateForms& StandardPackageUpdateForms() {
    static MissingForms forms;
    return forms;
}

}  // namespace portlex
