/*
 * Tests where RuntimeFolder goes when XDG_RUNTIME_DIR is unset. It picks a folder named
 * portlex-<effective uid> in TMPDIR, which must be a real directory owned by the effective user
 * with no group or other permissions. The fixture points TMPDIR at a temporary folder of its own
 * and restores both variables afterwards. The second test first plants something at that name in
 * three unsafe ways, and expects RuntimeFolder to choose another folder that is private.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/user_folders.h"

namespace portlex::platform {
namespace {

// Runs with XDG_RUNTIME_DIR unset and a temporary folder of the test's own as the shared
// one, where another local user may have been first.
class RuntimeFallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The previous values are kept so TearDown can put them back for later tests.
        runtime_ = qgetenv("XDG_RUNTIME_DIR");
        tmp_ = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", shared_.path().toUtf8());
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", runtime_);
        if (tmp_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmp_);
    }
    static bool IsPrivate(const QString& folder) {
        struct stat info {};
        // lstat is used rather than stat, so a symbolic link at the path is judged itself and
        // fails S_ISDIR instead of passing for its target.
        return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 &&
               S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    }
    QString SharedFolder() const {
        // For example, effective uid 1000 gives "<shared folder>/portlex-1000".
        return QDir(shared_.path()).absoluteFilePath(QStringLiteral("portlex-%1").arg(::geteuid()));
    }

    QTemporaryDir shared_;
    QByteArray runtime_, tmp_;
};

TEST_F(RuntimeFallbackTest, UsesItsOwnFolderInTheSharedTemporaryFolder) {
    const QString folder = RuntimeFolder();
    EXPECT_EQ(QDir(folder).absolutePath(), SharedFolder());
    EXPECT_TRUE(IsPrivate(folder));
    // A second call finds the same folder.
    EXPECT_EQ(RuntimeFolder(), folder) << "every process of the user finds the same one";
}

TEST_F(RuntimeFallbackTest, RefusesAFolderSomeoneElseMadeFirst) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> plant;
    } cases[] = {
        {"open to others",
         [](const QString& f) {
             ASSERT_TRUE(QDir().mkpath(f));
             ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0777), 0);
         }},
        {"a link to another folder",
         [this](const QString& f) {
             const QString elsewhere = shared_.path() + QStringLiteral("/elsewhere");
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
             ASSERT_TRUE(QFile::link(elsewhere, f));
         }},
        {"owned by another user",
         [](const QString& f) {
             ASSERT_TRUE(QDir().mkpath(f));
             ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0700), 0);
             // Giving the folder to another user needs root; without it the case is skipped.
             if (::chown(QFile::encodeName(f).constData(), 65534, 65534) != 0)
                 GTEST_SKIP() << "only root can give a folder away";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString planted = SharedFolder();
        c.plant(planted);
        // GTEST_SKIP inside the lambda only returns from the lambda, so the loop checks here and
        // skips the rest of the case.
        if (::testing::Test::IsSkipped()) continue;
        const QString folder = RuntimeFolder();
        EXPECT_NE(QDir(folder).absolutePath(), planted);
        // Comparing canonical paths also catches a result reached through the planted link.
        EXPECT_NE(QFileInfo(folder).canonicalFilePath(), QFileInfo(planted).canonicalFilePath());
        EXPECT_TRUE(IsPrivate(folder)) << folder.toStdString();
        // remove deletes a planted link and removeRecursively deletes a planted folder, so each
        // case starts clean.
        QFile::remove(planted);
        QDir(planted).removeRecursively();
    }
}

}  // namespace
}  // namespace portlex::platform
