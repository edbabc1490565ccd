#pragma once

#include <vector>

#include <QString>

// The stand-in for the class library's message dialog: what to show and how the person
// closed it. Mapping the outcome to a result code is the caller's business.
namespace portlex::platform {

enum class DialogButton { Ok, Cancel, Yes, No };
enum class DialogIcon { Information, Question, Error, Warning };

struct MessageDialogRequest {
    QString caption;
    QString text;
    DialogIcon icon = DialogIcon::Information;
    std::vector<DialogButton> buttons;  // in the order shown
    DialogButton defaultButton = DialogButton::Ok;
};

struct MessageDialogOutcome {
    enum class Kind { Button, EscapeKey, CloseBox };
    Kind kind = Kind::CloseBox;
    DialogButton button = DialogButton::Ok;  // with Kind::Button
};

class MessageBoxUi {
  public:
    virtual ~MessageBoxUi() = default;
    // Shows the dialog modally and returns how it was closed.
    virtual MessageDialogOutcome ShowMessageDialog(const MessageDialogRequest& request) = 0;
    // A plain box with an OK button, for the platform's own simple messages.
    virtual void ShowSimpleMessage(const QString& text) = 0;
};

// The UI in use: the one installed last, else the Qt dialog.
MessageBoxUi& CurrentMessageBoxUi();
// Installs a UI (tests install a scripted fake); nullptr restores the Qt dialog.
void InstallMessageBoxUi(MessageBoxUi* ui);

// Caption texts of the buttons.
QString DialogButtonCaption(DialogButton button);

}  // namespace portlex::platform
