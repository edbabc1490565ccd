#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cloud/local_cloud.h"
#include "foundation/http_client.h"
#include "tests/benchmarks/bench_files.h"
#include "tests/common/delay_relay.h"
#include "tests/common/quiet_front_end.h"
#include "update/chunk_download.h"

// Downloads a 100 MB file from the local cloud through the chunk protocol and, in the same
// run, with one plain GET; reports the chunk download's throughput as a share of the plain
// GET's, and how far the peak memory of the process (the local cloud's server threads
// included) grew during the first chunk download, which runs before any plain GET. The same
// over a relay that adds a round trip and caps the link, as a wide-area link would, and the
// peak memory of chunk downloads of growing size over that link.
namespace {

constexpr qint64 kFileSize = 100 * 1024 * 1024;

struct Files {
    Files() : cloud(dir.filePath(QStringLiteral("cloud"))) {
        QDir().mkpath(dir.filePath(QStringLiteral("cloud/files")));
        QDir().mkpath(dir.filePath(QStringLiteral("cloud/www")));
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        const QString served = dir.filePath(QStringLiteral("cloud/files/big.bin"));
        portlex::bench::WriteBenchFile(served, kFileSize,
                                       dir.filePath(QStringLiteral("cloud/www/big.bin")));
        cloud.Start();
    }
    QTemporaryDir dir;
    portlex::cloud::LocalCloud cloud;
};

Files& SharedFiles() {
    static Files files;
    return files;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Rate(qint64 bytes, qint64 nanoseconds) {
    return double(bytes) / (double(nanoseconds) / 1e9) / (1024.0 * 1024.0);
}

// Listen queue overflows of the whole machine so far (TcpExt ListenOverflows).
qint64 ListenOverflows() {
    QFile file(QStringLiteral("/proc/net/netstat"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("TcpExt:") || !lines[i + 1].startsWith("TcpExt:")) continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("ListenOverflows");
        if (at >= 0 && at < values.size()) return values[at].toLongLong();
    }
    return -1;
}

void BM_ChunkDownloadBesidePlainGet(benchmark::State& state) {
    Files& files = SharedFiles();
    const QString server = files.cloud.BaseUrl();
    const QString temp = files.dir.filePath(QStringLiteral("tmp/big.bin"));
    const long before = PeakRssKb();
    const qint64 overflowsBefore = ListenOverflows();
    long growth = -1;
    qint64 chunkNs = 0, plainNs = 0;
    for (auto _ : state) {
        portlex::test::QuietFrontEnd front(kFileSize);
        QElapsedTimer timer;
        timer.start();
        try {
            portlex::DownloadFile(front, server, QStringLiteral("big.bin"), true, 0, kFileSize,
                                  temp);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        chunkNs += timer.nsecsElapsed();
        if (growth < 0) growth = PeakRssKb() - before;
        if (QFile(temp).size() != kFileSize) state.SkipWithError("short chunk download");

        state.PauseTiming();
        timer.restart();
        QFile out(files.dir.filePath(QStringLiteral("tmp/plain.bin")));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        portlex::TNewIDHttp http;
        http.Get(server + QStringLiteral("big.bin"), &out);
        plainNs += timer.nsecsElapsed();
        if (out.size() != kFileSize) state.SkipWithError("short plain download");
        state.ResumeTiming();
    }
    const qint64 bytes = state.iterations() * kFileSize;
    state.SetBytesProcessed(bytes);
    state.counters["chunk_MiB_per_s"] = Rate(bytes, chunkNs);
    state.counters["plain_get_MiB_per_s"] = Rate(bytes, plainNs);
    state.counters["share_of_plain_get"] = double(plainNs) / double(chunkNs);
    state.counters["peak_rss_growth_kb"] = double(growth);
    state.counters["listen_overflows_machine"] = double(ListenOverflows() - overflowsBefore);
}
BENCHMARK(BM_ChunkDownloadBesidePlainGet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

constexpr double kLinkBytesPerSecond = 50.0 * 1024 * 1024;

// The chunks in flight a user gets: the setting's default.
int DefaultChunksInFlight() { return QByteArray(portlex::kChunksInFlight.defaultValue).toInt(); }

// The process's resident memory, sampled every few milliseconds while it runs; the highest
// sample is the peak.
class RssSampler {
  public:
    RssSampler() : thread_([this] { Run(); }) {}
    ~RssSampler() {
        stop_ = true;
        thread_.join();
    }
    static long CurrentKb() {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.value(1).toLong() * (::sysconf(_SC_PAGESIZE) / 1024);
    }
    long PeakKb() const { return peak_; }

  private:
    void Run() {
        while (!stop_) {
            peak_ = std::max(peak_.load(), CurrentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

double Min(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The same two downloads over a wide-area link, as a user gets them (the default chunks in
// flight): a relay adds the round trip (ms) and caps the whole link, all connections
// together, at 50 MiB/s; one connection alone can fill it, so the plain GET runs at the
// link's full speed. Each repetition times both downloads; the "min" and "max" rows show the
// extremes of each figure over the repetitions (the worst share, the most overflows).
void BM_ChunkDownloadOverWideAreaLink(benchmark::State& state) {
    Files& files = SharedFiles();
    const portlex::test::DelayRelay relay(files.cloud.port(), int(state.range(0)),
                                          kLinkBytesPerSecond);
    const QString server = relay.BaseUrl();
    const QString temp = files.dir.filePath(QStringLiteral("tmp/big.bin"));
    const qint64 overflowsBefore = ListenOverflows();
    qint64 chunkNs = 0, plainNs = 0;
    for (auto _ : state) {
        portlex::test::QuietFrontEnd front(kFileSize);
        front.ChunksInFlight = DefaultChunksInFlight();
        QElapsedTimer timer;
        timer.start();
        try {
            portlex::DownloadFile(front, server, QStringLiteral("big.bin"), true, 0, kFileSize,
                                  temp);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        chunkNs += timer.nsecsElapsed();
        if (QFile(temp).size() != kFileSize) state.SkipWithError("short chunk download");

        state.PauseTiming();
        timer.restart();
        QFile out(files.dir.filePath(QStringLiteral("tmp/plain.bin")));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        portlex::TNewIDHttp http;
        http.Get(server + QStringLiteral("big.bin"), &out);
        plainNs += timer.nsecsElapsed();
        if (out.size() != kFileSize) state.SkipWithError("short plain download");
        state.ResumeTiming();
    }
    const qint64 bytes = state.iterations() * kFileSize;
    state.SetBytesProcessed(bytes);
    state.counters["chunk_MiB_per_s"] = Rate(bytes, chunkNs);
    state.counters["plain_get_MiB_per_s"] = Rate(bytes, plainNs);
    state.counters["share_of_plain_get"] = double(plainNs) / double(chunkNs);
    state.counters["cap"] = DefaultChunksInFlight();
    state.counters["listen_overflows_machine"] = double(ListenOverflows() - overflowsBefore);
}
BENCHMARK(BM_ChunkDownloadOverWideAreaLink)
    ->ArgName("round_trip_ms")
    ->Arg(0)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);

// Peak memory of chunk downloads of growing size over the 100 ms link: the process's peak
// resident memory above what it held before the download (the download, the relay and the
// local cloud together), sampled while it runs. It stays flat as the file grows: the window
// of chunks in flight bounds it.
void BM_ChunkDownloadPeakMemory(benchmark::State& state) {
    Files& files = SharedFiles();
    const portlex::test::DelayRelay relay(files.cloud.port(), 100, kLinkBytesPerSecond);
    // Whole chunks of the served file, so that the last one is as long as it expects.
    const qint64 size = state.range(0) * 1024 * 1024 / portlex::ChunkSize * portlex::ChunkSize;
    const QString temp = files.dir.filePath(QStringLiteral("tmp/part.bin"));
    long growth = 0;
    for (auto _ : state) {
        portlex::test::QuietFrontEnd front(size);
        front.ChunksInFlight = DefaultChunksInFlight();
        const long before = RssSampler::CurrentKb();
        const RssSampler sampler;
        try {
            portlex::DownloadFile(front, relay.BaseUrl(), QStringLiteral("big.bin"), true, 0, size,
                                  temp);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        growth = std::max(growth, sampler.PeakKb() - before);
        if (QFile(temp).size() != size) state.SkipWithError("short chunk download");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_growth_kb"] = double(growth);
}
BENCHMARK(BM_ChunkDownloadPeakMemory)
    ->ArgName("file_mib")
    ->Arg(25)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
