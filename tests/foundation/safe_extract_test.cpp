/*
 * Checks how relative names are split into parts or refused, and how SafeWriteFile writes below a
 * base folder. The fixture makes a base folder and a sibling outside it, so tests can plant links
 * from base to outside and check that nothing outside changes, that a file is replaced with no
 * temporary file left beside it, and that a folder in the way stays.
 */
#include "foundation/safe_extract.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/common/test_files.h"

namespace portlex {
namespace {

TEST(SafeRelativePartsTest, SplitsOnBothSeparatorsAndRefusesEscapes) {
    struct Case {
        const char* name;
        std::optional<QStringList> parts;
    };
    // Both separators split, empty and "." parts drop out, and any ".." part is refused even
    // where, as in a\..\b, it would stay inside; a leading separator, a colon anywhere, an empty
    // result and an embedded NUL are refused too.
    const Case cases[] = {
        {"a/b/c.txt", QStringList{"a", "b", "c.txt"}},
        {"a\\b\\c.txt", QStringList{"a", "b", "c.txt"}},
        {"a\\\\b/./c", QStringList{"a", "b", "c"}},
        {"dir/", QStringList{"dir"}},
        {"..", std::nullopt},
        {"a/../../b", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\server\\share", std::nullopt},
        {"C:\\Windows", std::nullopt},
        {"c:x", std::nullopt},
        {"a/b:c", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeRelativeParts(QString::fromUtf8(c.name)), c.parts) << c.name;
    }
    EXPECT_EQ(SafeRelativeParts(QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
              std::nullopt);
    // a/ splits to {"a"} as parts, yet as a file name it is refused.
    EXPECT_EQ(SafeRelativeFile(u"a/"), std::nullopt);
}

class SafeFolderTest : public ::testing::Test {
  protected:
    // Both folders sit under one temporary root, so a link in base can point at a real folder
    // outside it.
    QString Base() const { return root_.filePath(QStringLiteral("base")); }
    QString Outside() const { return root_.filePath(QStringLiteral("outside")); }
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Base()));
        ASSERT_TRUE(QDir().mkpath(Outside()));
    }
    QTemporaryDir root_;
};

TEST_F(SafeFolderTest, WritesBelowBaseCreatingFoldersAndReplacingAtOnce) {
    ASSERT_TRUE(SafeWriteFile(Base(), u"x\\y/z.txt", "one"));
    EXPECT_EQ(test::ReadAll(Base() + QStringLiteral("/x/y/z.txt")), "one");
    ASSERT_TRUE(SafeWriteFile(Base(), u"x/y/z.txt", "two"));
    EXPECT_EQ(test::ReadAll(Base() + QStringLiteral("/x/y/z.txt")), "two");
    // Only the file is left: no temporary file beside it.
    EXPECT_EQ(QDir(Base() + QStringLiteral("/x/y")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"z.txt"});
}

TEST_F(SafeFolderTest, LinkInsideBaseIsNeverFollowed) {
    ASSERT_TRUE(QFile::link(Outside(), Base() + QStringLiteral("/link")));
    test::WriteAll(Outside() + QStringLiteral("/victim"), "keep");
    ASSERT_TRUE(
        QFile::link(Outside() + QStringLiteral("/victim"), Base() + QStringLiteral("/file")));

    // Each write would reach Outside through the link; both fail, and the listing below shows
    // nothing was made there.
    EXPECT_FALSE(SafeWriteFile(Base(), u"link/planted", "evil"));
    EXPECT_FALSE(SafeWriteFile(Base(), u"link\\deeper\\planted", "evil"));
    EXPECT_FALSE(SafeFolder::OpenBase(Base(), false).Descend({"link"}, true).valid());
    EXPECT_EQ(QDir(Outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"victim"});

    // A link standing where the file goes is replaced, not written through.
    ASSERT_TRUE(SafeWriteFile(Base(), u"file", "new"));
    EXPECT_FALSE(QFileInfo(Base() + QStringLiteral("/file")).isSymLink());
    // The target keeps its text, so the link itself was swapped for a new file rather than written
    // through.
    EXPECT_EQ(test::ReadAll(Outside() + QStringLiteral("/victim")), "keep");
}

TEST_F(SafeFolderTest, FolderInTheWayIsNotReplaced) {
    ASSERT_TRUE(QDir().mkpath(Base() + QStringLiteral("/taken/inner")));
    // The write fails and the folder keeps its contents; the listing, with Hidden, shows no
    // temporary file was left beside it.
    EXPECT_FALSE(SafeWriteFile(Base(), u"taken", "x"));
    EXPECT_TRUE(QFileInfo(Base() + QStringLiteral("/taken/inner")).isDir());
    EXPECT_EQ(QDir(Base()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"taken"});
}

}  // namespace
}  // namespace portlex
