#pragma once

#include <optional>

#include <QString>

#include "platform/settings.h"

namespace portlex {

inline constexpr char kPageCommandPrefix[] = "quorinapp://";

// A command that the login page sends by navigating to "quorinapp://" plus the double Base64
// of its framed UTF-8 text.
struct PageCommand {
    QString command;
    QString argument;
};

// True when the address is a page command (prefix compared ignoring case); such navigations
// are always cancelled.
bool IsPageCommandAddress(const QString& address);

// Decodes a page-command address; nothing when the decoded text is too short to hold a
// frame. The command word ends at the first TAB, else at the first ",".
std::optional<PageCommand> DecodePageCommand(const QString& address);

}  // namespace portlex

namespace portlex {

// Address of the cloud's installer download page that "downloadfile_in_ie" opens.
inline constexpr platform::SettingKey kInstallerAddress{
    "cloud/installer_address", "http://127.0.0.1:18080/download/portlex-setup.html"};

// What the page commands act on.
class PageCommandHost {
  public:
    virtual ~PageCommandHost() = default;
    virtual void OpenInBrowserWindow(const QString& address) = 0;
    virtual void DownloadSelfUpgrade(const QString& address) = 0;
    virtual void VerboseLog(const QString& line) = 0;
};

// The login browser's before-navigate step. Returns true when the navigation is cancelled:
// every page-command address is; its command runs only when it comes from the top-level
// frame of a page on an allowed host.
bool HandleLoginPageNavigation(const QString& address, bool topLevelFrame,
                               const QString& pageAddress, PageCommandHost& host);

}  // namespace portlex
