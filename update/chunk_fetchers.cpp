/*
 * Runs helper threads that fetch chunk requests side by side for one owner thread. Request queues
 * a job and starts a new thread when the queue outgrows the idle threads, up to the maximum. Each
 * thread takes jobs in order, copies the latest settings from Configure onto its own client, runs
 * RequestChunk and queues the result for Take. Every queue and counter lives in one Shared block
 * under one mutex. Drop advances a generation counter so answers of earlier jobs are thrown away,
 * and the destructor stops and joins every thread.
 */
#include "update/chunk_fetchers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/exception_text.h"
#include "update/chunk_download.h"

namespace portlex {
namespace {

// One queued request: where the chunk goes in the file, its address, and the buffer the caller
// lends for the answer.
struct Job {
    qint64 position = 0;
    QString url;
    QByteArray buffer;
};

// What a helper's client copies from the caller's.
struct ClientSettings {
    TNewIdHeaderInfo request;
    TNewIDHttpProtocolVersion protocolVersion = TNewIDHttpProtocolVersion::pv1_1;
    bool handleRedirects = false;
    int redirectMaximum = 15;
    int connectTimeout = 0;
    int readTimeout = 0;
};

}  // namespace

struct ChunkFetchers::Shared {
    mutable std::mutex mutex;
    std::condition_variable jobAdded;
    std::condition_variable jobDone;
    std::deque<Job> jobs;
    std::deque<FetchedChunk> done;
    int busy = 0;         // jobs a thread works on
    int waiting = 0;      // threads waiting for a job
    quint64 dropped = 0;  // changes on every Drop(): answers of earlier jobs are not kept
    // Raised by each Configure; a thread whose applied count differs copies the settings before
    // its next job.
    quint64 settingsVersion = 0;
    ClientSettings settings;
    bool stopping = false;
    // Read by the clients' idle hooks: a set flag ends the running requests.
    std::atomic<bool> abort{false};
    // Touched only by the owner's thread.
    std::vector<std::thread> threads;
    // The most threads Request starts, at least 1.
    int maximum = 0;

    void Run();
    void Stop();
};

// Sets abort as well, so requests under way end through the idle hooks instead of running to their
// time-outs; queued jobs are left as they are, since a waking thread returns as soon as it sees
// stopping.
void ChunkFetchers::Shared::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        abort = true;
    }
    // Wakes every waiting thread; join then also waits for busy threads to finish their current
    // request.
    jobAdded.notify_all();
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

void ChunkFetchers::Shared::Run() {
    TNewIDHttp http;
    // The only way a running GET is cut short: Drop and Stop set abort, and the client's next idle
    // call disconnects it.
    http.SetIdleHook([this, &http] {
        if (abort.load()) http.Disconnect();
    });
    // Starts equal to the initial settingsVersion, so a thread started before any Configure keeps
    // its client's defaults.
    quint64 applied = 0;
    for (;;) {
        Job job;
        quint64 generation = 0;
        {
            std::unique_lock lock(mutex);
            ++waiting;
            jobAdded.wait(lock, [this] { return stopping || !jobs.empty(); });
            --waiting;
            if (stopping) return;
            job = std::move(jobs.front());
            jobs.pop_front();
            // Taken under the same lock as the job, so any Drop after this point marks this job's
            // answer as stale.
            generation = dropped;
            // Counted before the lock is released, so a Drop that follows waits for this job.
            ++busy;
            if (applied != settingsVersion) {
                applied = settingsVersion;
                http.Request = settings.request;
                http.ProtocolVersion = settings.protocolVersion;
                http.HandleRedirects = settings.handleRedirects;
                http.RedirectMaximum = settings.redirectMaximum;
                http.ConnectTimeout = settings.connectTimeout;
                http.ReadTimeout = settings.readTimeout;
            }
        }
        FetchedChunk result;
        result.position = job.position;
        result.answer = std::move(job.buffer);
        // Empties the lent buffer, since RequestChunk reads into an empty answer.
        result.answer.resize(0);
        try {
            result.error = RequestChunk(
                http, [this] { return abort.load(); }, job.url, result.answer);
        } catch (const std::exception& e) {
            result.error = QStringLiteral("error,internet is down!\r") + ExceptionText(e);
        }
        result.failed = !result.error.isEmpty();
        result.finished = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex);
            --busy;
            // Kept only if no Drop came in between: a job taken at dropped 3 whose answer arrives
            // after Drop raised it to 4 is discarded.
            if (generation == dropped) done.push_back(std::move(result));
        }
        // Wakes both Take, waiting for a result, and Drop, waiting for busy to reach 0.
        jobDone.notify_all();
    }
}

// One thread starts at once; if it cannot start, std::system_error leaves the constructor.
ChunkFetchers::ChunkFetchers(int count) : shared_(new Shared) {
    shared_->maximum = qMax(1, count);
    shared_->threads.emplace_back([this] { shared_->Run(); });
}

ChunkFetchers::~ChunkFetchers() { shared_->Stop(); }

int ChunkFetchers::count() const { return shared_->maximum; }

void ChunkFetchers::Configure(const TNewIDHttp& model) {
    std::lock_guard lock(shared_->mutex);
    shared_->settings = {model.Request,         model.ProtocolVersion, model.HandleRedirects,
                         model.RedirectMaximum, model.ConnectTimeout,  model.ReadTimeout};
    ++shared_->settingsVersion;
}

void ChunkFetchers::Request(qint64 position, const QString& url, QByteArray buffer) {
    bool noneFree = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back({position, url, std::move(buffer)});
        // The queue is longer than the idle threads: with 2 threads waiting and 3 jobs queued, a
        // third thread is wanted.
        noneFree = shared_->jobs.size() > size_t(shared_->waiting);
    }
    shared_->jobAdded.notify_one();
    if (noneFree && int(shared_->threads.size()) < shared_->maximum) {
        try {
            shared_->threads.emplace_back([this] { shared_->Run(); });
        } catch (const std::system_error&) {
            // The running threads take the request in turn.
        }
    }
}

// Returns as soon as a result is queued; after waitMs with none, nullopt.
std::optional<FetchedChunk> ChunkFetchers::Take(int waitMs) {
    std::unique_lock lock(shared_->mutex);
    shared_->jobDone.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [this] { return !shared_->done.empty(); });
    if (shared_->done.empty()) return std::nullopt;
    FetchedChunk result = std::move(shared_->done.front());
    shared_->done.pop_front();
    return result;
}

int ChunkFetchers::InFlight() const {
    std::lock_guard lock(shared_->mutex);
    // Queued, running, and finished but not yet taken.
    return int(shared_->jobs.size() + shared_->done.size()) + shared_->busy;
}

// The lock is released while waiting, so threads can finish and lower busy. Abort is cleared only
// after busy reaches 0, so later requests run normally. Done is cleared last, so no answer of a
// dropped job remains.
void ChunkFetchers::Drop() {
    std::unique_lock lock(shared_->mutex);
    shared_->jobs.clear();
    ++shared_->dropped;
    shared_->abort = true;
    shared_->jobDone.wait(lock, [this] { return shared_->busy == 0; });
    shared_->abort = false;
    shared_->done.clear();
}

}  // namespace portlex
