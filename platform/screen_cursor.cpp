/*
 * Sets and reports one program-wide override cursor through QGuiApplication: the wait cursor or
 * none. Both functions act only when the application object is a QGuiApplication.
 */
#include "platform/screen_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace portlex::platform {

void SetScreenCursor(ScreenCursor cursor) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    // One cursor, not a stack: whatever was set before is replaced.
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
    // Default leaves the override stack empty.
    if (cursor == ScreenCursor::Hourglass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

ScreenCursor CurrentScreenCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return ScreenCursor::Default;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor ? ScreenCursor::Hourglass
                                                                  : ScreenCursor::Default;
}

}  // namespace portlex::platform
