/*
 * Tests the process-wide notification hub. The fixture subscribes one recorder to windows 1 and 2;
 * it records each notification and the thread it arrived on. The destructor unsubscribes by token,
 * so later tests see no stale callbacks. SendNotification delivers at once to the subscribers of
 * the window. PostNotification queues delivery, from any thread, for the event loop of the
 * application's thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>
#include <vector>

#include "platform/notification_hub.h"

namespace portlex::platform {
namespace {

class NotificationHubTest : public ::testing::Test {
  protected:
    NotificationHubTest() {
        for (const WindowId window : {WindowId(1), WindowId(2)}) {
            tokens.push_back(
                LocalNotifications().Subscribe(window, [this](const WindowNotification& n) {
                    received.push_back(n);
                    threads.push_back(QThread::currentThread());
                }));
        }
    }
    ~NotificationHubTest() override {
        // Each token from Subscribe is handed back, or the lambda capturing this would outlive the
        // fixture.
        for (const int token : tokens) LocalNotifications().Unsubscribe(token);
    }

    std::vector<int> tokens;
    std::vector<WindowNotification> received;
    std::vector<QThread*> threads;
};

TEST_F(NotificationHubTest, SentNotificationsReachTheirWindowAtOnce) {
    SendNotification(1, 1125, -1, 100);
    SendNotification(2, 1125, -6, 0);
    SendNotification(3, 1125, -2, 5);  // nobody listens
    SendNotification(0, 1125, -3, 0);  // a zero window reaches nobody
    EXPECT_EQ(received, (std::vector<WindowNotification>{{1, 1125, -1, 100}, {2, 1125, -6, 0}}));

    LocalNotifications().Unsubscribe(tokens.at(0));
    SendNotification(1, 1125, -1, 100);
    // The count stays at 2 because window 1 no longer has a listener.
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(NotificationHubTest, PostedNotificationsArriveFromTheEventLoopOnTheGuiThread) {
    PostNotification(1, 1131, 7, 0);
    EXPECT_TRUE(received.empty());
    // The posting thread is joined before processEvents runs. Delivery then shows the queued call
    // runs on the application's thread, not on the poster's.
    std::thread([] { PostNotification(2, 1131, 8, 0); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<WindowNotification>{{1, 1131, 7, 0}, {2, 1131, 8, 0}}));
    for (QThread* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace portlex::platform
