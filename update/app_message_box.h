#pragma once

#include <QString>

namespace portlex {

// The update component's message box: buttons kind 1 OK, 2 OK/Cancel, 3 Yes/No,
// 4 Yes/No/Cancel; icon kind 1 information, 2 question, 3 error, 4 warning (other values
// give the first); `defaultButton` 1 to 4 picks the first to fourth button (1 when the box
// has fewer). Answers 1 OK, 2 Cancel, 3 Yes, 4 No; an OK-only box answers 1 however it is
// closed.
int AppMessageBox(const QString& text, int buttonsKind, int iconKind, int defaultButton = 1);

}  // namespace portlex
