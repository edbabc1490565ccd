#pragma once

#include <QString>

// Per-user folders after the XDG base directories; each is created (0700) on first use.
namespace portlex::platform {

QString ConfigFolder();       // $XDG_CONFIG_HOME/portlex
QString DataFolder();         // $XDG_DATA_HOME/portlex
QString RuntimeFolder();      // $XDG_RUNTIME_DIR/portlex, else /tmp/portlex-<uid>
QString DiagnosticsFolder();  // DataFolder()/diagnostics
QString TempFolder();         // RuntimeFolder()/tmp: per-user temporary files

// Creates the folder and its parents, the last one with mode 0700; true when it then exists
// as a folder owned by this user.
bool EnsurePrivateFolder(const QString& path);

}  // namespace portlex::platform
