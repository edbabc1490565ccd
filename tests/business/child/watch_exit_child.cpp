// A program that ends while document-window watches still search their windows: ten
// registrations of files whose windows never show, half on a watch it never deletes, half on
// one a static holds. It returns from main once they have looked at the display; its exit then
// waits until the watch thread has looked at the display once more, after the program's other
// statics are gone.
// Its standard error (sanitizer reports included) goes to OUTPUT.
//   watch_exit_child OUTPUT FOLDER
#include <fcntl.h>
#include <unistd.h>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "business/watch/msg_thread.h"

namespace {

// The X display, telling when the watch threads have looked at it.
class CountedDisplay : public portlex::X11WindowSystem {
  public:
    std::vector<portlex::ScannedWindow> Scan() override {
        std::vector<portlex::ScannedWindow> windows = X11WindowSystem::Scan();
        {
            std::lock_guard lock(mutex_);
            ++looks_;
        }
        looked_.notify_all();
        return windows;
    }
    void WaitForNextLook() {
        std::unique_lock lock(mutex_);
        const int seen = looks_;
        looked_.wait_for(lock, std::chrono::seconds(20), [&] { return looks_ > seen; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable looked_;
    int looks_ = 0;
};

// Both used while the program exits: never deleted.
CountedDisplay* display = nullptr;
portlex::TMsgThread* neverDeleted = nullptr;

void WaitForALookWhileExiting() { display->WaitForNextLook(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int output = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0 || ::dup2(output, STDERR_FILENO) < 0) return 2;
    display = new CountedDisplay;
    // Runs after the statics made from here on are destroyed (the X connection among them).
    std::atexit(&WaitForALookWhileExiting);
    static portlex::TMsgThread heldByStatic(false, display);
    neverDeleted = new portlex::TMsgThread(false, display);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (int i = 0; i < 10; ++i) {
        portlex::TMsgThread& watch = i % 2 == 0 ? heldByStatic : *neverDeleted;
        watch.AddWatchFile(0, nullptr, QString(), 0, 900,
                           folder + QStringLiteral("/absent%1.txt").arg(i));
    }
    // The watches have looked at the display: the X connection is made.
    display->WaitForNextLook();
    return 0;
}
