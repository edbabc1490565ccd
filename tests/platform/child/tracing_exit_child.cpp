// A program whose threads trace and read settings while it exits, as a thread the program never
// stops does. Its exit waits until the threads have gone on a while after the program's other
// statics (the settings among them) are gone.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/settings.h"
#include "platform/trace.h"

namespace {

std::atomic<long> rounds{0};

void WaitForMoreRoundsWhileExiting() {
    const long seen = rounds.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rounds.load() < seen + 10000 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

}  // namespace

int main() {
    // Runs after the statics made from here on are destroyed.
    std::atexit(&WaitForMoreRoundsWhileExiting);
    using namespace portlex::platform;
    for (int i = 0; i < 4; ++i) {
        std::thread([] {
            for (;;) {
                Trace(TraceArea::Other, QStringLiteral("a line of a thread"));
                SettingText(kIpcNamePrefix);
                rounds.fetch_add(1);
            }
        }).detach();
    }
    while (rounds.load() < 1000) std::this_thread::yield();
    return 0;
}
