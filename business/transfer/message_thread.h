#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "business/transfer/message_queue.h"
#include "business/transfer/rnv_message.h"

class QThread;

// Pushed messages: the packets that the message service pushes over a long-lived connection
// are loaded into a TRNVMessage; one with content is queued and announced to the host window
// with message 1131 (wParam = queue id). Error 20011 (the login no longer holds) stops the
// message thread.
namespace portlex {

inline constexpr int kPushedMessageNotice = 1131;

// What the packet handling needs of the thread that owns the message connection.
class MessageThreadOwner {
  public:
    virtual ~MessageThreadOwner() = default;
    // Every packet is loaded into it; used on the owner's thread only.
    virtual TRNVMessage& MessageLoader() = 0;
    virtual TMsgQueue& Queue() = 0;
    // Signals the stop: the thread ends its connection and returns. Any thread; never waits.
    virtual void SignalStop() = 0;
    // Waits until the thread has ended. Not on the thread itself.
    virtual void Join() = 0;
    // True when called on the owner's thread.
    virtual bool IsOwnThread() const = 0;
};

// The running message thread; none until one is started.
extern std::atomic<MessageThreadOwner*> MessageThread;

// Loads one pushed packet; queues and announces a message with content; stops the thread on
// error 20011. An empty packet is ignored; no failure escapes.
void HandlePushedPacket(MessageThreadOwner* thread, const QByteArray& packet);
// Queues an item under the queue's lock and returns its id.
qint32 QueuePushedMessage(MessageThreadOwner* thread, const QString& text,
                          std::unique_ptr<TBizObject> value);
// Stops the thread: signals it and, when called from another thread, waits until it has
// ended and frees it (clearing MessageThread when it names it). Called on the thread itself
// (error 20011 in a packet) it only signals; a later call from another thread frees it.
// Failures are ignored.
void StopMessageThread(MessageThreadOwner* thread);

// The message thread of this program: a thread with a background connection (a transfer
// component without owner) to the message service, the queue and the loader. It keeps the
// connection open, opening it again after a pause when it closes, until it is stopped.
class TMessageThread : public MessageThreadOwner {
  public:
    // Starts reading `url` (the message service's read address, as an offline TRNVMessage
    // builds it) and makes the thread MessageThread; one already running is stopped first.
    // GUI thread.
    static TMessageThread* Start(const QString& url);
    ~TMessageThread() override;

    TRNVMessage& MessageLoader() override { return loader_; }
    TMsgQueue& Queue() override { return queue_; }
    void SignalStop() override;
    void Join() override;
    bool IsOwnThread() const override;

    // True once the thread has ended, waiting up to `ms` for it.
    bool WaitFinished(int ms);
    // True once the connection has been opened at least once, waiting up to `ms`.
    bool WaitConnected(int ms);

    // Pause before a closed connection is opened again.
    static constexpr int kReconnectDelayMs = 1000;

  private:
    explicit TMessageThread(const QString& url);
    void Run();

    QString url_;
    TRNVMessage loader_;
    TMsgQueue queue_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ready_ = false;      // the connection object exists (guarded by mutex_)
    bool connected_ = false;  // guarded by mutex_
};

}  // namespace portlex
