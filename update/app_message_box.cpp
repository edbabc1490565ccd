#include "update/app_message_box.h"

#include "foundation/message_box.h"
#include "platform/message_box_ui.h"

namespace portlex {

// The foundation's box, except that the caller picks the default button and that an OK-only
// box answers OK however it is closed.
int AppMessageBox(const QString& text, int buttonsKind, int iconKind, int defaultButton) {
    platform::MessageDialogRequest request = MessageBoxRequest(text, buttonsKind, iconKind);
    const auto index = static_cast<size_t>(defaultButton - 1);
    request.defaultButton = defaultButton >= 1 && index < request.buttons.size()
                                ? request.buttons[index]
                                : request.buttons.front();
    const platform::MessageDialogOutcome outcome =
        platform::CurrentMessageBoxUi().ShowMessageDialog(request);
    if (request.buttons.size() == 1) return kResultOk;
    return MessageBoxResultFor(buttonsKind, outcome);
}

}  // namespace portlex
