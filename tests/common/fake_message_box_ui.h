#pragma once

#include <deque>
#include <vector>

#include "platform/message_box_ui.h"

namespace portlex::test {

// A message-box UI that records what was shown and answers from a script. Installed for
// its lifetime. Without a scripted answer a dialog is closed with its first button.
class FakeMessageBoxUi : public platform::MessageBoxUi {
  public:
    FakeMessageBoxUi();
    ~FakeMessageBoxUi() override;

    void Answer(platform::MessageDialogOutcome outcome) { answers_.push_back(outcome); }

    platform::MessageDialogOutcome ShowMessageDialog(
        const platform::MessageDialogRequest& request) override;
    void ShowSimpleMessage(const QString& text) override;

    std::vector<platform::MessageDialogRequest> shown;
    std::vector<QString> simpleMessages;

  private:
    std::deque<platform::MessageDialogOutcome> answers_;
};

}  // namespace portlex::test
