/*
 * Hands packets pushed by tests to readers of readmessage.jsp through one mutex-guarded queue.
 * Push and Close change it, and each call of the chunked-content callback runs Serve, which waits
 * a short slice and then writes one packet or nothing. A packet goes to whichever reader takes it
 * first.
 */
#include "cloud/push_stream.h"

#include <httplib.h>

#include "cloud/cloud_framing.h"
#include "cloud/local_cloud.h"

namespace portlex::cloud {

void PushStream::Push(const QByteArray& packet) {
    std::lock_guard lock(mutex_);
    packets_.push_back(packet);
    changed_.notify_all();
}

QByteArray PushStream::MessagePacket(const QByteArray& xml) {
    return QByteArray(1, kMarker) + QByteArray(1, kFlagPlain) + xml;
}

void PushStream::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

bool PushStream::WaitReaders(int count, int ms) {
    std::unique_lock lock(mutex_);
    // Counts every reader opened since creation, not only those still connected.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return readers_ >= count; });
}

void PushStream::ReaderOpened() {
    std::lock_guard lock(mutex_);
    ++readers_;
    changed_.notify_all();
}

bool PushStream::Serve(const std::function<bool(const QByteArray&)>& write, int sliceMs) {
    QByteArray packet;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(sliceMs),
                          [&] { return closed_ || !packets_.empty(); });
        // Closing wins over queued packets: after Close a reader ends even while packets remain.
        if (closed_) return false;
        // A slice that times out writes nothing but keeps the stream open, so the provider is
        // called again.
        if (packets_.empty()) return true;
        packet = packets_.front();
        packets_.pop_front();
        changed_.notify_all();
    }
    // Written outside the lock so a slow socket does not hold up Push.
    return write(packet);
}

std::shared_ptr<PushStream> AddPushStream(LocalCloud& cloud) {
    auto stream = std::make_shared<PushStream>();
    const LocalCloud* c = &cloud;
    cloud.AddPage(QStringLiteral("readmessage.jsp"),
                  [stream, c](const httplib::Request&, httplib::Response& response) {
                      response.set_header("rnvcookie", c->SessionCookie().toStdString());
                      stream->ReaderOpened();
                      response.set_chunked_content_provider(
                          "application/octet-stream", [stream](size_t, httplib::DataSink& sink) {
                              if (!sink.is_writable()) return false;
                              const bool more = stream->Serve(
                                  [&sink](const QByteArray& packet) {
                                      return sink.write(packet.constData(), size_t(packet.size()));
                                  },
                                  50);
                              // A failed write also yields false, so both a closed stream and a
                              // broken connection finish the chunked answer.
                              if (!more) sink.done();
                              return true;
                          });
                  });
    return stream;
}

}  // namespace portlex::cloud
