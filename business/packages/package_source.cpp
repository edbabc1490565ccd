/*
 * Holds the single process-wide package source pointer, without ownership or locking.
 */
#include "business/packages/package_source.h"

namespace portlex {
namespace {
PackageSource* installedSource = nullptr;
}

PackageSource* CurrentPackageSource() { return installedSource; }
void InstallPackageSource(PackageSource* source) { installedSource = source; }

}  // namespace portlex
