/*
 * A CrowdedDisplay object, made on first use and kept, owns the temporary directory, the spawned
 * window crowd and an optional twm session. Each benchmark first switches twm on or off to match
 * its argument, then builds a TMsgThread that holds the registrations. BM_WatchTry calls the
 * search itself on a thread that is never started. BM_WatchGuiCall starts the thread and times
 * single GUI-side calls, with 60 ms pauses between them and manual timing.
 */
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "business/watch/msg_thread.h"
#include "platform/process_list.h"
#include "platform/spawn.h"
#include "tests/common/window_manager_session.h"
#include "tests/common/xvfb_server.h"

// The document-window watch on a busy desktop: 500 top-level windows of another program on a
// private X server, without a window manager (argument 0) and under twm (1), and 20
// registrations whose windows never show. Measured: one try of the registrations' search,
// and each call the GUI thread makes (AddWatchFile, TakeWatchInfo, ActivateWatchedFile) while
// the watch thread runs its tries; for those the longest call is reported too (max_ms).
namespace {

using portlex::TMsgThread;

constexpr int kWindows = 500;
constexpr int kRegistrations = 20;

class CrowdedDisplay {
  public:
    // Every benchmark in the run shares this one object, so the crowd is spawned only once. If the
    // constructor throws, the exception leaves this first call.
    static CrowdedDisplay& Get() {
        static CrowdedDisplay display;
        return display;
    }

    // Starts or ends twm on the display.
    void UseWindowManager(bool wanted) {
        // Does nothing when the session already matches, so benchmarks with the same argument in a
        // row keep one twm.
        if (wanted == (twm_ != nullptr)) return;
        // Any running session is ended before a new one is made, so at most one twm exists at a
        // time.
        twm_.reset();
        if (wanted) {
            twm_ = std::make_unique<portlex::test::WindowManagerSession>(QStringLiteral("twm"),
                                                                         dir_.path());
            if (!twm_->ok()) throw std::runtime_error("twm did not start");
        }
    }
    // Returns the path of an empty file numbered `number` in the temporary directory. The file is
    // created on the first request, and later calls with the same number reuse it.
    QString File(int number) {
        const QString path = dir_.filePath(QStringLiteral("absent-%1.txt").arg(number));
        if (!QFile::exists(path)) {
            QFile file(path);
            // Opening for writing creates the empty file. The QFile closes it when it leaves
            // scope.
            file.open(QIODevice::WriteOnly);
        }
        return path;
    }

  private:
    // Start-up order matters. The FIFO exists before the crowd program gets its path, and the
    // blocking one-line read waits until the program writes "ready\n". The benchmarks therefore
    // begin only after that signal.
    CrowdedDisplay() {
        // xvfb_ is already set from SharedXvfb when the body runs, because member initialisers
        // come first.
        if (xvfb_ == nullptr) throw std::runtime_error("Xvfb is not installed");
        const QString ready = dir_.filePath(QStringLiteral("ready"));
        ::mkfifo(QFile::encodeName(ready).constData(), 0600);
        crowd_ = portlex::platform::SpawnProgram(QStringLiteral(WINDOW_CROWD),
                                                 {QString::number(kWindows), ready});
        QFile pipe(ready);
        // The test of crowd_ comes first, so a failed spawn never reaches open(). Opening a FIFO
        // for reading blocks until a writer opens it. Any line other than exactly "ready\n" counts
        // as a failed start, including the empty read at end of file.
        if (crowd_ == 0 || !pipe.open(QIODevice::ReadOnly) || pipe.readLine() != "ready\n")
            throw std::runtime_error("the window crowd did not start");
    }
    // Ends twm before the crowd, the reverse of start-up.
    ~CrowdedDisplay() {
        twm_.reset();
        portlex::platform::EndProcess(crowd_);
    }

    const portlex::test::XvfbServer* xvfb_ = portlex::test::SharedXvfb();
    QTemporaryDir dir_;
    // 0 means no process was spawned. The constructor treats it as a failed start.
    pid_t crowd_ = 0;
    std::unique_ptr<portlex::test::WindowManagerSession> twm_;
};

// Makes a thread with kRegistrations registrations on files 0 to 19, and starts it only when
// `running` is set. BM_WatchTry leaves it stopped so that its own loop drives each search.
std::unique_ptr<TMsgThread> Registered(bool running) {
    auto thread = std::make_unique<TMsgThread>(true);
    for (int i = 0; i < kRegistrations; ++i)
        thread->AddWatchFile(0, nullptr, QString(), 0, 900, CrowdedDisplay::Get().File(i));
    if (running) thread->Start();
    return thread;
}

void BM_WatchTry(benchmark::State& state) {
    CrowdedDisplay::Get().UseWindowManager(state.range(0) != 0);
    std::unique_ptr<TMsgThread> thread = Registered(false);
    for (auto _ : state) {
        // When a try returns false, the thread is rebuilt with timing paused. Later iterations
        // then again start from a full set of kRegistrations registrations.
        if (!thread->SearchRegistrations()) {
            state.PauseTiming();
            thread = Registered(false);
            state.ResumeTiming();
        }
    }
}
// Argument 0 runs without a window manager and 1 runs under twm. UseRealTime reports wall-clock
// time instead of this thread's CPU time.
BENCHMARK(BM_WatchTry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class GuiCall { AddWatchFile, TakeWatchInfo, ActivateWatchedFile };

// Calls spread over more than a try's interval, so that some meet a running try.
template <GuiCall call>
void BM_WatchGuiCall(benchmark::State& state) {
    CrowdedDisplay::Get().UseWindowManager(state.range(0) != 0);
    std::unique_ptr<TMsgThread> thread = Registered(true);
    const QString watched = CrowdedDisplay::Get().File(0);
    // Starts past the files Registered used, so each AddWatchFile call names a new file: 20, 21
    // and so on.
    int added = kRegistrations;
    double longest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // `call` is a template argument, so each instantiation only ever takes one branch.
        switch (call) {
            case GuiCall::AddWatchFile:
                thread->AddWatchFile(0, nullptr, QString(), 0, 900,
                                     CrowdedDisplay::Get().File(added++));
                break;
            case GuiCall::TakeWatchInfo:
                benchmark::DoNotOptimize(thread->TakeWatchInfo(12345));
                break;
            case GuiCall::ActivateWatchedFile:
                benchmark::DoNotOptimize(thread->ActivateWatchedFile(watched));
                break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Only this value counts under UseManualTime. The sleep below stays outside the measured
        // span.
        state.SetIterationTime(took.count());
        longest = std::max(longest, took.count());
        // The pause spreads the 10 calls over roughly 600 ms, which is more than one try's
        // interval, so some calls meet a running try.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Converts seconds to milliseconds. The counter holds the single slowest call of the run.
    state.counters["max_ms"] = longest * 1000;
}
// Each GUI call runs ten iterations for both window-manager arguments, timed by hand in
// microseconds.
BENCHMARK(BM_WatchGuiCall<GuiCall::AddWatchFile>)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(10);
BENCHMARK(BM_WatchGuiCall<GuiCall::TakeWatchInfo>)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(10);
BENCHMARK(BM_WatchGuiCall<GuiCall::ActivateWatchedFile>)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(10);

}  // namespace
