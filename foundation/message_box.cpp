/*
 * Maps the small integer kinds that callers pass to a platform dialog request, and maps the
 * dialog's outcome back to a result code. MessageBoxRequest and MessageBoxResultFor both take the
 * button list from ButtonsOfKind, so the buttons shown and the Escape handling agree.
 * ShowMessageBox chains the two around the platform dialog.
 */
#include "foundation/message_box.h"

#include <QGuiApplication>

#include <algorithm>

namespace portlex {
namespace {

using platform::DialogButton;

std::vector<DialogButton> ButtonsOfKind(int buttonsKind) {
    switch (buttonsKind) {
        case 2:
            return {DialogButton::Ok, DialogButton::Cancel};
        case 3:
            return {DialogButton::Yes, DialogButton::No};
        case 4:
            return {DialogButton::Yes, DialogButton::No, DialogButton::Cancel};
        default:
            return {DialogButton::Ok};
    }
}

platform::DialogIcon IconOfKind(int iconKind) {
    switch (iconKind) {
        case 2:
            return platform::DialogIcon::Question;
        case 3:
            return platform::DialogIcon::Error;
        case 4:
            return platform::DialogIcon::Warning;
        default:
            return platform::DialogIcon::Information;
    }
}

int ResultOfButton(DialogButton button) {
    switch (button) {
        case DialogButton::Cancel:
            return kResultCancel;
        case DialogButton::Yes:
            return kResultYes;
        case DialogButton::No:
            return kResultNo;
        case DialogButton::Ok:
            break;
    }
    return kResultOk;
}

bool Has(const std::vector<DialogButton>& buttons, DialogButton button) {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

}  // namespace

platform::MessageDialogRequest MessageBoxRequest(const QString& text, int buttonsKind,
                                                 int iconKind) {
    platform::MessageDialogRequest request;
    request.caption = QGuiApplication::applicationDisplayName();
    request.text = text;
    request.icon = IconOfKind(iconKind);
    request.buttons = ButtonsOfKind(buttonsKind);
    // Kinds 1 and 2 default to OK; kinds 3 and 4 have no OK, so Yes is their default.
    request.defaultButton =
        Has(request.buttons, DialogButton::Ok) ? DialogButton::Ok : DialogButton::Yes;
    return request;
}

int MessageBoxResultFor(int buttonsKind, const platform::MessageDialogOutcome& outcome) {
    // Rebuilt from the kind rather than read from the dialog, so the answer depends only on
    // buttonsKind and the outcome.
    const std::vector<DialogButton> buttons = ButtonsOfKind(buttonsKind);
    switch (outcome.kind) {
        case platform::MessageDialogOutcome::Kind::Button:
            return ResultOfButton(outcome.button);
        // Escape follows the button list: kind 4 gives Cancel, kind 3 gives No and kind 1 gives
        // OK.
        case platform::MessageDialogOutcome::Kind::EscapeKey:
            if (Has(buttons, DialogButton::Cancel)) return kResultCancel;
            if (Has(buttons, DialogButton::No)) return kResultNo;
            return kResultOk;
        case platform::MessageDialogOutcome::Kind::CloseBox:
            break;
    }
    // For the close box, kind 3 has no Cancel and gives No; every other kind, an OK-only box
    // included, gives Cancel.
    return buttonsKind == 3 ? kResultNo : kResultCancel;
}

int ShowMessageBox(const QString& text, int buttonsKind, int iconKind, int /*defaultButton*/) {
    const platform::MessageDialogOutcome outcome =
        platform::CurrentMessageBoxUi().ShowMessageDialog(
            MessageBoxRequest(text, buttonsKind, iconKind));
    return MessageBoxResultFor(buttonsKind, outcome);
}

}  // namespace portlex
