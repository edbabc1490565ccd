/*
 * Tests the helpers that read the system's process table. ListProcesses finds this test program
 * with its canonical path and file name. EndProcess refuses ids below one. ParentProcessId reads
 * the parent even when the command name holds parentheses and spaces. ProcessesUsingFile finds a
 * child that holds a file open or only mapped. Each child comes from PausedChild, which runs the
 * given setup in the child and keeps it alive until End.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

#include "platform/process_list.h"
#include "tests/common/paused_child.h"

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
    // Both sides go through canonical paths with links resolved, so a link in the program's own
    // path does not break the comparison.
    EXPECT_EQ(self->programPath,
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(self->programName, QStringLiteral("test_platform"));
}

TEST(ProcessListTest, EndProcessRefusesIdsBelowOne) {
    // For kill(), id 0 would signal the caller's whole process group, so it is refused as well.
    EXPECT_FALSE(EndProcess(0));
    EXPECT_FALSE(EndProcess(-1));  // would signal every process
}

// The parent is read after the command name, which may itself hold ") (" and spaces.
TEST(ProcessListTest, ParentProcessIdOfAChildWithATrickyName) {
    // With ") (" and numbers in the name, a reader that splits the stat line at the first ")" or
    // by spaces would take the wrong fields.
    test::PausedChild child([] { ::prctl(PR_SET_NAME, "x) (7 1 2", 0, 0, 0); });
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(ParentProcessId(child.pid()), ::getpid());
    EXPECT_EQ(ParentProcessId(::getpid()), ::getppid());
    const pid_t gone = child.pid();
    child.End();
    // An ended process and id 0 both answer 0.
    EXPECT_EQ(ParentProcessId(gone), 0);
    EXPECT_EQ(ParentProcessId(0), 0);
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
        // The child opens the file, or maps it and closes the descriptor.
        test::PausedChild child([&] {
            const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
            // In the mapOnly case the descriptor is closed after mmap, so only the mapping keeps
            // the file in use. The finder must therefore look at mappings as well as open
            // descriptors.
            if (mapOnly && fd >= 0) {
                ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
                ::close(fd);
            }
        });
        const pid_t pid = child.pid();
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(Contains(ProcessesUsingFile(held), pid)) << "mapped only: " << mapOnly;
        // The child never touches other.bin, which catches a finder that matches every file.
        EXPECT_FALSE(Contains(ProcessesUsingFile(other), pid));
        child.End();
        // After End the child is gone and is no longer listed.
        EXPECT_FALSE(Contains(ProcessesUsingFile(held), pid));
    }
    // A path that does not exist gives an empty list.
    EXPECT_TRUE(ProcessesUsingFile(dir.filePath(QStringLiteral("missing"))).empty());
}

}  // namespace
}  // namespace portlex::platform
