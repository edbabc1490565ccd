#pragma once

#include <QString>

#include "platform/x11_windows.h"

namespace portlex {

inline constexpr std::uint32_t kAppHandOverMessage = 2022;

// The main window of a business application that runs for the user, from the records of
// "Zephan_AppMapName"; 0 when none is recorded or its window is gone.
platform::WindowId FindRunningApp(const QString& appIdText, const QString& userId);

// Raises the running application's window and, when `extraText` is not empty, sends it
// message 2022 whose lParam is a global atom naming the text (legacy code page).
void HandOverToRunningApp(platform::WindowId window, const QString& extraText);

}  // namespace portlex
