/*
 * Maps the ZIP-style names of a package list to the file names used on this system, with the
 * suffixes read from settings on each call.
 */
#include "shell/package_update/package_file_names.h"

namespace portlex {
namespace {

QString ReplaceEnding(const QString& name, QLatin1String ending, const QString& replacement) {
    if (!name.endsWith(ending, Qt::CaseInsensitive)) return name;
    // For example, "APP.ZIP" with an empty program suffix gives "APP"; a name without the ending
    // is returned unchanged.
    return name.left(name.size() - ending.size()) + replacement;
}

}  // namespace

QString PackageProgramName(const QString& name) {
    return ReplaceEnding(name, QLatin1String(".zip"), platform::SettingText(kPackageProgramSuffix));
}

QString PackageLibraryName(const QString& name) {
    return ReplaceEnding(name, QLatin1String(".zip"), platform::SettingText(kPackageLibrarySuffix));
}

QString InstalledFileName(const QString& name) {
    return ReplaceEnding(name, QLatin1String(".ex_"), platform::SettingText(kPackageProgramSuffix));
}

}  // namespace portlex
