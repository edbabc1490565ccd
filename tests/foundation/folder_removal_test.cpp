/*
 * Builds folder trees inside a temporary folder through directory descriptors and checks that
 * RemoveFolderTree deletes each one whole while a file reached through a link inside it survives.
 * The trees are chains of 30-character names deep enough to pass PATH_MAX, read-only folders, or
 * both. Under root the build and removal run as the user nobody with umask 022, so folder modes
 * really restrict them.
 */
#include "foundation/folder_removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/unique_fd.h"
#include "tests/common/other_user.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

using platform::UniqueFd;

// A folder tree goes whole however deep it is and whatever modes its folders have, with the
// user who made it (not root, for whom modes do not count); a link inside goes without its
// target being touched.
TEST(FolderRemovalTest, RemovesDeepReadOnlyTreesWithoutFollowingLinks) {
    QTemporaryDir root;
    const QString outside = root.filePath(QStringLiteral("outside/keep.txt"));
    test::WriteAll(outside, "keep");
    test::UserIds user{::geteuid(), ::getegid()};
    const bool asOther = ::geteuid() == 0;
    if (asOther && !test::FindUser("nobody", user)) GTEST_SKIP() << "needs the user nobody";
    ASSERT_TRUE(test::GiveTo(root.path(), user, 0755));
    const struct {
        const char* why;
        int levels;
        mode_t mode;
    } cases[] = {
        {"200 levels of 30-character names, beyond PATH_MAX", 200, 0700},
        {"read-only folders", 3, 0500},
        {"a deep read-only tree", 150, 0555},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto run = [&] {
            // Each step returns its own nonzero code, so a failing EXPECT_EQ shows which step
            // broke; 0 means the tree is gone.
            const UniqueFd base(
                ::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY));
            if (::mkdirat(base.get(), "tree", 0700) != 0) return 1;
            const UniqueFd tree(::openat(base.get(), "tree", O_RDONLY | O_DIRECTORY));
            if (!test::MakeFolderChain(tree.get(), QByteArray(30, 'n'), c.levels, c.mode)) return 2;
            if (::symlinkat(QFile::encodeName(QFileInfo(outside).path()).constData(), tree.get(),
                            "link") != 0) {
                return 3;
            }
            // The tree's own mode is set last, after the chain and the link are made inside it,
            // because a 0500 or 0555 folder would refuse new entries.
            if (::fchmod(tree.get(), c.mode) != 0) return 4;
            QString error;
            if (!RemoveFolderTree(base.get(), "tree", &error)) return 5;
            struct stat status;
            // AT_SYMLINK_NOFOLLOW makes the check see the name itself, so any entry still there,
            // even a dangling link, gives 6.
            return ::fstatat(base.get(), "tree", &status, AT_SYMLINK_NOFOLLOW) == 0 ? 6 : 0;
        };
        EXPECT_EQ(asOther ? test::RunAsUser(user, 022, run) : run(), 0);
        EXPECT_EQ(test::ReadAll(outside), QByteArray("keep"));
    }
}

}  // namespace
}  // namespace portlex
