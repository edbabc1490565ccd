#pragma once

#include <QString>

#include <stdexcept>

namespace portlex {

// The one base of the program's own errors: every failure that code raises for a caller to
// show (composed texts of the helpers, HTTP answers, network failures) derives from it, so a
// road that catches Error sees every failure of the work it started.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

  private:
    QString text_;
};

}  // namespace portlex
