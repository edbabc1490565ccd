/*
 * Checks the test helper that runs a command on a file system that refuses chosen calls below one
 * root folder. It can refuse locks, mode changes and links, freeze times, and set the mode of
 * files it creates. Each row runs its command once on a file under the root and once on a file in
 * a separate folder, and expects refusal or lost effect only under the root. Look wraps stat so a
 * missing file shows as ok false instead of failing the test.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "tests/common/refusing_file_system.h"
#include "tests/common/test_files.h"

namespace portlex::test {
namespace {

// ok is false when stat failed; st is then left zeroed and means nothing.
struct StatOf {
    bool ok = false;
    struct stat st {};
};

StatOf Look(const QString& path) {
    StatOf result;
    result.ok = ::stat(QFile::encodeName(path).constData(), &result.st) == 0;
    return result;
}

// Each refusal hits the calls on paths under the root and leaves the others alone: the
// tests that run children on the stand-in rely on both.
TEST(RefusingFileSystemTest, RefusesOnlyUnderItsRoot) {
    struct Row {
        const char* name;
        FileSystemRefusals refusals;
        QStringList command;  // the file's path follows
        bool refused;         // the command fails under the root (else it answers success)
    };
    // Each row gives an errno for one kind of refusal. With frozenTimes, time changes answer
    // success but take no effect, so touch succeeds in both places and only the stat tells them
    // apart.
    const Row rows[] = {
        {"flock", {.locks = ENOLCK}, {"flock", "-n"}, true},
        {"flock unsupported", {.locks = EOPNOTSUPP}, {"flock", "-n"}, true},
        {"chmod", {.modes = ENOSYS}, {"chmod", "600"}, true},
        {"frozen times", {.frozenTimes = true}, {"touch", "-d", "@0"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root, outside;
        ASSERT_TRUE(root.isValid() && outside.isValid());
        for (const QString& folder : {root.path(), outside.path()}) {
            const QString file = folder + QStringLiteral("/file");
            WriteAll(file, "text");
            // Setting the mode to 0644 first lets the chmod row tell a refused change (still 0644)
            // from one that took effect (0600).
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
            QStringList arguments = row.command.mid(1);
            arguments << file;
            // flock -n file true takes the lock without waiting and runs true, so it fails only
            // when the lock is refused.
            if (row.command.first() == QLatin1String("flock")) arguments << QStringLiteral("true");
            const ChildRun run =
                RunOnRefusingFileSystem(row.refusals, root.path(), row.command.first(), arguments);
            const bool underRoot = folder == root.path();
            ASSERT_TRUE(run.ended);
            // Expects a nonzero exit exactly when the file is under the root and the row refuses.
            // For example, flock with ENOLCK in the outside folder exits 0.
            EXPECT_EQ(run.exitCode != 0, underRoot && row.refused) << run.errors.toStdString();
            const StatOf after = Look(file);
            ASSERT_TRUE(after.ok);
            if (row.command.first() == QLatin1String("chmod")) {
                EXPECT_EQ(after.st.st_mode & 07777, underRoot ? 0644u : 0600u);
            }
            if (row.refusals.frozenTimes) {
                // touch -d @0 sets the modification time to 0. Under the root the time stays
                // frozen at the time of writing, so it is nonzero there.
                EXPECT_EQ(after.st.st_mtime == 0, !underRoot);
            }
        }
    }
}

TEST(RefusingFileSystemTest, RefusesLinksUnderItsRoot) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    WriteAll(root.path() + QStringLiteral("/file"), "text");
    const ChildRun run = RunOnRefusingFileSystem(
        {.links = EPERM}, root.path(), QStringLiteral("ln"),
        {root.path() + QStringLiteral("/file"), root.path() + QStringLiteral("/link")});
    ASSERT_TRUE(run.ended);
    EXPECT_NE(run.exitCode, 0);
    // The link must not exist, showing the refusal left nothing behind.
    EXPECT_FALSE(Look(root.path() + QStringLiteral("/link")).ok);
}

TEST(RefusingFileSystemTest, CreatesFilesWithTheMountsMode) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.path() + QStringLiteral("/new");
    // With 0700 as the mount's mode for new files, the group and other bits come out zero whatever
    // touch asks for.
    const ChildRun run = RunOnRefusingFileSystem({.createdMode = 0700}, root.path(),
                                                 QStringLiteral("touch"), {file});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    const StatOf created = Look(file);
    ASSERT_TRUE(created.ok);
    EXPECT_EQ(created.st.st_mode & 0077, 0u);  // touch asks for 0666
}

}  // namespace
}  // namespace portlex::test
