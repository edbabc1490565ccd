#pragma once

#include <QString>

// Per-user folders after the XDG base directories; each is created (0700) on first use.
namespace portlex::platform {

QString ConfigFolder();  // $XDG_CONFIG_HOME/portlex
QString DataFolder();    // $XDG_DATA_HOME/portlex
// $XDG_RUNTIME_DIR/portlex, else $TMPDIR/portlex-<uid> (default /tmp), else
// $XDG_CACHE_HOME/portlex/runtime: the first that is a private folder of this user.
QString RuntimeFolder();
QString DiagnosticsFolder();  // DataFolder()/diagnostics
QString TempFolder();         // RuntimeFolder()/tmp: per-user temporary files

// Creates the folder and its parents (0755 whatever the umask), the last one with mode 0700;
// true when it then exists as a folder (not a link) owned by this user and closed to everyone
// else.
bool EnsurePrivateFolder(const QString& path);

}  // namespace portlex::platform
