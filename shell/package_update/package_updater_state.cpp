/*
 * One process-wide updater state, created on first use; the reset assigns a default one.
 */
#include "shell/package_update/package_updater_state.h"

namespace portlex {

PackageUpdaterState& PackageUpdater() {
    static PackageUpdaterState state;
    return state;
}

void ResetPackageUpdater() { PackageUpdater() = PackageUpdaterState{}; }

}  // namespace portlex
