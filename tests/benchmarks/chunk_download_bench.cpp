#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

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
// over a relay that adds a round trip and caps the link, as a wide-area link would.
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

void BM_ChunkDownloadBesidePlainGet(benchmark::State& state) {
    Files& files = SharedFiles();
    const QString server = files.cloud.BaseUrl();
    const QString temp = files.dir.filePath(QStringLiteral("tmp/big.bin"));
    const long before = PeakRssKb();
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
}
BENCHMARK(BM_ChunkDownloadBesidePlainGet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

constexpr double kLinkBytesPerSecond = 50.0 * 1024 * 1024;

// The same two downloads over a wide-area link: a relay adds the round trip (first argument,
// ms) and caps the link at 50 MiB/s; the second argument is the chunk requests in flight.
void BM_ChunkDownloadOverWideAreaLink(benchmark::State& state) {
    Files& files = SharedFiles();
    const portlex::test::DelayRelay relay(files.cloud.port(), int(state.range(0)),
                                          kLinkBytesPerSecond);
    const QString server = relay.BaseUrl();
    const QString temp = files.dir.filePath(QStringLiteral("tmp/big.bin"));
    qint64 chunkNs = 0, plainNs = 0;
    for (auto _ : state) {
        portlex::test::QuietFrontEnd front(kFileSize);
        front.ChunksInFlight = int(state.range(1));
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
}
BENCHMARK(BM_ChunkDownloadOverWideAreaLink)
    ->ArgNames({"round_trip_ms", "in_flight"})
    ->ArgsProduct({{0, 20, 50}, {1, 4, 8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
