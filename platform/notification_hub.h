#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <vector>

#include "platform/x11_windows.h"

// Window messages inside the program (progress, busy state, queued texts, file closed): one
// hub on the GUI thread delivers them to the windows of this program that listen for them.
// Nothing leaves the process.
namespace portlex::platform {

inline constexpr int kWmUser = 0x0400;

struct WindowNotification {
    WindowId window = 0;
    int message = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
    bool operator==(const WindowNotification&) const = default;
};

using NotificationHandler = std::function<void(const WindowNotification&)>;

class NotificationHub {
  public:
    virtual ~NotificationHub() = default;
    // The receivers run before Send returns (on the GUI thread; a call from another thread
    // waits for them). A zero window reaches nobody.
    virtual void Send(const WindowNotification& notification) = 0;
    // The receivers run later, from the GUI thread's event loop. Any thread may post.
    virtual void Post(const WindowNotification& notification) = 0;
};

// The hub of this process: windows subscribe to the notifications sent to their id.
class LocalNotificationHub : public NotificationHub {
  public:
    void Send(const WindowNotification& notification) override;
    void Post(const WindowNotification& notification) override;

    // Returns a token for Unsubscribe. GUI thread only.
    int Subscribe(WindowId window, NotificationHandler handler);
    void Unsubscribe(int token);

  private:
    struct Receiver {
        WindowId window;
        NotificationHandler handler;
    };
    std::map<int, Receiver> receivers_;
    int nextToken_ = 1;
};

// The hub in use: the one installed last, else the process's own.
NotificationHub& Notifications();
// Installs a hub (tests install a recorder); nullptr restores the process's own.
void InstallNotificationHub(NotificationHub* hub);
// The process's own hub, where windows subscribe.
LocalNotificationHub& LocalNotifications();

inline void SendNotification(WindowId window, int message, qint64 wParam, qint64 lParam) {
    Notifications().Send({window, message, wParam, lParam});
}
inline void PostNotification(WindowId window, int message, qint64 wParam, qint64 lParam) {
    Notifications().Post({window, message, wParam, lParam});
}

}  // namespace portlex::platform
