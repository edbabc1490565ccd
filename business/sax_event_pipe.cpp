#include "business/sax_event_pipe.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace portlex {
namespace {

// A batch is handed over once it holds this much; at most kQueuedBatches wait.
constexpr size_t kBatchBytes = 128 * 1024;
constexpr size_t kQueuedBatches = 3;

// Records in a batch: a tag byte, then the event's data.
enum Tag : char { kStart = 'S', kEnd = 'E', kText = 'C' };

// Full batches on their way from the worker to the caller, and emptied ones on their way back.
class BatchQueue {
  public:
    // Worker: waits for room, then queues the batch (dropped once stopped) and gives back an
    // empty one.
    std::string Hand(std::string full) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return full_.size() < kQueuedBatches || stopped_; });
        if (!stopped_) {
            full_.push_back(std::move(full));
            ready_.notify_one();
        }
        return TakeSpare();
    }
    void Finish() {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_one();
    }
    bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // Caller: the next full batch; false once the worker has finished and all are taken.
    bool Next(std::string& batch) {
        std::unique_lock lock(mutex_);
        if (batch.capacity() >= kBatchBytes) spare_.push_back(std::move(batch));
        ready_.wait(lock, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return false;
        batch = std::move(full_.front());
        full_.pop_front();
        room_.notify_one();
        return true;
    }
    // Caller: no more batches are wanted; a waiting worker goes on and drops what it makes.
    void Stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        room_.notify_one();
    }

  private:
    std::string TakeSpare() {
        std::string batch;
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
        }
        batch.clear();
        batch.reserve(kBatchBytes + 64);
        return batch;
    }

    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable ready_;
    std::deque<std::string> full_;
    std::vector<std::string> spare_;
    bool finished_ = false;
    std::atomic<bool> stopped_{false};
};

// The worker's sink: writes each event into the current batch.
class EventRecorder : public SaxEventSink {
  public:
    explicit EventRecorder(BatchQueue& queue) : queue_(queue) { batch_.reserve(kBatchBytes + 64); }

    void StartElement(const void* key, const char*) override {
        char record[1 + sizeof key];
        record[0] = kStart;
        std::memcpy(record + 1, &key, sizeof key);
        batch_.append(record, sizeof record);
        HandIfFull();
    }
    void EndElement() override {
        batch_.push_back(kEnd);
        HandIfFull();
    }
    void Characters(const char* text, int length) override {
        char record[1 + sizeof length];
        record[0] = kText;
        std::memcpy(record + 1, &length, sizeof length);
        batch_.append(record, sizeof record);
        batch_.append(text, size_t(length));
        HandIfFull();
    }
    bool Stopped() const override { return queue_.Stopped(); }

    // Hands over what is left; the last batch.
    void Flush() {
        if (!batch_.empty()) batch_ = queue_.Hand(std::move(batch_));
    }

  private:
    void HandIfFull() {
        if (batch_.size() >= kBatchBytes) batch_ = queue_.Hand(std::move(batch_));
    }

    BatchQueue& queue_;
    std::string batch_;
};

void Replay(const std::string& batch, SaxEventSink& sink) {
    const char* at = batch.data();
    const char* const end = at + batch.size();
    while (at < end) {
        switch (*at++) {
            case kStart: {
                const void* key;
                std::memcpy(&key, at, sizeof key);
                at += sizeof key;
                sink.StartElement(key, static_cast<const char*>(key));
                break;
            }
            case kEnd:
                sink.EndElement();
                break;
            default: {  // kText
                int length;
                std::memcpy(&length, at, sizeof length);
                at += sizeof length;
                sink.Characters(at, length);
                at += length;
                break;
            }
        }
    }
}

// Runs the worker and joins it on every way out.
class Worker {
  public:
    Worker(BatchQueue& queue, EventRecorder& recorder, SaxPushParse& parse,
           const QByteArray& answer)
        : queue_(queue), thread_([this, recorder = &recorder, parse = &parse, answer = &answer] {
              try {
                  outcome_ = parse->Run(*answer);
                  recorder->Flush();
              } catch (...) {
                  failure_ = std::current_exception();
              }
              queue_.Finish();
          }) {}
    ~Worker() {
        queue_.Stop();
        Join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    SaxParseOutcome Result() {
        Join();
        if (failure_) std::rethrow_exception(failure_);
        return outcome_;
    }

  private:
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    BatchQueue& queue_;
    SaxParseOutcome outcome_;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace

SaxParseOutcome ParseBesideSink(const QByteArray& answer, SaxEventSink& sink) {
    BatchQueue queue;
    EventRecorder recorder(queue);
    // Made and freed on this thread: the names the events point to live until the end.
    SaxPushParse parse(recorder);
    Worker worker(queue, recorder, parse, answer);
    std::string batch;
    while (queue.Next(batch)) {
        Replay(batch, sink);
        if (sink.Stopped()) {
            queue.Stop();
            break;
        }
    }
    return worker.Result();
}

}  // namespace portlex
