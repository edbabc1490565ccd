#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/unzip_folder.h"
#include "foundation/zip_streams.h"
#include "platform/process_identity.h"
#include "tests/common/other_user.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/foundation/zip_test_support.h"

// While set, a name not found is looked up again in lower case: a file system that does not
// tell letter cases apart, as far as the unpack's looks go.
bool caselessLookups = false;

extern "C" int __real_fstatat(int folder, const char* name, struct stat* status, int flags);
extern "C" int __wrap_fstatat(int folder, const char* name, struct stat* status, int flags) {
    const int result = __real_fstatat(folder, name, status, flags);
    if (result == 0 || errno != ENOENT || !caselessLookups) return result;
    return __real_fstatat(folder, QByteArray(name).toLower().constData(), status, flags);
}

namespace portlex {
namespace {

using test::Damage;
using test::ZipTestEntry;

constexpr time_t kNoon = 1700000000;  // an even second, as DOS times keep them

class UnzipFolderTest : public ::testing::Test {
  protected:
    void TearDown() override { test::WriteSettings({}); }

    QString WriteZip(const QByteArray& bytes) {
        const QString path = root_.filePath(QStringLiteral("in%1.zip").arg(++zips_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString Target() const { return root_.filePath(QStringLiteral("out")); }
    QString Out(const QString& relative) const { return Target() + QLatin1Char('/') + relative; }
    QByteArray Read(const QString& relative) const {
        QFile file(Out(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Everything below the root except the archives written there.
    QStringList Written() const {
        QStringList found;
        for (const QFileInfo& info :
             QDir(root_.path())
                 .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (info.suffix() != QLatin1String("zip")) found << info.fileName();
        }
        if (QFileInfo::exists(Target())) {
            for (const QString& name :
                 QDir(Target()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                found << QStringLiteral("out/") + name;
            }
        }
        found.removeOne(QStringLiteral("out"));
        return found;
    }

    QTemporaryDir root_;
    int zips_ = 0;
};

TEST_F(UnzipFolderTest, ExtractsTreeWithTimesAndExecuteBit) {
    const QString zip = WriteZip(test::BuildZip({
        {"sub/a.txt", "alpha", ZIP_FL_ENC_UTF_8, 0, kNoon},
        {"sub/deep/b.bin", QByteArray(100000, 'b')},
        {"empty/", {}},
        {"./run.sh", "#!/bin/sh\n", ZIP_FL_ENC_UTF_8, S_IFREG | 0755},
    }));
    QString firstName;
    ASSERT_TRUE(UnzipToFolder(zip, Target() + QLatin1Char('/'), firstName, UnzipOverwrite::Always));
    EXPECT_EQ(firstName, QStringLiteral("sub/a.txt"));
    EXPECT_EQ(Read(QStringLiteral("sub/a.txt")), "alpha");
    EXPECT_EQ(Read(QStringLiteral("sub/deep/b.bin")), QByteArray(100000, 'b'));
    EXPECT_TRUE(QFileInfo(Out(QStringLiteral("empty"))).isDir());
    EXPECT_TRUE(QFileInfo(Out(QStringLiteral("run.sh"))).isExecutable());
    EXPECT_FALSE(QFileInfo(Out(QStringLiteral("sub/a.txt"))).isExecutable());
    EXPECT_EQ(QFileInfo(Out(QStringLiteral("sub/a.txt"))).lastModified().toSecsSinceEpoch(), kNoon);
    // No staging folder is left behind.
    EXPECT_EQ(Written(), (QStringList{"out/empty", "out/run.sh", "out/sub"}));

    EXPECT_TRUE(UnzipFileTo(zip, root_.filePath(QStringLiteral("again")), UnzipOverwrite::Never));
    EXPECT_TRUE(QFileInfo::exists(root_.filePath(QStringLiteral("again/sub/deep/b.bin"))));
}

TEST_F(UnzipFolderTest, NamesUseTheUtf8MarkElseTheLegacyCodePage) {
    const QString zip = WriteZip(test::BuildZip({
        {"\xD6\xD0\xCE\xC4.txt", "gbk", ZIP_FL_ENC_CP437},  // GBK bytes, unmarked
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf8", ZIP_FL_ENC_UTF_8},
    }));
    QString firstName;
    ASSERT_TRUE(UnzipToFolder(zip, Target(), firstName, UnzipOverwrite::Always));
    EXPECT_EQ(firstName, QStringLiteral("中文.txt"));
    EXPECT_EQ(Read(QStringLiteral("中文.txt")), "gbk");
    EXPECT_EQ(Read(QStringLiteral("日本.txt")), "utf8");
}

TEST_F(UnzipFolderTest, RefusesArchivesThatReachOutsideTheTarget) {
    const QByteArray outside = QFile::encodeName(root_.filePath(QStringLiteral("evil.txt")));
    const struct {
        QList<ZipTestEntry> entries;
        const char* why;
    } cases[] = {
        {{{"../evil.txt", "x"}}, "parent folder"},
        {{{"sub/../../evil.txt", "x"}}, "parent folder inside the name"},
        {{{outside, "x"}}, "absolute path"},
        {{{"C:/evil.txt", "x"}}, "drive letter"},
        {{{"c:evil.txt", "x"}}, "drive-relative"},
        {{{"..\\evil.txt", "x"}}, "parent folder with backslash"},
        {{{"sub\\..\\..\\evil.txt", "x"}}, "climbing out with backslashes"},
        {{{"\\evil.txt", "x"}}, "root with backslash"},
        {{{"a", "file"}, {"a\\b", "x"}}, "file where a backslash folder must be"},
        {{{"link", "/etc/passwd", ZIP_FL_ENC_UTF_8, S_IFLNK | 0777}}, "symbolic link"},
        {{{"a", "file"}, {"a/b", "x"}}, "file where a folder must be"},
        {{{"./", {}}}, "empty name"},
    };
    for (const auto& c : cases) {
        QList<ZipTestEntry> entries{{"good.txt", "fine"}};
        entries += c.entries;
        const QByteArray bytes = test::BuildZip(entries);
        ASSERT_EQ(test::EntryCount(bytes), entries.size()) << c.why;
        QString firstName = QStringLiteral("stale");
        EXPECT_FALSE(UnzipToFolder(WriteZip(bytes), Target(), firstName, UnzipOverwrite::Always))
            << c.why;
        EXPECT_TRUE(firstName.isEmpty()) << c.why;
        EXPECT_EQ(Written(), QStringList()) << c.why;
    }
}

TEST_F(UnzipFolderTest, BackslashSeparatesFolders) {
    const QString zip = WriteZip(test::BuildZip({
        {"win\\sub\\a.txt", "alpha"},
        {"win\\empty\\", {}},
        {"win/sub\\b.txt", "beta"},
    }));
    QString firstName;
    ASSERT_TRUE(UnzipToFolder(zip, Target(), firstName, UnzipOverwrite::Always));
    EXPECT_EQ(firstName, QStringLiteral("win\\sub\\a.txt"));
    EXPECT_EQ(Read(QStringLiteral("win/sub/a.txt")), "alpha");
    EXPECT_EQ(Read(QStringLiteral("win/sub/b.txt")), "beta");
    EXPECT_TRUE(QFileInfo(Out(QStringLiteral("win/empty"))).isDir());
}

// What stands in the target is checked for every entry before anything is replaced.
TEST_F(UnzipFolderTest, EntryThatDoesNotFitTheTargetReplacesNothing) {
    const QString outside = root_.filePath(QStringLiteral("elsewhere"));
    const struct {
        const char* blocker;  // created in the target before unpacking
        bool link;            // a link to `outside` instead of a folder
        const char* why;
    } cases[] = {
        {"z", false, "a folder where the last file goes"},
        {"sub/deep", false, "a folder where a nested file goes"},
        {"y", true, "a link where a folder goes"},
        {"sub", true, "a link where the first entry's folder goes"},
    };
    for (const auto& c : cases) {
        QDir(Target()).removeRecursively();
        QDir(outside).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside));
        test::WriteAll(Out(QStringLiteral("first.txt")), "old");
        const QString blocker = Out(QString::fromUtf8(c.blocker));
        if (c.link) {
            ASSERT_TRUE(QFile::link(outside, blocker));
        } else {
            ASSERT_TRUE(QDir().mkpath(blocker));
        }
        const QString zip = WriteZip(test::BuildZip({
            {"first.txt", "new"},
            {"sub/a.txt", "a"},
            {"y/planted", "evil"},
            {"z", "file"},
            {"sub/deep", "file"},
        }));
        EXPECT_FALSE(UnzipFileTo(zip, Target(), UnzipOverwrite::Always)) << c.why;
        EXPECT_EQ(Read(QStringLiteral("first.txt")), "old") << c.why;
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << c.why;
        EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("sub/a.txt")))) << c.why;
    }
}

// A name part the file system cannot take is found before anything moves: the entries
// before it are not replaced, no folder of the archive is made.
TEST_F(UnzipFolderTest, NamePartTooLongForTheFileSystemChangesNothing) {
    const QByteArray chinese = QString(86, QChar(0x4E2D)).toUtf8();  // 258 bytes
    const struct {
        QByteArray name;
        bool fits;
    } cases[] = {
        {QByteArray(255, 'a'), true},
        {"sub/" + QByteArray(256, 'b'), false},
        {QByteArray(256, 'c') + "/inner.txt", false},
        {"sub/" + chinese + ".txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.left(8).toStdString());
        QDir(Target()).removeRecursively();
        test::WriteAll(Out(QStringLiteral("first.txt")), "old");
        const QStringList before = Written();
        const QString zip =
            WriteZip(test::BuildZip({{"first.txt", "new"}, {"new/a.txt", "a"}, {c.name, "last"}}));
        EXPECT_EQ(UnzipFileTo(zip, Target(), UnzipOverwrite::Always), c.fits);
        if (c.fits) {
            EXPECT_EQ(Read(QString::fromUtf8(c.name)), "last");
            continue;
        }
        EXPECT_EQ(Read(QStringLiteral("first.txt")), "old");
        EXPECT_EQ(Written(), before);
    }
}

// An entry deeper than the bound is refused before anything is written, with a text that
// names the bound; the ZIP format's longest name (32,767 folders) included.
TEST_F(UnzipFolderTest, EntryDeeperThanTheBoundIsRefusedWithItsReason) {
    const struct {
        qsizetype folders;
        bool fits;
    } cases[] = {
        {kMaxUnzipFolderDepth, true},
        {kMaxUnzipFolderDepth + 1, false},
        {8000, false},
        {32767, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folders);
        QDir(Target()).removeRecursively();
        QByteArray deep;
        for (qsizetype i = 0; i < c.folders; ++i) deep += "a/";
        const QString zip =
            WriteZip(test::BuildZip({{"first.txt", "first"}, {deep + "f", "deep"}}));
        QString firstName;
        QString error;
        EXPECT_EQ(UnzipToFolder(zip, Target(), firstName, UnzipOverwrite::Always, &error), c.fits);
        if (c.fits) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(Read(QString::fromLatin1(deep + "f")), "deep");
            continue;
        }
        EXPECT_TRUE(error.contains(QString::number(kMaxUnzipFolderDepth))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::number(c.folders))) << error.toStdString();
        EXPECT_EQ(Written(), QStringList());
    }
}

// A staging folder left by an unpack cut short goes at the next unpack into the same folder;
// one that keeps a replaced file of the user's stays, and so does one an unpack still uses.
// The identity of a process of this system that has ended.
QByteArray EndedProcessIdentity() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const QByteArray identity = platform::ThisProcessIdentity();
        (void)!::write(pipe[1], identity.constData(), identity.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    char buffer[512];
    const ssize_t size = ::read(pipe[0], buffer, sizeof buffer);
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return size > 0 ? QByteArray(buffer, size) : QByteArray();
}

// Staging folders an unpack leaves are recognised by their exact name and the mark naming
// their process. One whose process ended on this system was cut short: the files it had
// replaced go back where they came from and it goes. One whose process still runs, or that
// comes from another machine or boot, stays, and so does every folder of the user's that only
// looks like one (the first four are removed by the old clean-up, which went by the name in
// any letter case and a free lock).
TEST_F(UnzipFolderTest, OnlyStagingFoldersOfUnpacksCutShortAreRemoved) {
    const QByteArray ended = "portlex unzip\n" + EndedProcessIdentity() + '\n';
    ASSERT_GT(ended.size(), 20);
    const QByteArray running = "portlex unzip\n" + platform::ThisProcessIdentity() + '\n';
    QByteArray elsewhere = ended;
    elsewhere[15] = elsewhere[15] == 'f' ? 'e' : 'f';  // another boot id
    const struct {
        const char* folder;
        QList<std::pair<const char*, QByteArray>> files;
        bool stays;
    } cases[] = {
        {".unzip-notes", {{"a.txt", "mine"}}, true},
        {".UNZIP-x", {{"0", "mine"}}, true},
        {".unzip-Ab12Cd", {{"0", "mine"}, {"1", "mine"}}, true},
        {".Unzip-Ab12Ce", {{"portlex-unzip", ended}, {"0", "mine"}}, true},
        {".unzip-Ab12Cf", {{"portlex-unzip", ended}, {"0", "staged"}}, false},
        {".unzip-Ab12Cg", {{"portlex-unzip", running}, {"0", "staged"}}, true},
        {".unzip-Ab12Ch", {{"portlex-unzip", elsewhere}, {"0", "staged"}}, true},
        {".unzip-Ab12Ci", {{"portlex-unzip", ended.left(5)}}, false},
        {".unzip-Ab12Cj",
         {{"portlex-unzip", ended},
          {"replaced-3", "the user's"},
          {"replaced-3.path", "docs/kept.txt"}},
         false},
    };
    for (const auto& c : cases)
        for (const auto& [name, data] : c.files)
            test::WriteAll(Out(QLatin1String(c.folder) + u'/' + QLatin1String(name)), data);
    test::WriteAll(Out(QStringLiteral("docs/kept.txt")), "the cut-short unpack's");

    QString error;
    QString first;
    EXPECT_TRUE(UnzipToFolder(WriteZip(test::BuildZip({{"f.txt", "new"}})), Target(), first,
                              UnzipOverwrite::Always, &error))
        << error.toStdString();
    for (const auto& c : cases) {
        const QString folder = QLatin1String(c.folder);
        EXPECT_EQ(QFileInfo::exists(Out(folder)), c.stays) << c.folder;
        if (!c.stays) continue;
        for (const auto& [name, data] : c.files)
            EXPECT_EQ(Read(folder + u'/' + QLatin1String(name)), data) << c.folder;
    }
    EXPECT_EQ(Read(QStringLiteral("docs/kept.txt")), "the user's");
    EXPECT_EQ(Read(QStringLiteral("f.txt")), "new");
}

// A replaced file that cannot be put back (a folder now stands where it was) is not lost: its
// staging folder stays and the unpack stops saying where it waits.
TEST_F(UnzipFolderTest, AReplacedFileThatCannotGoBackStopsTheUnpackAndSaysWhere) {
    const QByteArray ended = "portlex unzip\n" + EndedProcessIdentity() + '\n';
    test::WriteAll(Out(QStringLiteral(".unzip-Ab12Ck/portlex-unzip")), ended);
    test::WriteAll(Out(QStringLiteral(".unzip-Ab12Ck/replaced-0")), "the user's");
    test::WriteAll(Out(QStringLiteral(".unzip-Ab12Ck/replaced-0.path")), "kept.txt");
    ASSERT_TRUE(QDir().mkpath(Out(QStringLiteral("kept.txt"))));
    QString error;
    QString first;
    EXPECT_FALSE(UnzipToFolder(WriteZip(test::BuildZip({{"f.txt", "new"}})), Target(), first,
                               UnzipOverwrite::Always, &error));
    EXPECT_TRUE(error.contains(Out(QStringLiteral(".unzip-Ab12Ck")))) << error.toStdString();
    EXPECT_EQ(Read(QStringLiteral(".unzip-Ab12Ck/replaced-0")), "the user's");
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("f.txt"))));
}

// Two entries whose paths differ only in letter case would land on one file where the file
// system does not tell cases apart: the archive is refused with the reason, nothing written.
// Where cases differ both are unpacked.
TEST_F(UnzipFolderTest, EntriesDifferingOnlyInCaseAreRefusedWhereCasesAreOne) {
    const QString zip =
        WriteZip(test::BuildZip({{"Doc/Read.txt", "one"}, {"doc/read.txt", "two"}}));
    for (const bool caseless : {true, false}) {
        SCOPED_TRACE(caseless);
        QDir(Target()).removeRecursively();
        QString error;
        QString first;
        caselessLookups = caseless;
        const bool unpacked = UnzipToFolder(zip, Target(), first, UnzipOverwrite::Always, &error);
        caselessLookups = false;
        EXPECT_EQ(unpacked, !caseless);
        if (caseless) {
            EXPECT_TRUE(error.contains(QStringLiteral("Doc/Read.txt")) &&
                        error.contains(QStringLiteral("doc/read.txt")))
                << error.toStdString();
            EXPECT_EQ(Written(), QStringList());
        } else {
            EXPECT_EQ(Read(QStringLiteral("doc/read.txt")), "two");
        }
    }
}

TEST_F(UnzipFolderTest, LinkToAFileIsReplacedNotWrittenThrough) {
    const QString victim = root_.filePath(QStringLiteral("victim.txt"));
    test::WriteAll(victim, "keep");
    ASSERT_TRUE(QDir().mkpath(Target()));
    ASSERT_TRUE(QFile::link(victim, Out(QStringLiteral("f.txt"))));
    ASSERT_TRUE(UnzipFileTo(WriteZip(test::BuildZip({{"f.txt", "new"}})), Target(),
                            UnzipOverwrite::Always));
    EXPECT_EQ(test::ReadAll(victim), "keep");
    EXPECT_FALSE(QFileInfo(Out(QStringLiteral("f.txt"))).isSymLink());
    EXPECT_EQ(Read(QStringLiteral("f.txt")), "new");
}

TEST_F(UnzipFolderTest, DamagedArchivesWriteNothing) {
    QByteArray good(300000, 'z');
    ASSERT_TRUE(ZipStream(good));
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {WriteZip(test::Damaged(good, Damage::FlipDataByte)), "damaged data"},
        {WriteZip(test::Damaged(good, Damage::DeclareHalfSize)), "more data than declared"},
        {WriteZip(test::Damaged(good, Damage::Truncate)), "truncated"},
        {WriteZip("not a zip"), "not a ZIP"},
        {root_.filePath(QStringLiteral("missing.zip")), "no file"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(UnzipFileTo(c.path, Target(), UnzipOverwrite::Always)) << c.why;
        EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("0")))) << c.why;
        QDir(Target()).removeRecursively();
    }
    // The limit counts the whole archive.
    test::WriteSettings({QStringLiteral("zip/max_folder_bytes=1000")});
    const QByteArray two =
        test::BuildZip({{"a", QByteArray(600, 'a')}, {"b", QByteArray(600, 'b')}});
    EXPECT_FALSE(UnzipFileTo(WriteZip(two), Target(), UnzipOverwrite::Always));
    EXPECT_TRUE(UnzipFileTo(WriteZip(test::BuildZip({{"a", QByteArray(600, 'a')}})), Target(),
                            UnzipOverwrite::Always));
}

// A folder that cannot be made, or a file that cannot be moved into place, half way through
// the moves: the target is as it was, the files the archive would have replaced included. A
// read-only folder stops only a user other than root, so the unpack runs as one.
TEST_F(UnzipFolderTest, FailureWhileMovingIntoPlaceLeavesTheTargetAsItWas) {
    test::UserIds user{::geteuid(), ::getegid()};
    const bool asOther = ::geteuid() == 0;
    if (asOther && !test::FindUser("nobody", user)) GTEST_SKIP() << "needs the user nobody";
    const struct {
        const char* blocked;  // the entry that meets the read-only folder "locked"
        const char* why;
    } cases[] = {
        {"locked/new/x.txt", "a folder cannot be made"},
        {"locked/x.txt", "a file cannot be moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QDir(Target()).removeRecursively();
        test::WriteAll(Out(QStringLiteral("first.txt")), "old");
        test::WriteAll(Out(QStringLiteral("kept.txt")), "mine");
        ASSERT_TRUE(QDir().mkpath(Out(QStringLiteral("locked"))));
        const QString zip = WriteZip(test::BuildZip({
            {"first.txt", "new"},
            {"made/deep/a.txt", "a"},
            {"empty/", {}},
            {c.blocked, "x"},
            {"last.txt", "last"},
        }));
        for (const QString& path : {root_.path(), Target(), Out(QStringLiteral("first.txt")),
                                    Out(QStringLiteral("kept.txt"))}) {
            ASSERT_TRUE(test::GiveTo(path, user, 0755));
        }
        ASSERT_TRUE(test::GiveTo(Out(QStringLiteral("locked")), user, 0555));
        const QStringList before = Written();
        const auto unzip = [&] {
            return UnzipFileTo(zip, Target(), UnzipOverwrite::Always) ? 1 : 0;
        };
        EXPECT_EQ(asOther ? test::RunAsUser(user, 022, unzip) : unzip(), 0);
        EXPECT_EQ(Read(QStringLiteral("first.txt")), "old");
        EXPECT_EQ(Read(QStringLiteral("kept.txt")), "mine");
        EXPECT_EQ(Written(), before);
        EXPECT_EQ(
            QDir(Out(QStringLiteral("locked"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
        ::chmod(QFile::encodeName(Out(QStringLiteral("locked"))).constData(), 0755);
    }
}

TEST_F(UnzipFolderTest, OverwriteModes) {
    const struct {
        UnzipOverwrite mode;
        bool archiveNewer;
        const char* expected;
    } cases[] = {
        {UnzipOverwrite::Always, false, "new"},  {UnzipOverwrite::Never, true, "old"},
        {UnzipOverwrite::Prompt, true, "old"},   {UnzipOverwrite::IfNewer, true, "new"},
        {UnzipOverwrite::IfNewer, false, "old"}, {UnzipOverwrite::IfOlder, true, "old"},
        {UnzipOverwrite::IfOlder, false, "new"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir().mkpath(Target()));
        QFile existing(Out(QStringLiteral("f.txt")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("old");
        existing.flush();
        existing.setFileTime(QDateTime::fromSecsSinceEpoch(kNoon),
                             QFileDevice::FileModificationTime);
        existing.close();
        const time_t entryTime = c.archiveNewer ? kNoon + 86400 : kNoon - 86400;
        const QString zip =
            WriteZip(test::BuildZip({{"f.txt", "new", ZIP_FL_ENC_UTF_8, 0, entryTime}}));
        EXPECT_TRUE(UnzipFileTo(zip, Target(), c.mode));
        EXPECT_EQ(Read(QStringLiteral("f.txt")), c.expected)
            << static_cast<int>(c.mode) << " newer " << c.archiveNewer;
    }
}

}  // namespace
}  // namespace portlex
