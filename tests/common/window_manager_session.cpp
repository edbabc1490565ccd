#include "tests/common/window_manager_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "tests/common/xcb_client.h"

namespace portlex::test {
namespace {

// twm places windows without asking the user and uses the server's own fonts.
constexpr char kTwmConfiguration[] =
    "RandomPlacement\nNoGrabServer\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
    "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n";

// The command line that runs the window manager of that name; empty for an unknown name.
QStringList CommandLine(const QString& name, const QString& home) {
    if (name == QLatin1String("twm"))
        return {QStringLiteral("twm"), QStringLiteral("-f"), home + QStringLiteral("/twmrc")};
    if (name == QLatin1String("openbox"))
        return {QStringLiteral("openbox"), QStringLiteral("--sm-disable")};
    if (name == QLatin1String("icewm")) return {QStringLiteral("icewm")};
    if (name == QLatin1String("fluxbox")) return {QStringLiteral("fluxbox")};
    if (name == QLatin1String("metacity")) return {QStringLiteral("metacity")};
    if (name == QLatin1String("matchbox")) return {QStringLiteral("matchbox-window-manager")};
    // Without its settings service xfwm4 manages nothing.
    if (name == QLatin1String("xfwm4"))
        return {QStringLiteral("dbus-run-session"), QStringLiteral("xfwm4"),
                QStringLiteral("--compositor=off")};
    return {};
}

// The program that runs it; empty unless every program of its command line (the arguments
// before the first option) is installed.
QString ProgramOf(const QString& name) {
    const QStringList command = CommandLine(name, QString());
    if (command.isEmpty()) return {};
    for (const QString& argument : command) {
        if (argument.startsWith(QLatin1Char('-'))) break;
        if (QStandardPaths::findExecutable(argument).isEmpty()) return {};
    }
    return QStandardPaths::findExecutable(command.front());
}

}  // namespace

bool WindowManagerSession::Installed(const QString& name) { return !ProgramOf(name).isEmpty(); }

QStringList WindowManagerSession::UnderTest() {
    const QString named = qEnvironmentVariable("PORTLEX_TEST_WINDOW_MANAGERS");
    if (named.isEmpty())
        return {QStringLiteral("twm"), QStringLiteral("openbox"), QStringLiteral("icewm")};
    return named.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

WindowManagerSession::WindowManagerSession(const QString& name, const QString& folder) {
    const QString program = ProgramOf(name);
    if (program.isEmpty()) return;
    const QString home = folder + QStringLiteral("/") + name;
    if (!QDir().mkpath(home)) return;
    if (name == QLatin1String("twm")) {
        QFile twmrc(home + QStringLiteral("/twmrc"));
        if (!twmrc.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            twmrc.write(kTwmConfiguration) < 0)
            return;
    }

    std::vector<QByteArray> arguments;
    for (const QString& argument : CommandLine(name, home))
        arguments.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Whatever it reads or writes of its own goes to the folder, never to the user's home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(variable));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    std::vector<QByteArray> variables;
    for (const QString& variable : environment.toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Its warnings are no part of the test's output. It runs in a group of its own, so that
    // what it starts (a panel, a D-Bus session) ends with it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const QByteArray programBytes = QFile::encodeName(program);
    const int error = ::posix_spawn(&pid, programBytes.constData(), &actions, &attributes,
                                    argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return;
    group_ = pid;
    managing_ = WaitUntilManaging();
}

WindowManagerSession::~WindowManagerSession() {
    if (group_ <= 0) return;
    // On SIGTERM a window manager hands its clients back to the root window; one that does
    // not end on it (fluxbox) is killed.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, group_, 0));
    ::kill(-group_, SIGTERM);
    pollfd entry{ended, POLLIN, 0};
    if (ended < 0 || ::poll(&entry, 1, 5000) != 1) ::kill(-group_, SIGKILL);
    if (ended >= 0) ::close(ended);
    ::waitpid(group_, nullptr, 0);
    ::kill(-group_, SIGKILL);  // what it started and left behind
}

// Maps a probe window and waits until the window manager has taken it: put it into a frame or,
// where it keeps none, marked it with WM_STATE.
bool WindowManagerSession::WaitUntilManaging() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t wmState = InternAtom(connection, "WM_STATE");
    const xcb_window_t probe = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool managed = false;
    while (!managed && std::chrono::steady_clock::now() < deadline) {
        // A window mapped before the window manager selected the root's events stays
        // unmanaged: map again.
        xcb_unmap_window(connection, probe);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        pollfd entry{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (::poll(&entry, 1, 200) < 0) continue;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_REPARENT_NOTIFY) managed = true;
            if (type == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == wmState &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->state ==
                    XCB_PROPERTY_NEW_VALUE)
                managed = true;
            std::free(event);
        }
        if (::waitpid(group_, nullptr, WNOHANG) == group_) {
            group_ = 0;
            break;
        }
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    xcb_disconnect(connection);
    return managed;
}

}  // namespace portlex::test
