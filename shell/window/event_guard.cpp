/*
 * Stops errors at event handlers. GuardEvent runs a callable and turns a std::exception, or any
 * other thrown value, into text for ShowHandlerError, which traces it and shows it in a box.
 * PortlexApplication routes every delivered event through GuardEvent.
 */
#include "shell/window/event_guard.h"

#include "foundation/exception_text.h"
#include "foundation/message_box.h"
#include "platform/trace.h"

namespace portlex {

void ShowHandlerError(const QString& text) {
    platform::Trace(platform::TraceArea::Window, QStringLiteral("portlex-error: ") + text);
    // GuardEvent is noexcept and calls this from its catch handlers, so an error while showing the
    // box must be swallowed here.
    try {
        ShowMessageBox(text, 1, 3);
    } catch (...) {
        // Nothing more can be done for an error that cannot be shown.
    }
}

bool GuardEvent(const std::function<void()>& handler) noexcept {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        ShowHandlerError(ExceptionText(error));
    } catch (...) {
        ShowHandlerError(QStringLiteral("未知错误"));
    }
    return false;
}

bool PortlexApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    // When the handler threw, result stays false and the event counts as not handled.
    GuardEvent([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace portlex
