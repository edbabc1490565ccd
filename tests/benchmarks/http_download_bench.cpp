#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "cloud/local_cloud.h"
#include "foundation/http_client.h"
#include "tests/benchmarks/bench_files.h"

// Downloads a 100 MB body from the local cloud into a file, with curl and then with the
// client, in the same run; the client's run reports its throughput as a share of curl's
// (run the two together) and how far the peak memory grew while it ran.
namespace {

constexpr qint64 kBodySize = 100 * 1024 * 1024;

struct Download {
    Download() : cloud(dir.path()) {
        dir.setAutoRemove(true);
        QDir().mkpath(dir.filePath(QStringLiteral("www")));
        portlex::bench::WriteBenchFile(dir.filePath(QStringLiteral("www/big.bin")), kBodySize);
        cloud.Start();
        url = cloud.BaseUrl() + QStringLiteral("big.bin");
        target = dir.filePath(QStringLiteral("target.bin"));
    }
    QTemporaryDir dir;
    portlex::cloud::LocalCloud cloud;
    QString url;
    QString target;
};

Download& Fixture() {
    static Download download;
    return download;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// curl's rate of this run, for the client's share.
double curlRate = 0;

void BM_DownloadWithCurl(benchmark::State& state) {
    Download& d = Fixture();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        if (QProcess::execute(QStringLiteral("curl"),
                              {QStringLiteral("-s"), QStringLiteral("-o"), d.target, d.url}) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
    curlRate = double(state.iterations() * kBodySize) / (double(timer.nsecsElapsed()) / 1e9);
}
BENCHMARK(BM_DownloadWithCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DownloadWithClient(benchmark::State& state) {
    Download& d = Fixture();
    const long before = PeakRssKb();
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QFile out(d.target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        portlex::TNewIDHttp http;
        http.Get(d.url, &out);
        if (out.size() != kBodySize) state.SkipWithError("short download");
        nanoseconds += timer.nsecsElapsed();
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
    const double rate = double(state.iterations() * kBodySize) / (double(nanoseconds) / 1e9);
    state.counters["share_of_curl"] = curlRate > 0 ? rate / curlRate : 0;
    state.counters["peak_rss_growth_kb"] = double(PeakRssKb() - before);
}
BENCHMARK(BM_DownloadWithClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
