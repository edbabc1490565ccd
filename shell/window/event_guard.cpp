#include "shell/window/event_guard.h"

#include "foundation/error.h"
#include "foundation/message_box.h"
#include "platform/trace.h"

namespace portlex {

QString ErrorText(const std::exception& error) {
    if (const auto* composed = dynamic_cast<const Error*>(&error)) return composed->text();
    return QString::fromUtf8(error.what());
}

void ShowHandlerError(const QString& text) {
    platform::Trace(QStringLiteral("portlex-error: ") + text);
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
        ShowHandlerError(ErrorText(error));
    } catch (...) {
        ShowHandlerError(QStringLiteral("未知错误"));
    }
    return false;
}

bool PortlexApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    GuardEvent([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace portlex
