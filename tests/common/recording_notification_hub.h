#pragma once

#include <functional>
#include <vector>

#include "platform/notification_hub.h"

namespace portlex::test {

// A notification hub that records what is sent and posted, installed for its lifetime.
// `onSend` runs for each sent notification, as a receiver would.
class RecordingNotificationHub : public platform::NotificationHub {
  public:
    RecordingNotificationHub() { platform::InstallNotificationHub(this); }
    ~RecordingNotificationHub() override { platform::InstallNotificationHub(nullptr); }

    void Send(const platform::WindowNotification& notification) override {
        sent.push_back(notification);
        if (onSend) onSend(notification);
    }
    void Post(const platform::WindowNotification& notification) override {
        posted.push_back(notification);
    }

    // The wParam codes of the sent notifications with this message, in order.
    std::vector<qint64> Codes(int message) const {
        std::vector<qint64> codes;
        for (const auto& n : sent)
            if (n.message == message) codes.push_back(n.wParam);
        return codes;
    }

    std::vector<platform::WindowNotification> sent;
    std::vector<platform::WindowNotification> posted;
    std::function<void(const platform::WindowNotification&)> onSend;
};

}  // namespace portlex::test
