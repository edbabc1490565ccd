/*
 * Tests ReplaceFileContent and FileReplacement, which write new content in place of a file in a
 * folder, and WriteAll, which writes a whole buffer to a descriptor. The fixture gives each test a
 * fresh temporary folder. Names lists everything in it, so tests can check that no temporary file
 * remains after success, failure or an abandoned replacement. The WriteAll tests use pipes to
 * force partial writes and errors.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <thread>

#include "platform/file_replacement.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "tests/common/test_files.h"

namespace portlex::platform {
namespace {

// The "<missing>" marker makes a file that cannot be read compare unequal to any expected content.
QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class FileReplacementTest : public ::testing::Test {
  protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    // Every name in the folder, hidden ones included: no temporary file may stay behind.
    QStringList Names() const {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
    QTemporaryDir dir_;
};

TEST_F(FileReplacementTest, ReplacesTheFileWholeWithTheModeAndLeavesNothingElse) {
    test::WriteAll(Path("data"), "old content");
    ASSERT_EQ(ReplaceFileContent(Path("data"), "new", 0640), 0);
    EXPECT_EQ(Content(Path("data")), "new");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("data")).constData(), &info), 0);
    // Masking with 07777 drops the file-type bits, so only the permission bits given to
    // ReplaceFileContent are compared.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("data")});
}

TEST_F(FileReplacementTest, ALinkAtTheTargetIsReplacedNotFollowed) {
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    test::WriteAll(victim, "precious");
    // The symlink points outside the folder; the replacement must put a regular file in place of
    // the link and leave the link's target untouched.
    ASSERT_TRUE(QFile::link(victim, Path("data")));
    ASSERT_EQ(ReplaceFileContent(Path("data"), "new", 0600), 0);
    EXPECT_EQ(Content(victim), "precious");
    EXPECT_FALSE(QFileInfo(Path("data")).isSymLink());
    EXPECT_EQ(Content(Path("data")), "new");
}

TEST_F(FileReplacementTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
    // Results are errno values, and 0 means success.
    EXPECT_EQ(ReplaceFileContent(Path("missing-folder/data"), "x", 0600), ENOENT);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    EXPECT_NE(ReplaceFileContent(Path("folder"), "x", 0600), 0) << "a folder is not replaced";
    EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
    ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("folder")));

    test::WriteAll(Path("data"), "kept");
    {
        FileReplacement replacement(Path("data"));
        ASSERT_EQ(replacement.error(), 0);
        ASSERT_EQ(WriteAll(replacement.fd(), "other"), 0);
        // Commit(false) refuses to overwrite an existing target and reports EEXIST.
        EXPECT_EQ(replacement.Commit(false), EEXIST) << "an existing file is kept when asked";
    }
    {
        // Destroyed without Commit, the replacement must leave the target as it was and remove its
        // own temporary file, as Names checks below.
        FileReplacement abandoned(Path("data"));
        ASSERT_EQ(WriteAll(abandoned.fd(), "half"), 0);
    }
    EXPECT_EQ(Content(Path("data")), "kept");
    EXPECT_EQ(Names(), QStringList{QStringLiteral("data")});
}

TEST(WriteAllTest, WritesEverythingThroughShortWrites) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // Far more than a pipe holds: the writer goes on after each partial write.
    const QByteArray bytes(1 << 20, 'z');
    QByteArray received;
    // The reader drains the pipe at the same time; without it the writer would block for good once
    // the pipe is full.
    std::thread reader([&] {
        char buffer[8192];
        for (ssize_t n; (n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
    });
    EXPECT_EQ(WriteAll(writeEnd.get(), bytes), 0);
    // Closing the write end makes the reader's read return 0, so its loop ends. The reader is
    // joined before received is read.
    writeEnd.Close();
    reader.join();
    EXPECT_EQ(received.size(), bytes.size());
}

TEST(WriteAllTest, ReportsAFailureInsteadOfSuccess) {
    int fds[2];
    // With O_NONBLOCK, a full pipe that nobody reads makes the write fail with EAGAIN instead of
    // blocking.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    EXPECT_EQ(WriteAll(writeEnd.get(), QByteArray(1 << 20, 'z')), EAGAIN) << "a full pipe";
    EXPECT_EQ(WriteAll(readEnd.get(), "x"), EBADF) << "a descriptor open for reading only";
}

}  // namespace
}  // namespace portlex::platform
