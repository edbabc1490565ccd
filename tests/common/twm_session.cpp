#include "tests/common/twm_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>

namespace portlex::test {
namespace {

QString TwmProgram() { return QStandardPaths::findExecutable(QStringLiteral("twm")); }

// Windows are placed without asking the user; the fonts are the server's own.
constexpr char kConfiguration[] =
    "RandomPlacement\nNoGrabServer\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
    "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n";

}  // namespace

bool TwmSession::installed() { return !TwmProgram().isEmpty(); }

TwmSession::TwmSession(const QString& folder) {
    const QString program = TwmProgram();
    if (program.isEmpty()) return;
    const QString rcPath = folder + QStringLiteral("/twmrc");
    QFile rc(rcPath);
    if (!rc.open(QIODevice::WriteOnly | QIODevice::Truncate) || rc.write(kConfiguration) < 0)
        return;
    rc.close();
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray rcBytes = QFile::encodeName(rcPath);
    // Its warnings about missing fonts are no part of the test's output. It ends with the X
    // server, which ends with the test program.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>("twm"), const_cast<char*>("-f"),
                          const_cast<char*>(rcBytes.constData()), nullptr};
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, programBytes.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return;
    pid_ = pid;
    managing_ = WaitUntilManaging();
}

TwmSession::~TwmSession() {
    if (pid_ <= 0) return;
    // On SIGTERM twm hands its clients back to the root window.
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

// Maps a probe window and waits until twm has put it into a frame.
bool TwmSession::WaitUntilManaging() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t probe = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool reparented = false;
    while (!reparented && std::chrono::steady_clock::now() < deadline) {
        // A window mapped before twm selected the root's events stays unmanaged: map again.
        xcb_unmap_window(connection, probe);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        pollfd entry{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (::poll(&entry, 1, 200) < 0) continue;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY) reparented = true;
            std::free(event);
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;
            break;
        }
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    xcb_disconnect(connection);
    return reparented;
}

}  // namespace portlex::test
