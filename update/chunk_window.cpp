#include "update/chunk_window.h"

#include <cmath>

#include "update/chunk_download.h"

namespace portlex {
namespace {

// Chunks in flight per round trip's worth of delivered bytes: room for the answers that
// arrive late and hold back the ones behind them.
constexpr double kGain = 2.0;

}  // namespace

ChunkWindow::ChunkWindow(int cap) : cap_(qMax(1, cap)), size_(qMin(cap_, kStartChunksInFlight)) {}

void ChunkWindow::Sent(qint64 position, Clock::time_point at) {
    requests_[position] = {at, delivered_};
}

void ChunkWindow::Delivered(qint64 position, qint64 bytes, Clock::time_point at) {
    const auto found = requests_.find(position);
    if (found == requests_.end()) return;
    const Request request = found->second;
    requests_.erase(found);
    delivered_ += bytes;
    const Clock::duration roundTrip = at - request.sent;
    if (roundTrip <= Clock::duration::zero()) return;
    minRoundTrip_ = qMin(minRoundTrip_, roundTrip);
    // What arrived while this chunk was on its way, itself included.
    const double seconds = std::chrono::duration<double>(roundTrip).count();
    maxBytesPerSecond_ =
        qMax(maxBytesPerSecond_, double(delivered_ - request.deliveredBefore) / seconds);
    const double perRoundTrip =
        maxBytesPerSecond_ * std::chrono::duration<double>(minRoundTrip_).count();
    const double wanted = std::ceil(kGain * perRoundTrip / ChunkSize);
    if (wanted > size_) size_ = int(qMin<double>(wanted, cap_));
}

void ChunkWindow::Forget(qint64 position) { requests_.erase(position); }

void ChunkWindow::ForgetAll() { requests_.clear(); }

}  // namespace portlex
