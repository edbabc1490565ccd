#include "business/sax_event_pipe.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace portlex {
namespace {

// Events travel in batches of this size; at most kQueuedBatches wait to be replayed.
constexpr size_t kBatchBytes = 128 * 1024;
constexpr size_t kQueuedBatches = 4;

// Records in a batch: a tag byte, then the event's data.
enum Tag : char { kStart = 'S', kEnd = 'E', kText = 'C' };

struct Batch {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};

// Full batches on their way from the worker to the caller, and emptied ones on their way back.
class BatchQueue {
  public:
    // Worker: waits for room, then queues the batch (dropped once stopped) and gives back an
    // empty one.
    Batch Hand(Batch full) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return full_.size() < kQueuedBatches || stopped_; });
        if (!stopped_) {
            full_.push_back(std::move(full));
            ready_.notify_one();
        }
        Batch empty;
        if (!spare_.empty()) {
            empty = std::move(spare_.back());
            spare_.pop_back();
        } else {
            empty.bytes = std::make_unique_for_overwrite<char[]>(kBatchBytes);
        }
        empty.size = 0;
        return empty;
    }
    void Finish() {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_one();
    }

    // Caller: gives back the batch replayed last and takes the next full one; false once the
    // worker has finished and all are taken.
    bool Next(Batch& batch) {
        std::unique_lock lock(mutex_);
        if (batch.bytes) spare_.push_back(std::move(batch));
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
    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable ready_;
    std::deque<Batch> full_;
    std::vector<Batch> spare_;
    bool finished_ = false;
    bool stopped_ = false;
};

// The worker's sink: writes each event into the current batch.
class EventRecorder : public SaxEventSink {
  public:
    explicit EventRecorder(BatchQueue& queue) : queue_(queue) {
        batch_.bytes = std::make_unique_for_overwrite<char[]>(kBatchBytes);
    }

    void StartElement(const void* key, const char*) override {
        char* at = Room(1 + sizeof key);
        at[0] = kStart;
        std::memcpy(at + 1, &key, sizeof key);
        batch_.size += 1 + sizeof key;
        textAt_ = kNoText;
    }
    void EndElement() override {
        *Room(1) = kEnd;
        batch_.size += 1;
        textAt_ = kNoText;
    }
    // Text pieces in a row become one record (the sink collects them all the same); a text
    // longer than the room left goes on in the next batch.
    void Characters(const char* text, int length) override {
        while (length > 0) {
            if (textAt_ == kNoText) {
                char* at = Room(1 + sizeof(int) + 1);
                at[0] = kText;
                const int none = 0;
                std::memcpy(at + 1, &none, sizeof none);
                textAt_ = batch_.size + 1;
                batch_.size += 1 + sizeof(int);
            }
            const int piece = int(qMin<size_t>(size_t(length), kBatchBytes - batch_.size));
            std::memcpy(batch_.bytes.get() + batch_.size, text, size_t(piece));
            batch_.size += size_t(piece);
            int recorded;
            std::memcpy(&recorded, batch_.bytes.get() + textAt_, sizeof recorded);
            recorded += piece;
            std::memcpy(batch_.bytes.get() + textAt_, &recorded, sizeof recorded);
            text += piece;
            length -= piece;
            if (batch_.size == kBatchBytes) HandOver();
        }
    }

    // Hands over what is left; the last batch.
    void Flush() {
        if (batch_.size != 0) HandOver();
    }

  private:
    // Where `bytes` more can be written; a batch without that room is handed over first.
    char* Room(size_t bytes) {
        if (kBatchBytes - batch_.size < bytes) HandOver();
        return batch_.bytes.get() + batch_.size;
    }
    void HandOver() {
        batch_ = queue_.Hand(std::move(batch_));
        textAt_ = kNoText;
    }

    static constexpr size_t kNoText = size_t(-1);
    BatchQueue& queue_;
    Batch batch_;
    size_t textAt_ = kNoText;  // where the length of the last record stands, if it is text
};

void Replay(const Batch& batch, SaxEventSink& sink) {
    const char* at = batch.bytes.get();
    const char* const end = at + batch.size;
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
        : queue_(queue),
          recorder_(recorder),
          thread_([this, recorder = &recorder, parse = &parse, answer = &answer] {
              try {
                  outcome_ = parse->Run(*answer);
                  recorder->Flush();
              } catch (...) {
                  failure_ = std::current_exception();
              }
              queue_.Finish();
          }) {}
    ~Worker() {
        Stop();
        Join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // No more events are wanted: the parser stops, a waiting worker goes on.
    void Stop() {
        recorder_.Stop();
        queue_.Stop();
    }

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
    EventRecorder& recorder_;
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
    std::optional<Worker> started;
    try {
        started.emplace(queue, recorder, parse, answer);
    } catch (const std::system_error&) {
        // No thread to be had: parse on this thread; nothing was replayed yet.
        SaxPushParse direct(sink);
        return direct.Run(answer);
    }
    Worker& worker = *started;
    Batch batch;
    while (queue.Next(batch)) {
        Replay(batch, sink);
        if (sink.Stopped()) {
            worker.Stop();
            break;
        }
    }
    return worker.Result();
}

}  // namespace portlex
