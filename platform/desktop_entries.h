#pragma once

#include <QString>

// What the desktop's application entries (.desktop files) say about a program.
namespace portlex::platform {

// The "Icon" of the first application entry whose "Exec" (or "TryExec") starts the program:
// the same path, or the same file name for a command given without a folder. A theme icon
// name or an absolute path; empty when no entry names the program.
QString DesktopIconName(const QString& programPath);

}  // namespace portlex::platform
