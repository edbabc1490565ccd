#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/common/refusing_file_system.h"
#include "tests/common/test_files.h"

// Copies, the registry store and named locks on file systems that refuse calls (NFS, sshfs,
// FAT and exFAT through FUSE), each run in a child on the stand-in for such a file system:
// the folder `disk` is on it, the runtime folder `local` is not.
namespace portlex {
namespace {

using test::ChildRun;
using test::FileSystemRefusals;

class FileSystemRefusalsTest : public ::testing::Test {
  protected:
    FileSystemRefusalsTest() {
        EXPECT_TRUE(root_.isValid() && local_.isValid());
        EXPECT_TRUE(QDir().mkpath(Disk(QStringLiteral("config"))));
        EXPECT_TRUE(QDir().mkpath(Disk(QStringLiteral("runtime"))));
        ::chmod(QFile::encodeName(Disk(QStringLiteral("runtime"))).constData(), 0700);
    }

    QString Disk(const QString& name) const { return root_.filePath(name); }

    // The child's folders: its configuration on the refusing disk, its runtime folder there
    // too with `runtimeOnDisk`, else on the local one.
    QProcessEnvironment Environment(bool runtimeOnDisk = false) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), local_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Disk(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           local_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           local_.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           runtimeOnDisk ? Disk(QStringLiteral("runtime")) : local_.path());
        return environment;
    }

    ChildRun Run(const FileSystemRefusals& refusals, const QStringList& arguments,
                 bool runtimeOnDisk = false) const {
        return test::RunOnRefusingFileSystem(refusals, root_.path(),
                                             QStringLiteral(FILE_SYSTEM_CHILD), arguments,
                                             Environment(runtimeOnDisk));
    }

    // Names in the disk's folder other than `expected`: temporary files left behind.
    QStringList Others(const QStringList& expected) const {
        QStringList names =
            QDir(root_.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : expected) names.removeAll(name);
        names.removeAll(QStringLiteral("config"));
        names.removeAll(QStringLiteral("runtime"));
        return names;
    }

    QTemporaryDir root_;
    QTemporaryDir local_;
};

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Each row copies `source` (with `sourceMode`) to a new file: the copy is complete, or the
// child fails with a text that names each of `cause` and leaves no file at the target.
TEST_F(FileSystemRefusalsTest, CopiesCompleteOrNameTheRefusedCall) {
    struct Row {
        const char* name;
        FileSystemRefusals refusals;
        const char* command;
        mode_t sourceMode;
        QStringList cause;  // empty: the copy completes
    };
    const Row rows[] = {
        {"local", {}, "copy", 0644, {}},
        {"no rename flags", {.renameFlags = EINVAL}, "copy", 0644, {}},
        {"no rename flags, guarded", {.renameFlags = EINVAL}, "guarded-copy", 0644, {}},
        {"no rename flags on an old kernel", {.renameFlags = ENOSYS}, "copy", 0644, {}},
        {"no rename flags, no links",
         {.renameFlags = EINVAL, .links = EPERM},
         "copy",
         0644,
         {"renameat2", "RENAME_NOREPLACE", "link", ::strerror(EPERM)}},
        {"no modes", {.modes = ENOSYS}, "guarded-copy", 0640, {}},
        {"no modes, EPERM", {.modes = EPERM}, "copy", 0600, {}},
        {"no modes, files shown 0644, public source",
         {.modes = ENOSYS, .createdMode = 0644},
         "guarded-copy",
         0644,
         {}},
        {"no modes, files shown 0644, private source",
         {.modes = ENOSYS, .createdMode = 0644},
         "guarded-copy",
         0600,
         {"fchmod", ::strerror(ENOSYS)}},
        {"no modes, files shown 0644, private source, shell copy",
         {.modes = EOPNOTSUPP, .createdMode = 0644},
         "copy",
         0600,
         {"fchmod", ::strerror(EOPNOTSUPP)}},
        {"frozen times", {.frozenTimes = true}, "copy", 0644, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = local_.filePath(QStringLiteral("source.bin"));
        const QString target = Disk(QStringLiteral("copy.bin"));
        QFile::remove(target);
        test::WriteAll(source, QByteArray(100000, 'x') + row.name);
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), row.sourceMode), 0);
        const ChildRun run = Run(row.refusals, {QString::fromLatin1(row.command), source, target});
        ASSERT_TRUE(run.ended) << run.errors.toStdString();
        const QString said = QString::fromUtf8(run.output);
        if (row.cause.isEmpty()) {
            EXPECT_EQ(run.exitCode, 0) << said.toStdString();
            EXPECT_EQ(test::ReadAll(target), test::ReadAll(source));
            // Never more open to others than the source.
            EXPECT_EQ(ModeOf(target) & 0066 & ~row.sourceMode, 0u);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            for (const QString& word : row.cause)
                EXPECT_TRUE(said.contains(word))
                    << said.toStdString() << " lacks " << word.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("病毒"))) << said.toStdString();
            EXPECT_FALSE(QFile::exists(target));
        }
        EXPECT_EQ(Others({QStringLiteral("copy.bin")}), QStringList());
    }
}

// A file that must not replace another keeps the other whole where rename flags are refused.
TEST_F(FileSystemRefusalsTest, ANewFileNeverReplacesOneThatIsThere) {
    for (const int refused : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(refused);
        const QString target = Disk(QStringLiteral("taken.txt"));
        test::WriteAll(target, "the user's");
        const ChildRun run = Run({.renameFlags = refused}, {QStringLiteral("new-file"), target,
                                                            QStringLiteral("the copy's")});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(QString::fromUtf8(run.output), QString::fromLocal8Bit(::strerror(EEXIST)));
        EXPECT_EQ(test::ReadAll(target), "the user's");
        EXPECT_EQ(Others({QStringLiteral("taken.txt")}), QStringList());
    }
}

// Where the configuration's file system refuses flock the store still saves and reads back,
// with two writers at once losing nothing; where no lock can be had at all a write fails
// with a warning naming flock, and reads still work.
TEST_F(FileSystemRefusalsTest, TheRegistryStoreSavesAndReadsWithoutFlock) {
    for (const int refused : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(refused);
        const FileSystemRefusals refusals{.locks = refused};
        const QString name = QStringLiteral("Saved%1").arg(refused);
        ChildRun run =
            Run(refusals, {QStringLiteral("registry-write"), name, QStringLiteral("yes")});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        run = Run(refusals, {QStringLiteral("registry-read"), name});
        EXPECT_EQ(run.output, "yes");
    }

    // Two writers at once: every value of both arrives.
    QProcess first, second;
    const FileSystemRefusals refusals{.locks = ENOLCK};
    for (QProcess* writer : {&first, &second}) {
        writer->setProcessEnvironment(
            test::RefusingFileSystemEnvironment(refusals, root_.path(), Environment()));
        writer->start(QStringLiteral(FILE_SYSTEM_CHILD),
                      {QStringLiteral("registry-writes"),
                       writer == &first ? QStringLiteral("First") : QStringLiteral("Second"),
                       QStringLiteral("40")});
    }
    for (QProcess* writer : {&first, &second}) {
        ASSERT_TRUE(writer->waitForFinished(120000));
        EXPECT_EQ(writer->exitCode(), 0);
    }
    for (const QString& prefix : {QStringLiteral("First"), QStringLiteral("Second")})
        for (const int i : {0, 17, 39}) {
            const QString name = prefix + QString::number(i);
            EXPECT_EQ(Run(refusals, {QStringLiteral("registry-read"), name}).output, name.toUtf8());
        }

    // The runtime folder refuses locks too.
    const ChildRun refused =
        Run(refusals,
            {QStringLiteral("registry-write"), QStringLiteral("Lost"), QStringLiteral("x")}, true);
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains("flock")) << refused.errors.toStdString();
    EXPECT_TRUE(refused.errors.contains(::strerror(ENOLCK))) << refused.errors.toStdString();
    EXPECT_EQ(
        Run(refusals, {QStringLiteral("registry-read"), QStringLiteral("First0")}, true).output,
        "First0");
}

TEST_F(FileSystemRefusalsTest, ANamedLockThatCannotBeHadNamesFlock) {
    for (const int refused : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(refused);
        const ChildRun run =
            Run({.locks = refused}, {QStringLiteral("named-lock"), QStringLiteral("single")}, true);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 1);
        const QString said = QString::fromUtf8(run.output);
        EXPECT_TRUE(said.startsWith(QStringLiteral("flock ")) &&
                    said.contains(QStringLiteral("single.lock")) &&
                    said.contains(QString::fromLocal8Bit(::strerror(refused))))
            << said.toStdString();
    }
}

}  // namespace
}  // namespace portlex
