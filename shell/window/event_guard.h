#pragma once

#include <exception>
#include <functional>

#include <QApplication>

namespace portlex {

// Shows an error that reached an event handler: its text in an OK box with the error icon.
void ShowHandlerError(const QString& text);

// Runs an event handler. An error it raises is shown with ShowHandlerError and goes no
// further. Returns false when the handler raised one.
bool GuardEvent(const std::function<void()>& handler) noexcept;

// The application object of portlex: an error that escapes any event handler is shown
// and the event loop goes on.
class PortlexApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace portlex
