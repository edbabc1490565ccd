#pragma once

#include <QString>

#include <stdexcept>

namespace portlex {

// The error raised by helpers that report failures with a composed, user-readable text.
// Code that shows UI catches it and shows the text in a message box.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

  private:
    QString text_;
};

}  // namespace portlex
