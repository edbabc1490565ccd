#pragma once

#include <QString>
#include <QStringList>

#include "platform/settings.h"
#include "platform/x11_windows.h"

// One running portlex per user: the lock "hkOneCopy" and the hand-over of a later start's
// arguments to the running instance's main window.
namespace portlex {

inline constexpr char kSingleInstanceLock[] = "hkOneCopy";
// How long a later start looks for the running instance's window before it gives up.
inline constexpr platform::SettingKey kHandOverWaitMs{"startup/hand_over_wait_ms", "3000"};
inline constexpr char kMainWindowClass[] = "TEmWeb_Form";
inline constexpr std::uint32_t kWmUser = 0x0400;
inline constexpr std::uint32_t kHandOverMessage = kWmUser + 104;

// Hand-over kinds sent as wParam of kHandOverMessage.
enum HandOverKind { kHandOverLogin = 1, kHandOverMessageText = 2, kHandOverOther = 3 };

// The kind for a non-empty hand-over text.
int HandOverKindOf(const QString& handOverText);

// The arguments joined with "&".
QString HandOverText(const QStringList& arguments);

// The main window of a running copy of this program: class TEmWeb_Form and the same
// program path (also when the running copy's file has been replaced since it started);
// 0 when there is none.
platform::WindowId FindRunningMainWindow();

// The second instance's road: without arguments raise the running window; otherwise
// leave the joined arguments in "Quorin_MapName" and send the hand-over message. False
// when no running window is found (nothing was handed over).
bool HandOverToRunningInstance(const QStringList& arguments);

}  // namespace portlex
