#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "business/biz_object.h"
#include "cloud/local_cloud.h"
#include "foundation/answer_framing.h"
#include "foundation/data_transfer_form.h"
#include "foundation/http_client.h"
#include "foundation/sys_vars.h"
#include "tests/benchmarks/bench_files.h"

// Downloads a 100 MB vault file from the local cloud's file service in packages of the
// default size (TransPackageBytes, and larger ones) through a business object and, in the same run,
// with one plain GET; reports the package download's throughput as a share of the plain GET's.
// Two more roads fetch the same packages with a bare HTTP client: one fresh connection per package
// (as the package download does), and all on one kept connection. The gap between the two is
// what a fresh connection per package costs; the gap between the package download and the first
// is what the transfer component and the business object add.
namespace {

constexpr qint64 kFileSize = 100 * 1024 * 1024;

struct Files {
    Files() : cloud(dir.filePath(QStringLiteral("cloud"))) {
        QDir().mkpath(dir.filePath(QStringLiteral("cloud/fileman")));
        QDir().mkpath(dir.filePath(QStringLiteral("cloud/www")));
        const QString served = dir.filePath(QStringLiteral("cloud/fileman/big.bin"));
        portlex::bench::WriteBenchFile(served, kFileSize,
                                       dir.filePath(QStringLiteral("cloud/www/big.bin")));
        cloud.Start();
    }
    QTemporaryDir dir;
    portlex::cloud::LocalCloud cloud;
};

// The package requests of a download with a bare client, each answer unframed and written;
// `fresh`: a new client and connection for each package, otherwise all on one connection.
qint64 BareClientNs(const QString& path, qint64 packageBytes, bool fresh) {
    portlex::TBizObject object;
    auto http = std::make_unique<portlex::TNewIDHttp>();
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QElapsedTimer timer;
    timer.start();
    for (qint64 position = 0; position < kFileSize; position += packageBytes) {
        QString url;
        object.BuildUrl(u'D', QStringLiteral("big.bin"), position, 0, 0, url);
        QByteArray answer;
        QBuffer sink(&answer);
        sink.open(QIODevice::WriteOnly);
        if (fresh) http = std::make_unique<portlex::TNewIDHttp>();
        http->Get(url, &sink);
        bool compressed = false;
        QString error;
        portlex::ExtractFramedAnswer(false, answer, compressed, error);
        if (!error.isEmpty() || answer.isEmpty() || answer.at(0) != 0) return -1;
        out.write(answer.constData() + 1, answer.size() - 1);
        out.flush();
    }
    const qint64 ns = timer.nsecsElapsed();
    return out.size() == kFileSize ? ns : -1;
}

double Rate(qint64 bytes, qint64 nanoseconds) {
    return double(bytes) / (double(nanoseconds) / 1e9) / (1024.0 * 1024.0);
}

void BM_PackageDownloadBesidePlainGet(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "portlex_benchmarks";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static Files files;
    portlex::ServerUrl = files.cloud.BaseUrl();
    portlex::TransPackageBytes = int(state.range(0));
    const QString local = files.dir.filePath(QStringLiteral("package.bin"));
    qint64 packageNs = 0, plainNs = 0, keptNs = 0, freshNs = 0;
    for (auto _ : state) {
        portlex::TDataTransferForm form(nullptr);
        portlex::TBizObject object;
        object.TransferForm = &form;
        QElapsedTimer timer;
        timer.start();
        try {
            object.DownloadFile(QString(), QStringLiteral("big.bin"), local, QString(), kFileSize,
                                0, false, 2, false);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        packageNs += timer.nsecsElapsed();
        if (QFile(local).size() != kFileSize) state.SkipWithError("short package download");

        state.PauseTiming();
        timer.restart();
        QFile out(files.dir.filePath(QStringLiteral("plain.bin")));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        portlex::TNewIDHttp http;
        http.Get(files.cloud.BaseUrl() + QStringLiteral("big.bin"), &out);
        plainNs += timer.nsecsElapsed();
        if (out.size() != kFileSize) state.SkipWithError("short plain download");
        const QString barePath = files.dir.filePath(QStringLiteral("bare.bin"));
        const qint64 kept = BareClientNs(barePath, state.range(0), false);
        const qint64 fresh = BareClientNs(barePath, state.range(0), true);
        if (kept < 0 || fresh < 0) state.SkipWithError("bare-client download failed");
        keptNs += kept;
        freshNs += fresh;
        state.ResumeTiming();
    }
    const qint64 bytes = state.iterations() * kFileSize;
    state.SetBytesProcessed(bytes);
    state.counters["package_MiB_per_s"] = Rate(bytes, packageNs);
    state.counters["plain_get_MiB_per_s"] = Rate(bytes, plainNs);
    state.counters["share_of_plain_get"] = double(plainNs) / double(packageNs);
    state.counters["kept_conn_MiB_per_s"] = Rate(bytes, keptNs);
    state.counters["kept_conn_share_of_plain_get"] = double(plainNs) / double(keptNs);
    const double packages =
        double(state.iterations()) * double((kFileSize + state.range(0) - 1) / state.range(0));
    state.counters["bare_fresh_conn_MiB_per_s"] = Rate(bytes, freshNs);
    state.counters["fresh_conn_us_per_package"] = double(freshNs - keptNs) / packages / 1e3;
    state.counters["component_us_per_package"] = double(packageNs - freshNs) / packages / 1e3;
}
// The default package size first; larger ones show what a package costs.
BENCHMARK(BM_PackageDownloadBesidePlainGet)
    ->Arg(102400)
    ->Arg(307200)
    ->Arg(1048576)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
