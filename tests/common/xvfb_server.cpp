#include "tests/common/xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>

#include <vector>

namespace portlex::test {

XvfbServer::XvfbServer(const QStringList& options) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    std::vector<QByteArray> extra;
    for (const QString& option : options) extra.push_back(option.toLocal8Bit());
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The server ends with the test program, also when that one aborts or is killed.
        // The signal follows the forking thread: the shared server is started on the main one.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
        // The server must not hold the test's output open after the test ends.
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        const QByteArray program = QFile::encodeName(xvfb);
        const QByteArray fd = QByteArray::number(fds[1]);
        std::vector<const char*> arguments = {"Xvfb", "-displayfd",  fd.constData(), "-screen",
                                              "0",    "1024x768x24", "-nolisten",    "tcp"};
        for (const QByteArray& option : extra) arguments.push_back(option.constData());
        arguments.push_back(nullptr);
        ::execv(program.constData(), const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return;
    }
    // Xvfb writes its display number once it accepts connections.
    QByteArray number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.isEmpty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(pid_), SIGTERM);
        ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
}

const XvfbServer* SharedXvfb() {
    static XvfbServer server;  // stopped when the program ends
    static const bool named = server.ok() && qputenv("DISPLAY", server.display().toUtf8());
    return named ? &server : nullptr;
}

}  // namespace portlex::test
