/*
 * Tests file helpers on a temporary folder: mask matching, file-time text compared at even-second
 * precision, setting dates together with the read-only flag, attribute changes on names whose `*`
 * becomes `#`, confining outside names below a base folder, deletion that never follows links, and
 * guarded copying. Each fixture test writes its files into a fresh `QTemporaryDir`. `Exists` uses
 * `lstat`, so a symbolic link counts as present even when its target is gone. The in-use test has
 * a child process keep a file open so that both the in-use check and the guarded copy see it as
 * busy.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "platform/user_folders.h"
#include "tests/common/paused_child.h"

namespace portlex {
namespace {

class FileHelpersTest : public ::testing::Test {
  protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Creates any missing parent folders; the default four-byte content is what the size check
    // later expects.
    QString Write(const QString& name, const QByteArray& content = "data") {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    static void SetTime(const QString& path, const QString& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                             QFileDevice::FileModificationTime));
    }

    static QByteArray Content(const QString& path) {
        QFile file(path);
        // A failed open returns the marker `<missing>` instead of an empty array, so "missing" and
        // "empty" differ.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static bool Exists(const QString& path) {
        // `lstat` looks at a link itself, not its target, so deleting only the link can be
        // checked.
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    }

    QTemporaryDir dir_;
};

TEST(MaskMatchesTest, PrefixBeforeTheStarAndExtension) {
    // The part before `*` must be a prefix of the name, and the extension after the last dot must
    // match exactly, case included; a mask with no star checks only the extension.
    const struct Case {
        const char* name;
        const char* mask;
        bool expected;
    } cases[] = {
        {"ab12.zlb", "ab*.zlb", true},  {"ab12.zlb", "ac*.zlb", false},
        {"x.txt", ".txt", true},        {"x.txt", ".TXT", false},
        {"12_7.tmp", "12_*.tmp", true}, {"123_7.tmp", "12_*.tmp", false},
        {"a.tmp.zip", "a*.tmp", false}, {"noext", "*", true},
        {"a", "abc*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.expected)
            << c.name << " " << c.mask;
}

// Both times are taken down to an even second: 10:20:05 and 10:20:04 both become :04, while
// 10:20:03 becomes :02 and 10:20:06 stays :06.
TEST_F(FileHelpersTest, SameFileTimeTextTakesBothSidesToEvenSeconds) {
    const QString even = Write(QStringLiteral("even.txt"));
    const QString odd = Write(QStringLiteral("odd.txt"));
    SetTime(even, QStringLiteral("2024-03-01 10:20:04"));
    SetTime(odd, QStringLiteral("2024-03-01 10:20:05"));
    const struct Case {
        const QString* path;
        const char* text;
        bool expected;
    } cases[] = {
        {&even, "2024-03-01 10:20:04", true},
        {&even, "2024-03-01 10:20:05", true},
        {&even, "2024-03-01 10:20:03", false},
        {&odd, "2024-03-01 10:20:05", true},
        {&odd, "2024-03-01 10:20:04", true},
        {&odd, "2024-03-01 10:20:06", false},
        {&even, "", false},
        {&even, "2024-03-01 10:20:0x", false},
    };
    // Empty or malformed text never matches, and neither does a missing file.
    for (const Case& c : cases)
        EXPECT_EQ(SameFileTimeText(*c.path, QString::fromLatin1(c.text)), c.expected)
            << c.path->toStdString() << " " << c.text;
    EXPECT_FALSE(
        SameFileTimeText(Path(QStringLiteral("missing")), QStringLiteral("2024-03-01 10:20:04")));
    EXPECT_EQ(GetFileTimeText(odd), QStringLiteral("2024-03-01 10:20:05"));
    // An empty path gives empty text rather than an error.
    EXPECT_EQ(GetFileTimeText(QString()), QString());
}

TEST_F(FileHelpersTest, SetFileDateSetsTheTimeAndTheReadOnlyMode) {
    const DateTimeValue when = ParseDateTimeText(QStringLiteral("2023-07-15 08:09:10"));
    const struct Case {
        bool readOnlyBefore;
        int mode;
        bool readOnlyAfter;
    } cases[] = {{false, 0, false}, {true, 0, true},   {false, 1, true},
                 {true, 1, true},   {false, 2, false}, {true, 2, false}};
    for (const Case& c : cases) {
        const QString path = Write(QStringLiteral("dated.txt"));
        SetFileAttrFlag(path, c.readOnlyBefore, kFileAttrReadOnly);
        SetFileDate(path, c.mode, when);
        EXPECT_EQ(GetFileTimeText(path), QStringLiteral("2023-07-15 08:09:10"));
        EXPECT_EQ(IsFileReadOnly(path), c.readOnlyAfter)
            << "read-only before " << c.readOnlyBefore << " mode " << c.mode;
        // Cleared so the next `Write` can truncate the same file.
        SetFileAttrFlag(path, false, kFileAttrReadOnly);
    }
}

TEST_F(FileHelpersTest, AttributeFlagsApplyToTheSafeName) {
    const QString safe = Write(QStringLiteral("a#b.txt"));
    // The `*` in the path is replaced by `#`, so the flag lands on the file written as `a#b.txt`.
    EXPECT_TRUE(SetFileAttrFlag(Path(QStringLiteral("a*b.txt")), true, kFileAttrReadOnly));
    EXPECT_TRUE(IsFileReadOnly(safe));
    EXPECT_TRUE(SetFileAttrFlag(safe, true, kFileAttrReadOnly));  // nothing to change
    EXPECT_TRUE(SetFileAttrFlag(safe, false, kFileAttrReadOnly | kFileAttrHidden));
    EXPECT_FALSE(IsFileReadOnly(safe));
    // Hidden cannot be set on this platform, and asking for it returns false.
    EXPECT_FALSE(SetFileAttrFlag(safe, true, kFileAttrHidden));  // cannot be set here
    EXPECT_FALSE(SetFileAttrFlag(Path(QStringLiteral("missing")), true, kFileAttrReadOnly));
    // Only the last component is changed; the `*` in a folder name stays.
    EXPECT_EQ(SafeFilePath(QStringLiteral("/tmp/x*y/a/b*c")), QStringLiteral("/tmp/x*y/a/b#c"));
}

TEST(SafeFilePathTest, NamesFromOutsideStayBelowTheirFolder) {
    const struct Case {
        // Backslashes count as separators, `.` and doubled separators are dropped, and a `*`
        // becomes `#`.
        const char* name;
        const char* path;  // empty: refused
    } cases[] = {
        {"a.dll", "/base/a.dll"},
        {"sub\\a.dll", "/base/sub/a.dll"},
        {"sub/./x\\\\a.dll", "/base/sub/x/a.dll"},
        {"b*c.txt", "/base/b#c.txt"},
        {"", ""},
        {".", ""},
        {"..\\a.dll", ""},
        {"sub/../../a.dll", ""},
        {"/etc/passwd", ""},
        {"\\etc\\passwd", ""},
        {"C:\\Windows\\a.dll", ""},
        {"c:a.dll", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFilePath(QStringLiteral("/base"), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.path))
            << c.name;
    }
    EXPECT_EQ(SafeFilePath(QStringLiteral("/base/"), QStringLiteral("a")),
              QStringLiteral("/base/a"));
    // An embedded NUL character is refused too.
    EXPECT_TRUE(SafeFilePath(QStringLiteral("/base"), QStringLiteral("a") + QChar(0)).isEmpty());
}

TEST_F(FileHelpersTest, DeleteFileSafe) {
    const QString readOnly = Write(QStringLiteral("ro.txt"));
    SetFileAttrFlag(readOnly, true, kFileAttrReadOnly);
    // A read-only file is still deleted.
    EXPECT_TRUE(DeleteFileSafe(readOnly));
    EXPECT_FALSE(Exists(readOnly));

    const QString target = Write(QStringLiteral("target.txt"));
    const QString link = Path(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    // Deleting a link removes only the link; its target survives.
    EXPECT_TRUE(DeleteFileSafe(link));
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(Exists(target));

    // A missing file counts as deleted, but a folder is refused.
    EXPECT_TRUE(DeleteFileSafe(Path(QStringLiteral("missing"))));
    EXPECT_FALSE(DeleteFileSafe(dir_.path()));  // a folder is not a file
    // Four bytes, from the default "data" content; a missing file reports 0.
    EXPECT_EQ(GetFileSizeByFind(target), 4);
    EXPECT_EQ(GetFileSizeByFind(Path(QStringLiteral("missing"))), 0);
}

TEST_F(FileHelpersTest, DeleteFilesByMaskNeverFollowsLinks) {
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("keep.tmp"));
    QFile(outsideFile).open(QIODevice::WriteOnly);

    Write(QStringLiteral("5_1.tmp"));
    const QString readOnly = Write(QStringLiteral("5_2.tmp"));
    SetFileAttrFlag(readOnly, true, kFileAttrReadOnly);
    const QString otherDoc = Write(QStringLiteral("6_1.tmp"));
    const QString otherExt = Write(QStringLiteral("5_1.zlb"));
    const QString nested = Write(QStringLiteral("sub/5_3.tmp"));
    // Both links point outside the temporary folder; one matches the mask and one is a plain
    // folder link.
    ASSERT_TRUE(QFile::link(outside.path(), Path(QStringLiteral("5_linkdir.tmp"))));
    ASSERT_TRUE(QFile::link(outside.path(), Path(QStringLiteral("linked"))));

    // Without recursion, only matching entries in the top folder go, including the read-only file
    // and the matching link; other prefixes, other extensions and the subfolder stay.
    EXPECT_TRUE(DeleteFilesByMask(dir_.path(), QStringLiteral("5_*.tmp"), false));
    EXPECT_FALSE(Exists(Path(QStringLiteral("5_1.tmp"))));
    EXPECT_FALSE(Exists(readOnly));
    EXPECT_FALSE(Exists(Path(QStringLiteral("5_linkdir.tmp"))));  // the link itself
    EXPECT_TRUE(Exists(otherDoc));
    EXPECT_TRUE(Exists(otherExt));
    EXPECT_TRUE(Exists(nested));

    // Recursion reaches `sub` but does not descend through the `linked` folder link, so the file
    // outside survives.
    EXPECT_TRUE(DeleteFilesByMask(dir_.path(), QStringLiteral("*.tmp"), true));
    EXPECT_FALSE(Exists(nested));
    EXPECT_FALSE(Exists(otherDoc));
    EXPECT_TRUE(Exists(outsideFile));
    // An empty folder argument returns true.
    EXPECT_TRUE(DeleteFilesByMask(QString(), QStringLiteral("*.tmp"), true));
}

TEST_F(FileHelpersTest, CopyFileGuardedRefusesAndCopies) {
    // The guarded copy writes its log into this diagnostics folder, which is cleared first so each
    // line can be checked.
    const QString logFolder = platform::DiagnosticsFolder() + QStringLiteral("/tavrelhome");
    const QString log = logFolder + QStringLiteral("/Open_File.log");
    QDir().mkpath(logFolder);
    QFile::remove(log);

    const QString source = Write(QStringLiteral("source.bin"), "new content");
    SetTime(source, QStringLiteral("2022-02-02 02:02:02"));
    const QString target = Write(QStringLiteral("target.bin"), "old");

    // With the third argument false, an existing target is kept, the call fails, and nothing is
    // logged.
    EXPECT_FALSE(CopyFileGuarded(source, target, false, true));
    EXPECT_EQ(Content(target), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(log));

    SetFileAttrFlag(target, true, kFileAttrReadOnly);
    // Overwriting replaces a read-only target, leaves it writable, copies the source's
    // modification time, and logs one line whose text after the first tab names both paths.
    EXPECT_TRUE(CopyFileGuarded(source, target, true, true));
    EXPECT_EQ(Content(target), QByteArray("new content"));
    EXPECT_FALSE(IsFileReadOnly(target));
    EXPECT_EQ(GetFileTimeText(target), QStringLiteral("2022-02-02 02:02:02"));
    EXPECT_EQ(QString::fromUtf8(Content(log)).section(u'\t', 1),
              QStringLiteral("SourceFile: %1; TargetFile: %2;\r\n").arg(source, target));

    // The target name's `*` becomes `#`, as with the other helpers.
    EXPECT_TRUE(CopyFileGuarded(source, Path(QStringLiteral("a*b.bin")), false, false));
    EXPECT_EQ(Content(Path(QStringLiteral("a#b.bin"))), QByteArray("new content"));

    // A missing source with the fourth argument false just returns false; with it true, the same
    // failure throws.
    EXPECT_FALSE(
        CopyFileGuarded(Path(QStringLiteral("missing")), Path(QStringLiteral("t2")), true, false));
    try {
        CopyFileGuarded(Path(QStringLiteral("missing")), Path(QStringLiteral("t2")), true, true);
        ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
        // The error text starts with a fixed prefix, and the length check shows that some detail
        // follows it.
        EXPECT_TRUE(error.text().startsWith(
            QStringLiteral("复制文件出错，可能是文件有病毒被杀毒软件删掉了，错误信息：\r\n")));
        EXPECT_GT(error.text().size(), 33);
    }
}

TEST_F(FileHelpersTest, FilesInUse) {
    const QString path = Write(QStringLiteral("used.bin"));
    const QString source = Write(QStringLiteral("source.bin"), "new");
    EXPECT_FALSE(IsFileInUse(path));
    EXPECT_FALSE(IsFileInUse(Path(QStringLiteral("missing"))));
    // The child opens the file and keeps it open until `End`, so this process sees it held by
    // another process.
    test::PausedChild holder([&] { ::open(QFile::encodeName(path).constData(), O_RDONLY); });
    EXPECT_TRUE(IsFileInUse(path));
    // A copy onto a held file is refused, and the old content stays.
    EXPECT_FALSE(CopyFileGuarded(source, path, true, true));
    EXPECT_EQ(Content(path), QByteArray("data"));
    holder.End();
    EXPECT_FALSE(IsFileInUse(path));
    // Once the child ends, the file is free and the same copy succeeds.
    EXPECT_TRUE(CopyFileGuarded(source, path, true, true));
}

}  // namespace
}  // namespace portlex
