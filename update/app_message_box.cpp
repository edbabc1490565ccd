#include "update/app_message_box.h"

#include "foundation/message_box.h"
#include "platform/message_box_ui.h"

namespace portlex {

// The foundation's box, except that the caller picks the default button.
int AppMessageBox(const QString& text, int buttonsKind, int iconKind, int defaultButton) {
    platform::MessageDialogRequest request = MessageBoxRequest(text, buttonsKind, iconKind);
    const auto index = static_cast<size_t>(defaultButton - 1);
    request.defaultButton = defaultButton >= 1 && index < request.buttons.size()
                                ? request.buttons[index]
                                : request.buttons.front();
    return MessageBoxResultFor(buttonsKind,
                               platform::CurrentMessageBoxUi().ShowMessageDialog(request));
}

}  // namespace portlex
