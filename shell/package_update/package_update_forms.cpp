/*
 * Connects the updater's form interface to the Qt forms. The two Show calls forward to the free
 * functions of the same name. The unpack builds a main-program form only to run its unpack.
 */
#include "shell/package_update/package_update_forms.h"

#include "shell/package_update/check_upgrade_form.h"
#include "shell/package_update/shell_main_form.h"

namespace portlex {
namespace {

class QtPackageUpdateForms : public PackageUpdateForms {
  public:
    bool ShowCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp& client) override {
        return ::portlex::ShowCheckUpgradeForm(state, client);
    }
    bool ShowShellMainForm(PackageUpdateState& state) override {
        return ::portlex::ShowShellMainForm(state);
    }
    // A main program's form made for the unpack and never shown.
    bool UnZipFiles(PackageUpdateState& state, const TUpgradeFileList& list) override {
        TShellMainForm form(state);
        return form.UnZipFiles(list);
    }
};

}  // namespace

PackageUpdateForms& StandardPackageUpdateForms() {
    // A function-local static, built on the first call and returned by every later call.
    static QtPackageUpdateForms forms;
    return forms;
}

}  // namespace portlex
