#pragma once

#include <QDialog>

#include "platform/message_box_ui.h"

class QAbstractButton;
class QFont;

namespace portlex::platform {

// The text broken into lines no wider than `width` pixels in `font`: at word boundaries
// where it can, anywhere inside a word longer than a line. Line breaks of the text stay.
QString WrapToWidth(const QString& text, const QFont& font, int width);

// The modal message dialog on Qt Widgets. It tells a button press, the Escape key and the
// title bar's close button apart, which QMessageBox does not.
class MessageDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MessageDialog(const MessageDialogRequest& request, QWidget* parent = nullptr);

    MessageDialogOutcome outcome() const { return outcome_; }
    QAbstractButton* button(DialogButton which) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Finish(MessageDialogOutcome outcome);

    MessageDialogOutcome outcome_;
    bool finished_ = false;
    std::vector<std::pair<DialogButton, QAbstractButton*>> buttons_;
};

class QtMessageBoxUi : public MessageBoxUi {
  public:
    MessageDialogOutcome ShowMessageDialog(const MessageDialogRequest& request) override;
    void ShowSimpleMessage(const QString& text) override;
};

}  // namespace portlex::platform
