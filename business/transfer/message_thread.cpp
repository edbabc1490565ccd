/*
 * Runs the message-service connection on its own thread and turns pushed packets into queued,
 * announced messages. Start stops any earlier thread, installs the packet handler and the stop
 * hook, and publishes the new object in MessageThread. It then waits until Run has made its
 * connection object. Run reopens the session, pausing between attempts, until stop_ is set. Its
 * idle hook pumps events, disconnects on a stop and marks the first connection.
 */
#include "business/transfer/message_thread.h"

#include <QCoreApplication>
#include <QThread>

#include "foundation/data_transfer_form.h"
#include "foundation/sys_vars.h"
#include "platform/notification_hub.h"

namespace portlex {

std::atomic<MessageThreadOwner*> MessageThread = nullptr;

namespace {

constexpr int kSessionEnded = 20011;

// A deep copy made without the class registry, which belongs to the GUI thread.
std::unique_ptr<TBizObject> CloneMessage(TRNVMessage& loader) {
    // A fresh TRNVMessage receives AssignFrom's copy, and ServiceWord is copied explicitly
    // besides.
    auto copy = std::make_unique<TRNVMessage>();
    copy->AssignFrom(loader, true);
    copy->ServiceWord = loader.ServiceWord;
    return copy;
}

}  // namespace

void HandlePushedPacket(MessageThreadOwner* thread, const QByteArray& packet) {
    if (thread == nullptr || packet.isEmpty()) return;
    TRNVMessage& loader = thread->MessageLoader();
    try {
        loader.LoadFromStream(packet);
        // A packet that loads with empty MsgContent is dropped without being queued or announced.
        if (!loader.MsgContent.isEmpty()) {
            const qint32 id = QueuePushedMessage(thread, QString(), CloneMessage(loader));
            platform::PostNotification(MainWindowHandle, kPushedMessageNotice, id, 0);
        }
    } catch (...) {
        // When loading fails, the loader's "id" property is checked for 20011. A failure during
        // that check is swallowed too.
        try {
            QString id;
            loader.GetPropertyAsVariant(QStringLiteral("id"), id);
            // Reached on the message thread itself, so StopMessageThread only signals here.
            if (id.trimmed() == QString::number(kSessionEnded)) StopMessageThread(thread);
        } catch (...) {
        }
    }
}

qint32 QueuePushedMessage(MessageThreadOwner* thread, const QString& text,
                          std::unique_ptr<TBizObject> value) {
    return thread->Queue().Add(text, std::move(value));
}

void StopMessageThread(MessageThreadOwner* thread) {
    if (thread == nullptr) return;
    try {
        thread->SignalStop();
    } catch (...) {
    }
    // On its own thread the object can neither wait for itself nor delete itself.
    if (thread->IsOwnThread()) return;
    try {
        thread->Join();
        MessageThreadOwner* expected = thread;
        // MessageThread is cleared only while it still names this object, so a newer thread
        // published meanwhile is kept.
        MessageThread.compare_exchange_strong(expected, nullptr);
        delete thread;
    } catch (...) {
    }
}

TMessageThread::TMessageThread(const QString& url) : url_(url) { loader_.Online = false; }

TMessageThread* TMessageThread::Start(const QString& url) {
    // The earlier thread is stopped, and freed when called from another thread, before the new one
    // replaces it.
    StopMessageThread(MessageThread.load());
    RegisterMessageClasses();
    // Answer loading asks the running thread to end on error 20011, from whatever thread.
    if (!TerminateMessageThread) {
        TerminateMessageThread = [] {
            if (MessageThreadOwner* running = MessageThread.load()) running->SignalStop();
        };
    }
    SetPushedPacketHandler([](QByteArray& packet) {
        if (MessageThreadOwner* running = MessageThread.load()) {
            // Packets seen on any other thread are ignored.
            if (running->IsOwnThread()) HandlePushedPacket(running, packet);
        }
    });
    auto* made = new TMessageThread(url);
    // The loader's property table is made here, before the thread reads it.
    made->loader_.GetPropertyNames();
    MessageThread.store(made);
    made->thread_.reset(QThread::create([made] { made->Run(); }));
    made->thread_->start();
    // The connection object takes the proxy settings at creation; wait for it, so nothing of
    // that runs beside the caller.
    std::unique_lock lock(made->mutex_);
    // Run sets ready_ once its transfer form and client exist.
    made->wake_.wait(lock, [made] { return made->ready_; });
    return made;
}

TMessageThread::~TMessageThread() {
    if (thread_ && !IsOwnThread()) {
        SignalStop();
        thread_->wait();
    }
}

void TMessageThread::SignalStop() {
    stop_.store(true);
    // Notifying under the mutex keeps a waiter that has just checked stop_ from missing the
    // wake-up.
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void TMessageThread::Join() {
    if (thread_) thread_->wait();
}

bool TMessageThread::IsOwnThread() const {
    // False before the thread exists.
    return thread_ && QThread::currentThread() == thread_.get();
}

bool TMessageThread::WaitFinished(int ms) { return thread_ && thread_->wait(QDeadlineTimer(ms)); }

bool TMessageThread::WaitConnected(int ms) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return connected_; });
}

void TMessageThread::Run() {
    TDataTransferForm form(nullptr);
    TNewIDHttp& client = form.SessionClient();
    client.SetIdleHook([this, &client] {
        QCoreApplication::processEvents();
        // Disconnecting from inside the idle hook ends OpenSession, so the loop can then see
        // stop_.
        if (stop_.load()) client.Disconnect();
        if (client.Connected()) {
            std::lock_guard lock(mutex_);
            if (!connected_) {
                connected_ = true;
                wake_.notify_all();
            }
        }
    });
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
        wake_.notify_all();
    }
    while (!stop_.load()) {
        try {
            form.OpenSession(url_);
        } catch (...) {
        }
        // The client is disconnected after a failed or closed session too. The wait that follows
        // is cut short by SignalStop.
        client.Disconnect();
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(kReconnectDelayMs),
                       [this] { return stop_.load(); });
    }
}

}  // namespace portlex
