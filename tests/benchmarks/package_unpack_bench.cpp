// Unpacks a package of many small files over an installed one (every file differs), with the
// machine's processes and with 2,000 extra sleeping ones: the look at which files the
// processes hold is made once per install, so the second takes about as long as the first.
// Two packages of the same names alternate, so each iteration replaces every file; both are
// written, and the processes started, before the clock runs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "update/package_unzip.h"

extern char** environ;

namespace {

// Writes a package of `files` entries "dN/fM.txt" whose contents carry `version`.
bool WritePackage(const QString& path, int files, char version) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) return false;
    for (int n = 0; n < files; ++n) {
        const QByteArray content = QByteArray(2000, version) + QByteArray::number(n);
        void* copy = ::malloc(size_t(content.size()));
        ::memcpy(copy, content.constData(), size_t(content.size()));
        zip_source_t* source = zip_source_buffer(zip, copy, zip_uint64_t(content.size()), 1);
        const QByteArray name =
            "d" + QByteArray::number(n % 20) + "/f" + QByteArray::number(n) + ".txt";
        if (source == nullptr || zip_file_add(zip, name.constData(), source, 0) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    return zip_close(zip) == 0;
}

// Sleeping processes, ended when it goes.
struct Sleepers {
    std::vector<pid_t> pids;
    explicit Sleepers(int count) {
        char program[] = "/bin/sleep";
        char duration[] = "3600";
        char* arguments[] = {program, duration, nullptr};
        for (int n = 0; n < count; ++n) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0) break;
            pids.push_back(pid);
        }
    }
    ~Sleepers() {
        for (const pid_t pid : pids) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    }
};

void BM_PackageUnpackOverInstalled(benchmark::State& state) {
    const int files = int(state.range(0));
    const int extraProcesses = int(state.range(1));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("app/"));
    QDir().mkpath(folder);
    const QString packages[] = {dir.filePath(QStringLiteral("a.zip")),
                                dir.filePath(QStringLiteral("b.zip"))};
    if (!WritePackage(packages[0], files, 'a') || !WritePackage(packages[1], files, 'b')) {
        state.SkipWithError("packages not written");
        return;
    }
    portlex::InstallTarget target;
    QString errors;
    target.packageFolder = folder;
    target.errorText = &errors;
    bool inUse = false;
    target.onFilesInUse = [&inUse](const QStringList&) { inUse = true; };
    // Installed before the clock.
    portlex::MyUnZipFile(target, packages[1], folder);
    const Sleepers sleepers(extraProcesses);
    if (int(sleepers.pids.size()) != extraProcesses) {
        state.SkipWithError("processes not started");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        if (!portlex::MyUnZipFile(target, packages[turn], folder) || inUse || !errors.isEmpty()) {
            state.SkipWithError("unpack failed");
            return;
        }
        turn = 1 - turn;
    }
    state.counters["files"] = files;
    state.counters["extra_processes"] = extraProcesses;
}
BENCHMARK(BM_PackageUnpackOverInstalled)
    ->ArgsProduct({{250, 1000}, {0, 2000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
