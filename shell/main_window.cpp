#include "shell/main_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLabel>

#include "platform/trace.h"
#include "platform/x11_windows.h"
#include "shell/single_instance.h"

namespace portlex {

TEmWeb_Form::TEmWeb_Form(LaunchArgs args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)) {
    setObjectName(QStringLiteral("EmWeb_Form"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setFixedSize(498, 48);
    auto* title = new QLabel(QStringLiteral("portlex"), this);
    title->setGeometry(12, 0, 300, 48);

    // Invisible start: "hide" makes the window transparent; a login or action start
    // keeps it off the screen altogether (the transparent case without a compositor).
    if (args_.HasHideSwitch()) setWindowOpacity(0.0);
    invisible_ = args_.IsInvisibleStart() && !args_.HasHideSwitch();
    qApp->installNativeEventFilter(this);
}

TEmWeb_Form::~TEmWeb_Form() { qApp->removeNativeEventFilter(this); }

void TEmWeb_Form::CreateNativeWindow() {
    const platform::WindowId id = static_cast<platform::WindowId>(winId());
    platform::SetWindowClass(id, QStringLiteral("portlex"), QLatin1String(kMainWindowClass));
}

void TEmWeb_Form::Present() {
    CreateNativeWindow();
    if (!invisible_) show();
    platform::Trace(QStringLiteral("portlex-main window ready%1")
                        .arg(invisible_ ? QStringLiteral(" (invisible)") : QString()));
    emit Ready();
}

bool TEmWeb_Form::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    platform::WindowMessage windowMessage{};
    if (platform::DecodeWindowMessage(message, windowMessage)) {
        // No handler acts on window messages from other processes; they are traced only.
        platform::Trace(QStringLiteral("portlex-window message %1 wParam %2 lParam %3")
                            .arg(windowMessage.message)
                            .arg(windowMessage.wParam)
                            .arg(windowMessage.lParam));
        return true;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (invisible_ && (event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        // Another program mapped the invisible window: take it off the screen again.
        const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
        if (map->window == static_cast<xcb_window_t>(winId())) {
            platform::HideWindow(map->window);
            platform::Trace(QStringLiteral("portlex-main window kept off screen"));
        }
    }
    return false;
}

}  // namespace portlex
