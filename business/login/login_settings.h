#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "platform/settings.h"

// Deployment values of the login and the hook of the business package loader.
namespace portlex {

// The company code when the server's settings name none ("compid").
inline constexpr platform::SettingKey kDefaultCompanyCode{"login/default_company_code", "0001"};
// The business packages loaded before a file opens in a mode above 1 (comma list).
inline constexpr platform::SettingKey kOpenModePackages{"login/open_mode_packages",
                                                        "docview.so,cadview.so,pdmview.so"};
// The working folder when the server's "ClientWorkingFolder" is empty or not an absolute
// path; empty: DataFolder()/work/.
inline constexpr platform::SettingKey kClientWorkingFolder{"login/client_working_folder", ""};
// The folder of the client cache files; empty: DataFolder()/ClientCache/.
inline constexpr platform::SettingKey kClientCacheFolder{"login/client_cache_folder", ""};

// Loads the business packages of a comma list of package files: the package loader's
// LoadBusinessPackages (business/packages); tests replace it.
extern std::function<void(const QString& packageFiles)> BusinessPackageLoader;

}  // namespace portlex
