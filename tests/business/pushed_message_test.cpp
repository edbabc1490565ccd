/*
 * Tests how packets pushed by the server become queued messages and notices, and how the message
 * thread reading the local cloud's push stream starts, delivers and stops. HandlePushedPacket
 * parses each packet into the owner's TMsgQueue and posts a notice whose wParam is the id the
 * queue gave the item. An error packet with id 20011 asks the owner to stop. ThreadSafeHub records
 * every post under a mutex so a test can wait for notices posted from another thread.
 * MessageThreadTest serves the push stream from a temporary directory, points MsgServerUrl at it
 * and builds the read URL before each test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "business/transfer/message_thread.h"
#include "cloud/local_cloud.h"
#include "cloud/push_stream.h"
#include "foundation/data_transfer_form.h"
#include "foundation/sys_vars.h"
#include "platform/notification_hub.h"
#include "tests/common/qt_printers.h"

// Pushed messages: packet handling, the queue, and the message thread against the local
// cloud's push stream.
namespace portlex {
namespace {

// Builds a response with one type-1 message from "ann"; with an empty `content` the msgcontent
// element is empty, and the "no content" case below expects no queued item.
QByteArray MessageXml(const QString& content, int docId = 0) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><msgtype>1</msgtype>"
           "<msgcontent>" +
           content.toUtf8() + "</msgcontent><fromuser>ann</fromuser><docid>" +
           QByteArray::number(docId) + "</docid></Data></Response>";
}

// Builds an error response with the given id; the cases below expect only 20011 to stop the owner,
// while 20001 is ignored.
QByteArray ErrorXml(int id) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><error><message>bye</message>"
           "<id>" +
           QByteArray::number(id) + "</id><type>1</type></error></Response>";
}

// Records posted notifications from any thread; a synchronous send from a thread other than
// the test's own is a fault (the GUI thread would be made to wait).
class ThreadSafeHub : public platform::NotificationHub {
  public:
    // The constructing thread counts as the main thread for Send, and installing in the
    // constructor means every fixture holding a hub receives all notifications for its lifetime.
    ThreadSafeHub() : main_(QThread::currentThread()) { platform::InstallNotificationHub(this); }
    ~ThreadSafeHub() override { platform::InstallNotificationHub(nullptr); }
    // Only the count of off-thread sends is kept; the notification itself is dropped.
    void Send(const platform::WindowNotification& n) override {
        std::lock_guard lock(mutex_);
        if (QThread::currentThread() != main_) ++sentOffThread_;
        (void)n;
    }
    void Post(const platform::WindowNotification& n) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(n);
        // Notifying while the lock is held wakes any WaitNotice caller, which rechecks the count
        // under the same mutex.
        changed_.notify_all();
    }
    // The wParam of the count-th posted 1131, waiting up to `ms` for it; 0 when none came.
    qint64 WaitNotice(size_t count, int ms = 10000) {
        std::unique_lock lock(mutex_);
        // wait_for also returns on timeout; the scan below then finds fewer than `count` notices
        // and returns 0, e.g. WaitNotice(4) after three notices gives 0 after 10 s.
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Notices() >= count; });
        size_t seen = 0;
        for (const auto& n : posted_) {
            // Other posted messages are skipped, so `count` is the position among pushed-message
            // notices only, in posting order.
            if (n.message == kPushedMessageNotice && ++seen == count) return n.wParam;
        }
        return 0;
    }
    size_t NoticeCount() {
        std::lock_guard lock(mutex_);
        return Notices();
    }
    int SentOffThread() {
        std::lock_guard lock(mutex_);
        return sentOffThread_;
    }

  private:
    // Callers already hold mutex_, so this does not lock; locking the non-recursive std::mutex
    // again would deadlock.
    size_t Notices() const {
        return size_t(std::count_if(posted_.begin(), posted_.end(), [](const auto& n) {
            return n.message == kPushedMessageNotice;
        }));
    }
    QThread* main_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<platform::WindowNotification> posted_;
    int sentOffThread_ = 0;
};

// An owner without a thread: the packet handler runs on the test's thread.
class FakeOwner : public MessageThreadOwner {
  public:
    TRNVMessage& MessageLoader() override { return loader; }
    TMsgQueue& Queue() override { return queue; }
    // Counts stop requests instead of stopping a thread, so the cases can check that only the
    // session-ended packet asks for a stop.
    void SignalStop() override { ++stops; }
    void Join() override {}
    bool IsOwnThread() const override { return true; }

    // The queued message must be a different object from this loader (checked below), so each
    // queued item is a separate object.
    TRNVMessage loader;
    TMsgQueue queue;
    int stops = 0;
};

class PushedMessageTest : public ::testing::Test {
  protected:
    PushedMessageTest() {
        RegisterMessageClasses();
        // Reset to 0 by the destructor so the global does not leak into other tests.
        MainWindowHandle = 77;
    }
    ~PushedMessageTest() override { MainWindowHandle = 0; }
    // As a member, the hub is installed before each test body runs and removed after it.
    ThreadSafeHub hub;
};

TEST_F(PushedMessageTest, PacketsWithContentAreQueuedAndAnnounced) {
    FakeOwner owner;
    struct Case {
        const char* name;
        QByteArray packet;
        int queued;  // queue length after the packet
        int stops;
    } cases[] = {
        {"empty packet", QByteArray(), 0, 0},
        {"no content", MessageXml(QString()), 0, 0},
        {"not XML", "<Response><Data>", 0, 0},
        {"other error", ErrorXml(20001), 0, 0},
        {"content", MessageXml(QStringLiteral("hello"), 5), 1, 0},
        {"session ended", ErrorXml(20011), 1, 1},
    };
    // All cases run against one owner, so counts are cumulative: "content" leaves 1 item, and
    // "session ended" keeps it at 1 while stops becomes 1.
    for (const Case& c : cases) {
        HandlePushedPacket(&owner, c.packet);
        EXPECT_EQ(owner.queue.Count(), c.queued) << c.name;
        EXPECT_EQ(owner.stops, c.stops) << c.name;
    }
    // The first notice's wParam is the id the queue assigned to the "hello" message; Take removes
    // the item under that id.
    const std::optional<TMsgInfo> item = owner.queue.Take(qint32(hub.WaitNotice(1)));
    ASSERT_TRUE(item);
    auto* message = dynamic_cast<TRNVMessage*>(item->value.get());
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message, &owner.loader);
    EXPECT_EQ(message->MsgContent, QStringLiteral("hello"));
    EXPECT_EQ(message->DocId, 5);
    EXPECT_EQ(message->ServiceWord, QStringLiteral("publicman"));
}

TEST_F(PushedMessageTest, QueueIdsStartAgainOnceTheReceiverEmptiedTheQueue) {
    TMsgQueue queue;
    EXPECT_EQ(queue.Add(QString(), nullptr), 1);
    EXPECT_EQ(queue.Add(QString(), nullptr), 2);
    EXPECT_EQ(queue.Add(QStringLiteral("t"), nullptr), 3);
    EXPECT_EQ(queue.Take(2)->id, 2);
    EXPECT_FALSE(queue.Take(2));
    // Trace: after taking 2, the queue holds 1 and 3, so the next id is 4; taking 1, 3 and 4
    // empties it, and the next Add returns 1 again.
    EXPECT_EQ(queue.Add(QString(), nullptr), 4);  // not empty yet: ids go on
    for (qint32 id : {1, 3, 4}) EXPECT_TRUE(queue.Take(id));
    EXPECT_EQ(queue.Add(QString(), nullptr), 1);
    // The lock may be held across calls, as the receiver does.
    LockMsgQueue(queue, 10000);
    EXPECT_TRUE(queue.Take(1));
    UnlockMsgQueue(queue);
}

TEST(RnvMessageTest, ChildFactoryAndService) {
    TRNVMessage message;
    EXPECT_EQ(message.ServiceWord, QStringLiteral("publicman"));
    // An empty name and the class's own name both create a TRNVMessage; any other name, such as
    // "msg", yields null.
    EXPECT_NE(dynamic_cast<TRNVMessage*>(message.CreateChildByName(QString()).get()), nullptr);
    EXPECT_NE(
        dynamic_cast<TRNVMessage*>(message.CreateChildByName(QStringLiteral("TRNVMessage")).get()),
        nullptr);
    EXPECT_EQ(message.CreateChildByName(QStringLiteral("msg")), nullptr);
    QStringList names;
    for (const TPropEntry& entry : message.GetPropertyNames()) names << entry.name;
    EXPECT_EQ(names,
              QStringList({"msgtype", "lastreceivetime", "msgcontent", "loginguid", "fromuser",
                           "clientip", "msgtime", "idletime", "mobile", "docid"}));
}

// The message thread reading the local cloud's push stream.
class MessageThreadTest : public PushedMessageTest {
  protected:
    // `dir` is declared before `cloud`, so the directory exists when the cloud is built; the
    // stream is added before Start.
    MessageThreadTest() : cloud(dir.path()) {
        stream = cloud::AddPushStream(cloud);
        cloud.Start();
        MsgServerUrl = cloud.BaseUrl();
        LoggedIn = true;
        TRNVMessage reader;
        // With Online false, BuildUrl targets readmessage.jsp, which the test checks.
        reader.Online = false;
        reader.ActionWord() = QStringLiteral("getmessage");
        reader.BuildUrl(u'C', QString(), 0, 0, 0, url);
    }
    ~MessageThreadTest() override {
        // Stops whatever thread is still registered, before the stream closes.
        StopMessageThread(MessageThread.load());
        stream->Close();
        MsgServerUrl.clear();
        LoggedIn = false;
        // No notification may be sent synchronously from a thread other than the test's during any
        // test.
        EXPECT_EQ(hub.SentOffThread(), 0);
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    std::shared_ptr<cloud::PushStream> stream;
    QString url;
};

TEST_F(MessageThreadTest, PushedMessagesArriveAsNoticesAndTheSessionEndStopsTheThread) {
    EXPECT_TRUE(url.contains(QLatin1String("/readmessage.jsp?")));
    TMessageThread* thread = TMessageThread::Start(url);
    ASSERT_EQ(MessageThread.load(), thread);
    // Waits until the thread has connected as a reader, so the pushes below are not sent before
    // anyone reads.
    ASSERT_TRUE(stream->WaitReaders(1, 10000));
    for (int i = 1; i <= 3; ++i) {
        stream->Push(cloud::PushStream::MessagePacket(MessageXml(QStringLiteral("m%1").arg(i))));
        // Nothing has been taken yet, so the i-th notice carries queue id i.
        EXPECT_EQ(hub.WaitNotice(size_t(i)), i);
    }
    // Taken out of order to show that ids name items rather than positions.
    for (qint32 id : {2, 1, 3}) {
        LockMsgQueue(thread->Queue());
        std::optional<TMsgInfo> item = thread->Queue().Take(id);
        UnlockMsgQueue(thread->Queue());
        ASSERT_TRUE(item);
        EXPECT_EQ(static_cast<TRNVMessage*>(item->value.get())->MsgContent,
                  QStringLiteral("m%1").arg(id));
    }
    stream->Push(cloud::PushStream::MessagePacket(MessageXml(QStringLiteral("again"))));
    // The fourth notice carries id 1 because the queue was empty when the message was added.
    EXPECT_EQ(hub.WaitNotice(4), 1);  // the queue was emptied: ids start again

    stream->Push(cloud::PushStream::MessagePacket(ErrorXml(20011)));
    // The session-ended packet finishes the thread and clears LoggedIn, but MessageThread still
    // points at it until StopMessageThread frees it.
    EXPECT_TRUE(thread->WaitFinished(10000));
    EXPECT_FALSE(LoggedIn);
    EXPECT_EQ(MessageThread.load(), thread);  // ended; freed by the next stop
    StopMessageThread(thread);
    EXPECT_EQ(MessageThread.load(), nullptr);
}

TEST_F(MessageThreadTest, StoppingWhilePacketsArriveIsClean) {
    for (int round = 0; round < 3; ++round) {
        TMessageThread* thread = TMessageThread::Start(url);
        // Each round's thread opens a new reader, so the reader count grows to round + 1.
        ASSERT_TRUE(stream->WaitReaders(round + 1, 10000));
        std::atomic<bool> pushing = true;
        const size_t before = hub.NoticeCount();
        std::thread pusher([&] {
            // One packet at a time: packets read together in one piece are dropped.
            int i = 0;
            while (pushing.load()) {
                const size_t seen = hub.NoticeCount();
                stream->Push(cloud::PushStream::MessagePacket(MessageXml(QString::number(++i))));
                // The 200 ms wait spaces the packets out, and its timeout lets the loop recheck
                // `pushing` once the thread has stopped and no notice comes.
                hub.WaitNotice(seen + 1, 200);
            }
        });
        // A nonzero id means at least one packet was queued, so the stop below happens while
        // packets are flowing.
        EXPECT_NE(hub.WaitNotice(before + 1), 0);  // packets are flowing
        StopMessageThread(thread);
        EXPECT_EQ(MessageThread.load(), nullptr);
        // Cleared only after the stop, so the pusher keeps pushing throughout the shutdown.
        pushing = false;
        pusher.join();
    }
}

}  // namespace
}  // namespace portlex
