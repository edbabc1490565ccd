#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

#include "platform/process_list.h"

namespace portlex::platform {
namespace {

bool Contains(const std::vector<pid_t>& ids, pid_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(ProcessListTest, ListsThisProgramByItsFileName) {
    const auto processes = ListProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const ProcessInfo& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->programPath,
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(self->programName, QStringLiteral("test_platform"));
}

TEST(ProcessListTest, EndProcessRefusesIdsBelowOne) {
    EXPECT_FALSE(EndProcess(0));
    EXPECT_FALSE(EndProcess(-1));  // would signal every process
}

// The parent is read after the command name, which may itself hold ") (" and spaces.
TEST(ProcessListTest, ParentProcessIdOfAChildWithATrickyName) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, "x) (7 1 2", 0, 0, 0);
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    [[maybe_unused]] auto n = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    EXPECT_EQ(ParentProcessId(child), ::getpid());
    EXPECT_EQ(ParentProcessId(::getpid()), ::getppid());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(ParentProcessId(child), 0);  // gone
    EXPECT_EQ(ParentProcessId(0), 0);
}

// A child process that opens the file, maps it when asked to and closes the descriptor,
// then waits to be killed.
pid_t HoldInChild(const QString& path, bool mapOnly) {
    int ready[2];
    if (::pipe(ready) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (mapOnly && fd >= 0) {
            ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
            ::close(fd);
        }
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    [[maybe_unused]] auto n = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    return child;
}

TEST(ProcessListTest, FindsProcessesThatHoldAFileOpenOrMapped) {
    QTemporaryDir dir;
    const QString held = dir.filePath(QStringLiteral("held.bin"));
    const QString other = dir.filePath(QStringLiteral("other.bin"));
    for (const QString& path : {held, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    for (const bool mapOnly : {false, true}) {
        const pid_t child = HoldInChild(held, mapOnly);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(Contains(ProcessesUsingFile(held), child)) << "mapped only: " << mapOnly;
        EXPECT_FALSE(Contains(ProcessesUsingFile(other), child));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_FALSE(Contains(ProcessesUsingFile(held), child));
    }
    EXPECT_TRUE(ProcessesUsingFile(dir.filePath(QStringLiteral("missing"))).empty());
}

}  // namespace
}  // namespace portlex::platform
