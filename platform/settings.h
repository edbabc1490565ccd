#pragma once

#include <QString>
#include <QStringList>

// Deployment values, keys, hosts and passwords live in one per-user settings file,
// $XDG_CONFIG_HOME/portlex/portlex.conf (INI syntax). Every value has a built-in default;
// each subsystem declares the keys it reads next to the code that reads them.
namespace portlex::platform {

struct SettingKey {
    const char* key;           // "section/name"
    const char* defaultValue;  // used when the file does not set the key
};

QString SettingText(const SettingKey& key);
int SettingInt(const SettingKey& key);
bool SettingBool(const SettingKey& key);
// A byte count; the default when the value is not a positive number.
qint64 SettingBytes(const SettingKey& key);
// A comma-separated value, items trimmed, empty items dropped.
QStringList SettingList(const SettingKey& key);

QString SettingsFilePath();
// Forgets the values read so far; the next read loads the file again.
void ReloadSettings();

// Keys shared by several subsystems.
inline constexpr SettingKey kCloudHost{"cloud/host", "127.0.0.1:18080"};
// Hosts that pages, protocol texts, cookies and answers may name; empty means the cloud host.
inline constexpr SettingKey kAllowedHosts{"cloud/allowed_hosts", ""};
inline constexpr SettingKey kLegacyCodePage{"text/legacy_code_page", "GBK"};
inline constexpr SettingKey kTraceEnabled{"diagnostics/trace", "false"};
// Put before the names of shared-memory blocks; lets test runs keep apart from a live desktop.
inline constexpr SettingKey kIpcNamePrefix{"diagnostics/ipc_name_prefix", ""};

// The allow-list of hosts: kAllowedHosts, or the cloud host when that is empty.
QStringList AllowedHosts();
// True when the bare host (with or without ":port") is on the allow-list; letters compared
// without regard to case. Any text that is not a bare host (user information, a path, a
// blank) is refused: addresses are checked with the URL reader's IsAllowedAddress.
bool IsAllowedHost(const QString& hostAndPort);

}  // namespace portlex::platform
