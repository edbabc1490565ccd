#pragma once

#include <QtGlobal>

#include <chrono>
#include <map>

// How many chunk requests a download keeps in flight.
namespace portlex {

// Chunks in flight when a file starts (or the cap, when it is lower).
inline constexpr int kStartChunksInFlight = 8;

// The window starts at kStartChunksInFlight and grows, as a TCP window grows, to twice the
// bytes the download delivers per round trip: the highest delivery rate it has measured times
// the shortest time a chunk took from request to answer, in chunks. It does not shrink while
// a file downloads and never passes the cap, which bounds what the answers waiting for their
// turn to be written can hold.
class ChunkWindow {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ChunkWindow(int cap);

    int size() const { return size_; }
    // The request for the chunk at `position` went out.
    void Sent(qint64 position, Clock::time_point at);
    // Its answer of `bytes` came in.
    void Delivered(qint64 position, qint64 bytes, Clock::time_point at);
    // Its request failed or was dropped: it measures nothing.
    void Forget(qint64 position);
    void ForgetAll();

  private:
    struct Request {
        Clock::time_point sent;
        qint64 deliveredBefore = 0;  // bytes delivered when it went out
    };

    const int cap_;
    int size_;
    qint64 delivered_ = 0;
    double maxBytesPerSecond_ = 0;
    Clock::duration minRoundTrip_ = Clock::duration::max();
    std::map<qint64, Request> requests_;
};

}  // namespace portlex
