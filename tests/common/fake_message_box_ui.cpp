/*
 * Registers itself as the message-box UI for its lifetime; every dialog request is appended to
 * shown before it is answered, and simple messages are only recorded.
 */
#include "tests/common/fake_message_box_ui.h"

namespace portlex::test {

FakeMessageBoxUi::FakeMessageBoxUi() { platform::InstallMessageBoxUi(this); }

FakeMessageBoxUi::~FakeMessageBoxUi() { platform::InstallMessageBoxUi(nullptr); }

platform::MessageDialogOutcome FakeMessageBoxUi::ShowMessageDialog(
    const platform::MessageDialogRequest& request) {
    shown.push_back(request);
    if (!answers_.empty()) {
        const platform::MessageDialogOutcome outcome = answers_.front();
        answers_.pop_front();
        return outcome;
    }
    // Unscripted, buttons Yes then No give Button/Yes; a request with no buttons at all gives
    // Button/Ok.
    return {platform::MessageDialogOutcome::Kind::Button,
            request.buttons.empty() ? platform::DialogButton::Ok : request.buttons.front()};
}

void FakeMessageBoxUi::ShowSimpleMessage(const QString& text) { simpleMessages.push_back(text); }

}  // namespace portlex::test
