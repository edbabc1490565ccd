#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "foundation/http_client.h"

// Helper threads that fetch chunks of a file while the caller writes the ones before them.
// Each thread has an HTTP client of its own, configured like the caller's, and keeps its
// connection open from one chunk (and one file) to the next. A thread is started when a
// request finds none free, up to the number the caller allows.
namespace portlex {

// One chunk request's outcome: the raw answer, or the text of the failed request.
struct FetchedChunk {
    qint64 position = 0;
    QByteArray answer;
    bool failed = false;
    QString error;
    std::chrono::steady_clock::time_point finished;  // when the answer was in or the GET failed
};

class ChunkFetchers {
  public:
    // Starts the first thread; raises std::system_error when it cannot be started.
    explicit ChunkFetchers(int count);
    ~ChunkFetchers();
    ChunkFetchers(const ChunkFetchers&) = delete;
    ChunkFetchers& operator=(const ChunkFetchers&) = delete;

    // The most threads it starts.
    int count() const;
    // Takes the connection settings of `model` (request headers, proxy and its login,
    // protocol version, redirects, time-outs) for the requests that follow. Only while
    // nothing is in flight.
    void Configure(const TNewIDHttp& model);
    // Asks for the chunk at `position`; the answer is read into `buffer` (emptied first).
    void Request(qint64 position, const QString& url, QByteArray buffer);
    // A finished request, waiting up to `waitMs` for one; none when nothing finished.
    std::optional<FetchedChunk> Take(int waitMs);
    // Requests asked for and not yet taken.
    int InFlight() const;
    // Ends the running requests and forgets every request and answer; returns when no
    // thread works on one any more.
    void Drop();

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace portlex
