/*
 * Routes window notifications within the process. The hub in use is chosen through an atomic
 * pointer, so a test can swap in a recorder from any thread. The local hub keeps its receivers in
 * a map ordered by token. Send runs the matching handlers synchronously on the GUI thread, and a
 * call from another thread is handed over with a blocking queued call. Post always queues delivery
 * to the application object's event loop, where it becomes a Send. The receiver map has no lock,
 * so Subscribe and Unsubscribe belong on the GUI thread.
 */
#include "platform/notification_hub.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace portlex::platform {
namespace {

std::atomic<NotificationHub*> installed{nullptr};

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no event loop to hand work to, so every thread counts as
    // the GUI thread.
    return app == nullptr || QThread::currentThread() == app->thread();
}

}  // namespace

void LocalNotificationHub::Send(const WindowNotification& notification) {
    if (notification.window == 0) return;
    if (!OnGuiThread()) {
        // The lambda holds its own copy of the notification, and the caller waits until the GUI
        // thread has delivered it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, notification] { Send(notification); },
            Qt::BlockingQueuedConnection);
        return;
    }
    // A receiver may subscribe or unsubscribe while it runs.
    std::vector<NotificationHandler> handlers;
    // Handlers are gathered in token order, which is the order they subscribed. A receiver added
    // during delivery misses this notification, and one removed during delivery still gets it.
    for (const auto& [token, receiver] : receivers_) {
        if (receiver.window == notification.window) handlers.push_back(receiver.handler);
    }
    for (const NotificationHandler& handler : handlers) handler(notification);
}

void LocalNotificationHub::Post(const WindowNotification& notification) {
    if (notification.window == 0) return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object a posted notification is dropped.
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app, [this, notification] { Send(notification); }, Qt::QueuedConnection);
}

int LocalNotificationHub::Subscribe(WindowId window, NotificationHandler handler) {
    // Tokens start at 1 and only grow, so a token that was unsubscribed is not handed out again.
    const int token = nextToken_++;
    receivers_.emplace(token, Receiver{window, std::move(handler)});
    return token;
}

void LocalNotificationHub::Unsubscribe(int token) { receivers_.erase(token); }

LocalNotificationHub& LocalNotifications() {
    static LocalNotificationHub hub;
    return hub;
}

NotificationHub& Notifications() {
    NotificationHub* hub = installed.load();
    return hub != nullptr ? *hub : LocalNotifications();
}

void InstallNotificationHub(NotificationHub* hub) { installed.store(hub); }

}  // namespace portlex::platform
