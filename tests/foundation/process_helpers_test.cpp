/*
 * Spawns a renamed copy of sleep and checks that lookup by program name, the running check and the
 * kill all find it, and that none of them match an empty name or id 0.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/process_helpers.h"
#include "platform/spawn.h"

namespace portlex {
namespace {

TEST(ProcessHelpersTest, FindsAndEndsASpawnedChildByItsProgramName) {
    // A name longer than the 15 characters the kernel keeps as the command name.
    QTemporaryDir dir;
    // The pid makes the name unique to this run; the check below proves no such process exists
    // before the spawn.
    const QString name = QStringLiteral("portlex-sleeper-%1").arg(::getpid());
    const QString program = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
    ASSERT_EQ(FindProcessIdByExeName(name), 0);

    const pid_t child = platform::SpawnProgram(program, {QStringLiteral("300")});
    ASSERT_GT(child, 0);
    // Lookup ignores case, and the 15-character prefix does not match, so the full name is
    // compared, not the kernel's cut command name.
    EXPECT_EQ(FindProcessIdByExeName(name.toUpper()), child);
    EXPECT_TRUE(IsProcessRunning(name));
    EXPECT_FALSE(IsProcessRunning(name.left(15)));

    EXPECT_TRUE(KillProcessById(child));
    ASSERT_TRUE(platform::WaitForProcessEnd(child, 20000));
    EXPECT_EQ(FindProcessIdByExeName(name), 0);
    EXPECT_FALSE(IsProcessRunning(name));
}

TEST(ProcessHelpersTest, EmptyNamesAndIdZero) {
    EXPECT_EQ(FindProcessIdByExeName(QString()), 0);
    EXPECT_FALSE(IsProcessRunning(QString()));
    EXPECT_FALSE(KillProcessById(0));
}

}  // namespace
}  // namespace portlex
