#pragma once

#include <optional>

#include <QDialog>

class QLabel;
class QPushButton;

namespace portlex {

// The about box: the program's name, version and system line, and a close button.
class TAboutForm : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // Puts the text into lblVerInfo and keeps what lies below clear of it.
    void SetVersionInfo(const QString& text);

    QLabel* lblVerInfo = nullptr;
    QPushButton* closeButton = nullptr;  // its modal result is OK

  private:
    QWidget* bevel_ = nullptr;
    QLabel* notice_ = nullptr;
};

// The version caption for the product-version text of the program's version record; empty
// when the program has no record, so the box keeps its default caption.
QString AboutVersionText(const std::optional<QString>& productVersion);

// Shows the about box modally; true when it was closed with its button.
bool ShowAboutBox();

}  // namespace portlex
