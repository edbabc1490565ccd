#pragma once

#include <optional>

#include <QString>

#include "platform/x11_windows.h"

// Process-wide values and the version reader that the main window needs from the foundation.
// They stand here until the foundation provides them; then this file goes and its users
// include the foundation's headers instead.
namespace portlex {

// The main program's folder with a trailing "/"; set when the main window is created.
inline QString AppDir;
// AppDir + "DocCache/".
inline QString DocCacheDir;
// The window that receives notifications; set at every show of the main window.
inline platform::WindowId MainWindowHandle = 0;

// The product-version text of this program's version record; nothing when the program
// file carries none.
std::optional<QString> ReadProgramProductVersion();

}  // namespace portlex
