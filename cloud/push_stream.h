#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The message service's push stream in the local cloud: a GET of "readmessage.jsp" stays
// open and carries, one chunk each, the packets that tests push.
namespace portlex::cloud {

class LocalCloud;

class PushStream {
  public:
    // Queues a packet for the open stream (0x03, flag byte and the message document).
    void Push(const QByteArray& packet);
    // A pushed message: framed, plain.
    static QByteArray MessagePacket(const QByteArray& xml);
    // Ends the open streams; later readers get an empty answer.
    void Close();
    // Waits up to `ms` until `count` readers have opened the stream in all.
    bool WaitReaders(int count, int ms);

    // One reader's turn: writes the next packet through `write`; false when the stream
    // ends. Waits at most `sliceMs` for a packet.
    bool Serve(const std::function<bool(const QByteArray&)>& write, int sliceMs);
    void ReaderOpened();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> packets_;
    bool closed_ = false;
    int readers_ = 0;
};

// Registers "readmessage.jsp" on the cloud; the answer carries the cloud's "rnvcookie".
std::shared_ptr<PushStream> AddPushStream(LocalCloud& cloud);

}  // namespace portlex::cloud
