#pragma once

#include <QString>

#include "platform/message_box_ui.h"

namespace portlex {

// Buttons kind: 1 OK; 2 OK, Cancel; 3 Yes, No; 4 Yes, No, Cancel; any other OK.
// Icon kind: 1 information, 2 question, 3 error, 4 warning; any other information.
// Result: 1 OK, 2 Cancel, 3 Yes, 4 No.
enum MessageBoxResult { kResultOk = 1, kResultCancel = 2, kResultYes = 3, kResultNo = 4 };

// Shows a modal box with the application's title as caption. The default button is OK
// when the box has one, else Yes; `defaultButton` is accepted for callers and not used.
int ShowMessageBox(const QString& text, int buttonsKind, int iconKind, int defaultButton = 1);

// The dialog that ShowMessageBox shows for these kinds.
platform::MessageDialogRequest MessageBoxRequest(const QString& text, int buttonsKind,
                                                 int iconKind);
// The result code for how the dialog was closed: the title bar's close button counts as
// Cancel, except with Yes/No where it counts as No; Escape presses Cancel when there is
// one, else No, else OK.
int MessageBoxResultFor(int buttonsKind, const platform::MessageDialogOutcome& outcome);

}  // namespace portlex
