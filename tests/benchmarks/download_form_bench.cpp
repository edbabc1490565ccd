#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "cloud/local_cloud.h"
#include "shell/package_update/shell_main_form.h"
#include "tests/common/quiet_front_end.h"
#include "update/chunk_download.h"
#include "update/upgrade_log.h"

// A 100 MB package through the main program's download form (progress, rate and labels
// shown on its widgets, then checked and copied into place) and, in the same run, the
// chunked download alone with a front end that shows nothing. Reports both throughputs and
// the form's time over the bare download's: up to the last chunk on the bar, up to the end
// of the size and CRC check, and for the whole run with the copy into place.
namespace {

constexpr qint64 kFileSize = 100 * 1024 * 1024;

QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "portlex_benchmarks";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the window system goes with the process, after the local cloud.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Package {
    Package() : cloud(dir.filePath(QStringLiteral("cloud"))) {
        QDir().mkpath(dir.filePath(QStringLiteral("cloud/files")));
        QDir().mkpath(dir.filePath(QStringLiteral("bare")));
        QFile body(dir.filePath(QStringLiteral("cloud/files/big.bin")));
        body.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        uLong sum = crc32(0, nullptr, 0);
        for (qint64 written = 0; written < kFileSize; written += block.size()) {
            for (qsizetype i = 0; i < block.size(); ++i) block[i] = char((i + written / 4096) * 31);
            sum = crc32(sum, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size()));
            body.write(block);
        }
        crc = qint32(sum);
        cloud.Start();
    }
    QTemporaryDir dir;
    portlex::cloud::LocalCloud cloud;
    qint32 crc = 0;
};

// The main form, noting when the last chunk reached its bar and when its install began
// (the bar then counts entries: the download and its size and CRC check are over).
class TimedForm : public portlex::TShellMainForm {
  public:
    using TShellMainForm::TShellMainForm;
    QElapsedTimer* timer = nullptr;
    qint64 downloadedNs = -1;
    qint64 checkedNs = -1;
    void SetProgressPosition(qint64 position) override {
        if (downloadedNs < 0 && position == kFileSize) downloadedNs = timer->nsecsElapsed();
        TShellMainForm::SetProgressPosition(position);
    }
    void SetProgressMaximum(qint64 maximum) override {
        if (checkedNs < 0 && maximum == 1) checkedNs = timer->nsecsElapsed();
        TShellMainForm::SetProgressMaximum(maximum);
    }
};

double Rate(qint64 bytes, qint64 nanoseconds) {
    return double(bytes) / (double(nanoseconds) / 1e9) / (1024.0 * 1024.0);
}

void BM_DownloadFormBesideChunkDownload(benchmark::State& state) {
    App();
    static Package package;
    const QString server = package.cloud.BaseUrl();
    qint64 bareNs = 0, formNs = 0, formDownloadNs = 0, formCheckedNs = 0;
    const QString packageFolder = package.dir.filePath(QStringLiteral("group/Tavrel/ACME/"));
    const QString bare = package.dir.filePath(QStringLiteral("bare/big.bin"));
    const auto runBare = [&] {
        QFile::remove(bare);
        QFile::remove(bare + QStringLiteral(".orz"));
        portlex::test::QuietFrontEnd front(kFileSize);
        QElapsedTimer timer;
        timer.start();
        portlex::DownloadFile(front, server, QStringLiteral("big.bin"), true, package.crc,
                              kFileSize, bare);
        bareNs += timer.nsecsElapsed();
    };
    const auto runForm = [&] {
        QDir(package.dir.filePath(QStringLiteral("group"))).removeRecursively();
        QDir().mkpath(packageFolder);
        portlex::PackageUpdateState update;
        update.PackageFolder = packageFolder;
        update.MakerFolder = package.dir.filePath(QStringLiteral("group/Tavrel/"));
        update.SystemFolder = package.dir.filePath(QStringLiteral("group/system/"));
        update.PackageServerUrl = server;
        portlex::TUpgradeFile record;
        record.DocName = QStringLiteral("big.bin");
        record.FileSize = kFileSize;
        record.Crc = package.crc;
        update.PackageFileList << record;
        TimedForm form(update);
        QElapsedTimer timer;
        form.timer = &timer;
        timer.start();
        const bool ok = form.exec() == QDialog::Accepted;
        formNs += timer.nsecsElapsed();
        formDownloadNs += form.downloadedNs;
        formCheckedNs += form.checkedNs;
        if (!ok || QFile(packageFolder + QStringLiteral("big.bin")).size() != kFileSize)
            throw std::runtime_error(update.UpgradeErrorText.toStdString());
    };
    bool formFirst = false;
    for (auto _ : state) {
        // Each goes first every other time, so that neither always meets the other's
        // write-back.
        try {
            if (formFirst) runForm();
            runBare();
            if (!formFirst) runForm();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        formFirst = !formFirst;
    }
    const qint64 bytes = state.iterations() * kFileSize;
    state.SetBytesProcessed(bytes);
    state.counters["bare_chunk_MiB_per_s"] = Rate(bytes, bareNs);
    state.counters["form_MiB_per_s"] = Rate(bytes, formNs);
    state.counters["form_over_bare"] = double(formNs) / double(bareNs);
    state.counters["form_download_over_bare"] = double(formDownloadNs) / double(bareNs);
    state.counters["form_checked_over_bare"] = double(formCheckedNs) / double(bareNs);
}
BENCHMARK(BM_DownloadFormBesideChunkDownload)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

}  // namespace
