/*
 * Tests unpacking an update package into an install folder through MyUnZipFile and the file-in-use
 * step ResolveFilesInUse. The fixture builds each package as pkg.zip inside a temporary
 * UpdateFolder, whose upgrade.log serves as the update log. It unpacks into that folder's "app"
 * subfolder and gathers reported errors in errors_ through target_.errorText. The cases cover a
 * package whose files are all current, folder and non-ASCII names, CRC mismatches, refused names,
 * links at a target name and files that are no ZIP. LockedTargetTest keeps a target file open in
 * another process, and ScriptedUseAppUi and FakeMessageBoxUi script the dialog and the message
 * boxes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/update/update_fixtures.h"
#include "update/lang_strings.h"
#include "update/package_unzip.h"
#include "update/priority_class.h"
#include "update/upgrade_log.h"
#include "update/use_app_form.h"

namespace portlex {
namespace {

using test::ZipItem;

// Yields the inode number, or 0 when stat fails; a changed inode shows that a file was replaced by
// a new one rather than left in place.
ino_t Inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

using test::ScriptedUseAppUi;

class PackageUnzipTest : public ::testing::Test {
  protected:
    // UseChinese is set because the expected messages below are mostly the Chinese ones; mkpath
    // creates the empty app folder every test unpacks into, and errorText must point at errors_ so
    // reported failures land there.
    PackageUnzipTest() {
        UseChinese = true;
        QDir().mkpath(Target(QString()));
        target_.errorText = &errors_;
    }
    // Restores the language flag, which the CRC test changes per case.
    ~PackageUnzipTest() override { UseChinese = true; }

    QString Target(const QString& name) const {
        return folder_.Path(QStringLiteral("app/") + name);
    }
    // Every call writes the same pkg.zip, replacing the previous package; a failed write is
    // recorded, but the path is still returned.
    QString Package(const std::vector<ZipItem>& items) {
        const QString path = folder_.Path(QStringLiteral("pkg.zip"));
        EXPECT_TRUE(test::WriteZip(path, items));
        return path;
    }
    bool Unzip(const QString& package) {
        return MyUnZipFile(target_, package, folder_.Path(QStringLiteral("app")));
    }

    // errors_ is declared before target_, so it outlives the pointer to it that target_.errorText
    // holds.
    test::UpdateFolder folder_;
    QString errors_;
    InstallTarget target_;
};

// Both passes share the folder. The second writes a.txt with content that differs from the
// package, so one changed entry must cause both entries to be written, while all-current entries
// cause none.
TEST_F(PackageUnzipTest, CurrentEntriesAreSkippedAndOneChangeExtractsAll) {
    const struct Case {
        const char* what;
        QByteArray oldA;
        bool extracted;
    } cases[] = {{"all current", "alpha", false}, {"one changed", "old alpha", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder_.Write(QStringLiteral("app/a.txt"), c.oldA);
        folder_.Write(QStringLiteral("app/sub/b.txt"), "beta");
        // Removing the log makes LogLines show only this pass.
        QFile::remove(UpgradeLogPath);
        const ino_t unchangedB = Inode(Target(QStringLiteral("sub/b.txt")));
        const QString package =
            Package({{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("sub/b.txt"), "beta"}});

        EXPECT_TRUE(Unzip(package));
        EXPECT_EQ(test::ReadFile(Target(QStringLiteral("a.txt"))), QByteArray("alpha"));
        EXPECT_EQ(test::ReadFile(Target(QStringLiteral("sub/b.txt"))), QByteArray("beta"));
        // A current entry is written again with the others, never left out.
        EXPECT_EQ(Inode(Target(QStringLiteral("sub/b.txt"))) != unchangedB, c.extracted);
        // A skipped package leaves no log line at all; an unpacked one logs exactly its start.
        EXPECT_EQ(folder_.LogLines(),
                  c.extracted ? QStringList{QStringLiteral("begin unzip file: \"%1\"").arg(package)}
                              : QStringList{});
        EXPECT_EQ(errors_, QString());
        // The listing shows that no temporary or extra file stays behind.
        EXPECT_EQ(folder_.Listing(QStringLiteral("app")),
                  (QStringList{"a.txt", "sub", "sub/b.txt"}));
    }
}

// A backslash separator is expected to become a folder level (lib/win.dll), an entry ending in "/"
// an empty folder, and UTF-8 names are kept as written.
TEST_F(PackageUnzipTest, EntriesInSubFoldersAndFolderEntries) {
    const QString package = Package({{QStringLiteral("bin/tool"), "tool"},
                                     {QStringLiteral("lib\\win.dll"), "windows name"},
                                     {QStringLiteral("empty/"), ""},
                                     {QStringLiteral("数据/说明.txt"), "中文"}});
    EXPECT_TRUE(Unzip(package));
    EXPECT_EQ(
        folder_.Listing(QStringLiteral("app")),
        (QStringList{"bin", "bin/tool", "empty", "lib", "lib/win.dll", "数据", "数据/说明.txt"}));
    EXPECT_EQ(test::ReadFile(Target(QStringLiteral("lib/win.dll"))), QByteArray("windows name"));
    EXPECT_EQ(test::ReadFile(Target(QStringLiteral("数据/说明.txt"))), QByteArray("中文"));
}

// Bilingual texts follow UseChinese, while FixedChinese gives the Chinese message with double
// rather than single quotes whatever UseChinese says.
TEST_F(PackageUnzipTest, WrongCrcAfterExtractionIsReportedAndLeavesTheOldFile) {
    const struct Case {
        const char* what;
        bool chinese;
        UnpackCheckTexts texts;
        const char16_t* format;
    } cases[] = {
        {"Chinese", true, UnpackCheckTexts::Bilingual, u"'%1'文件解压后校验码不一致!"},
        {"English", false, UnpackCheckTexts::Bilingual, u"file '%1' crc not same to server!"},
        {"fixed Chinese", false, UnpackCheckTexts::FixedChinese, u"\"%1\"文件解压后校验码不一致!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseChinese = c.chinese;
        target_.checkTexts = c.texts;
        errors_.clear();
        QFile::remove(UpgradeLogPath);
        folder_.Write(QStringLiteral("app/sub/b.txt"), "old beta");
        // The file of the same name in the top folder is no business of this entry.
        folder_.Write(QStringLiteral("app/b.txt"), "top");
        const QString package = Package(
            {{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("sub/b.txt"), "new beta"}});
        // The stored CRC no longer matches "new beta", so the extracted sub/b.txt fails its check
        // while a.txt passes.
        ASSERT_TRUE(test::BreakStoredCrc(package, "new beta"));

        // A CRC mismatch is reported, but it does not make the unpack return false.
        EXPECT_TRUE(Unzip(package));
        const QString broken = Target(QStringLiteral("sub/b.txt"));
        const QString line = QString::fromUtf16(c.format).arg(broken);
        // The error text is the message framed by CRLF on both sides, unlike the refused-name text
        // below, which only ends in CRLF.
        EXPECT_EQ(errors_, QStringLiteral("\r\n") + line + QStringLiteral("\r\n"));
        const QStringList log = folder_.LogLines();
        // Three lines are expected: the start of the unpack, the mismatch message and a deletion
        // of a file within sub/. The old sub/b.txt survives.
        ASSERT_EQ(log.size(), 3) << log.join(u'\n').toStdString();
        EXPECT_EQ(log[1], line);
        EXPECT_TRUE(
            log[2].startsWith(QStringLiteral("delete file: ") + Target(QStringLiteral("sub/"))));
        EXPECT_EQ(test::ReadFile(broken), QByteArray("old beta"));
        EXPECT_EQ(test::ReadFile(Target(QStringLiteral("b.txt"))), QByteArray("top"));
        EXPECT_EQ(test::ReadFile(Target(QStringLiteral("a.txt"))), QByteArray("alpha"));
        EXPECT_EQ(folder_.Listing(QStringLiteral("app")),
                  (QStringList{"a.txt", "b.txt", "sub", "sub/b.txt"}));
    }
}

// Each package puts a good entry before the unsafe one, and even good.txt must stay unwritten, so
// every name has to be checked before anything is extracted. "out" is a link to a folder outside
// the target and "plain" is a file, so paths through either must be refused as well.
TEST_F(PackageUnzipTest, UnsafeNamesAreRefusedWithNothingWritten) {
    QTemporaryDir outside;
    QFile::link(outside.path(), Target(QStringLiteral("out")));
    folder_.Write(QStringLiteral("app/plain"), "a file, not a folder");
    const struct Case {
        const char* what;
        ZipItem item;
    } cases[] = {
        {"parent", {QStringLiteral("../evil.txt"), "x"}},
        {"parent inside", {QStringLiteral("a/../../evil.txt"), "x"}},
        {"parent with backslashes", {QStringLiteral("..\\evil.txt"), "x"}},
        {"absolute", {outside.filePath(QStringLiteral("evil.txt")), "x"}},
        {"drive letter", {QStringLiteral("C:/evil.txt"), "x"}},
        {"link entry", {QStringLiteral("link"), outside.path().toUtf8(), true}},
        {"link in the folder", {QStringLiteral("out/evil.txt"), "x"}},
        {"file at a link to a folder", {QStringLiteral("out"), "x"}},
        {"file on the way", {QStringLiteral("plain/evil.txt"), "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors_.clear();
        const QString package = Package({{QStringLiteral("good.txt"), "good"}, c.item});
        EXPECT_FALSE(Unzip(package));
        // Only the two prepared entries may remain, and the linked outside folder must stay empty.
        EXPECT_EQ(folder_.Listing(QStringLiteral("app")), (QStringList{"out", "plain"}));
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
        EXPECT_FALSE(QFile::exists(folder_.Path(QStringLiteral("evil.txt"))));
        // The message names the package and the entry name as stored; it is appended to errors_
        // and is also the last log line.
        const QString line =
            QStringLiteral("\"%1\"中的文件名\"%2\"不安全，未解压").arg(package, c.item.name);
        EXPECT_EQ(errors_, line + QStringLiteral("\r\n"));
        // value() gives an empty string when the log is empty, so a missing line fails the check
        // instead of indexing out of range.
        EXPECT_EQ(folder_.LogLines().value(folder_.LogLines().size() - 1), line);
    }
}

// A versioned install keeps its program as a link (`app -> app-1.0`): the entry replaces the
// link itself and the file it pointed to stays as it was.
TEST_F(PackageUnzipTest, FileEntryReplacesALinkAtItsNameNeverWritingThroughIt) {
    // "prog" links to an existing file outside, and "gone" links to a path that does not exist. A
    // write that followed either link would change or create a file in outside.
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("prog-1.0"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old program") == 11);
    }
    ASSERT_TRUE(QFile::link(kept, Target(QStringLiteral("prog"))));
    ASSERT_TRUE(
        QFile::link(outside.filePath(QStringLiteral("gone")), Target(QStringLiteral("gone"))));
    EXPECT_TRUE(Unzip(
        Package({{QStringLiteral("prog"), "new program"}, {QStringLiteral("gone"), "new file"}})));
    // Each name must now be a plain file with the new content, not a link.
    for (const auto& [name, content] : {std::pair{"prog", "new program"}, {"gone", "new file"}}) {
        SCOPED_TRACE(name);
        const QFileInfo installed(Target(QLatin1String(name)));
        EXPECT_FALSE(installed.isSymLink());
        EXPECT_EQ(test::ReadFile(installed.filePath()), QByteArray(content));
    }
    EXPECT_EQ(test::ReadFile(kept), QByteArray("old program"));
    // Following the dangling link would have created this file.
    EXPECT_FALSE(QFile::exists(outside.filePath(QStringLiteral("gone"))));
}

// Two kinds of non-ZIP input: plain text, and bytes that start like a ZIP local header but are cut
// short. Both are expected to return true with notZip set, log the path and report no error,
// leaving the target empty.
TEST_F(PackageUnzipTest, AFileThatIsNoZipIsLoggedAndCountsAsUnpacked) {
    for (const QByteArray& content : {QByteArray("plain text"), QByteArray("PK\x03\x04broken")}) {
        const QString plain = folder_.Write(QStringLiteral("plain.bin"), content);
        bool notZip = false;
        EXPECT_TRUE(MyUnZipFile(target_, plain, Target(QString()), &notZip));
        EXPECT_TRUE(notZip);
        EXPECT_EQ(folder_.Listing(QStringLiteral("app")), QStringList{});
        EXPECT_TRUE(folder_.LogLines().last().startsWith(
            QStringLiteral("\"%1\" is not a readable zip file").arg(plain)));
        EXPECT_EQ(errors_, QString());
    }
}

// Before each test, a.txt is held open by another process. The package lists c.txt before a.txt,
// so an unchanged c.txt shows that the busy file is found before anything is written.
class LockedTargetTest : public PackageUnzipTest {
  protected:
    void SetUp() override {
        folder_.Write(QStringLiteral("app/a.txt"), "old alpha\n");
        folder_.Write(QStringLiteral("app/c.txt"), "old gamma");
        holder_ = std::make_unique<test::FileHolder>(Target(QStringLiteral("a.txt")));
        ASSERT_TRUE(holder_->ok());
        package_ =
            Package({{QStringLiteral("c.txt"), "gamma"}, {QStringLiteral("a.txt"), "alpha"}});
    }
    // Both files must keep their old content.
    void ExpectNothingUnpacked() {
        EXPECT_EQ(test::ReadFile(Target(QStringLiteral("a.txt"))), QByteArray("old alpha\n"));
        EXPECT_EQ(test::ReadFile(Target(QStringLiteral("c.txt"))), QByteArray("old gamma"));
    }

    std::unique_ptr<test::FileHolder> holder_;
    QString package_;
};

// Cancelling the dialog: it was shown once, for a.txt, with one row describing the holder process.
// The log records the cancel, nothing is unpacked and the holder has not ended.
TEST_F(LockedTargetTest, TheDialogListsTheHolderAndCancelStops) {
    ScriptedUseAppUi ui([](UseAppForm&) { return false; });
    EXPECT_FALSE(Unzip(package_));
    EXPECT_EQ(ui.shownFor, QStringList{Target(QStringLiteral("a.txt"))});
    ASSERT_EQ(ui.rows.size(), 1);
    EXPECT_EQ(ui.rows[0].processId, holder_->pid());
    EXPECT_EQ(ui.rows[0].programName, QStringLiteral("tail"));
    EXPECT_EQ(ui.rows[0].priorityText, QStringLiteral("低"));  // nice 19
    EXPECT_EQ(folder_.LogLines(), QStringList{Target(QStringLiteral("a.txt")) +
                                              QStringLiteral(" is use，user cancel setup")});
    ExpectNothingUnpacked();
    EXPECT_FALSE(holder_->Ended(0));
}

// The dialog step alone: the answer decides, and nothing is written either way.
TEST_F(LockedTargetTest, ResolvingFilesInUseWritesNothing) {
    // Pressing OK or Cancel without ending the holder leaves the file busy, so both answers return
    // false and the dialog is shown for a.txt each time.
    for (const bool ok : {false, true}) {
        ScriptedUseAppUi ui([ok](UseAppForm&) { return ok; });
        EXPECT_FALSE(ResolveFilesInUse(target_, package_, Target(QString()))) << ok;
        EXPECT_EQ(ui.shownFor, QStringList{Target(QStringLiteral("a.txt"))});
        ExpectNothingUnpacked();
    }
    // Ending row 0, with a message box answered Yes, makes the step return true, still without
    // writing either file.
    ScriptedUseAppUi ui([](UseAppForm& form) { return form.TerminateRow(0); });
    test::FakeMessageBoxUi boxes;
    boxes.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::Yes});
    EXPECT_TRUE(ResolveFilesInUse(target_, package_, Target(QString())));
    ExpectNothingUnpacked();
    EXPECT_EQ(errors_, QString());
}

// Ending the holder and confirming lets the whole package unpack with no error.
TEST_F(LockedTargetTest, EndingTheHolderThenOkUnpacks) {
    test::FakeMessageBoxUi boxes;
    boxes.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::Yes});
    ScriptedUseAppUi ui([](UseAppForm& form) { return form.TerminateRow(0); });
    EXPECT_TRUE(Unzip(package_));
    EXPECT_TRUE(holder_->Ended());
    EXPECT_EQ(test::ReadFile(Target(QStringLiteral("a.txt"))), QByteArray("alpha"));
    EXPECT_EQ(test::ReadFile(Target(QStringLiteral("c.txt"))), QByteArray("gamma"));
    EXPECT_EQ(errors_, QString());
}

// Pressing OK while the holder still runs logs the start and then the in-use message, and the
// unpack fails with both files unchanged.
TEST_F(LockedTargetTest, OkWhileStillInUseFailsThePackage) {
    ScriptedUseAppUi ui([](UseAppForm&) { return true; });
    EXPECT_FALSE(Unzip(package_));
    EXPECT_EQ(
        folder_.LogLines(),
        (QStringList{QStringLiteral("begin unzip file: \"%1\"").arg(package_),
                     QStringLiteral("\"%1\"正在被使用").arg(Target(QStringLiteral("a.txt")))}));
    ExpectNothingUnpacked();
}

// With no process to list, the dialog is never shown. The in-use message goes to one message box
// and to errors_ instead, and c.txt, listed first, keeps its old content.
TEST_F(PackageUnzipTest, InUseWithoutAProcessToCloseFailsThePackage) {
    // A folder stands where the file must go: it cannot be opened for writing, and no
    // process holds it.
    QDir().mkpath(Target(QStringLiteral("a.txt")));
    folder_.Write(QStringLiteral("app/c.txt"), "old gamma");
    test::FakeMessageBoxUi boxes;
    ScriptedUseAppUi ui([](UseAppForm&) { return true; });
    EXPECT_FALSE(
        Unzip(Package({{QStringLiteral("c.txt"), "gamma"}, {QStringLiteral("a.txt"), "alpha"}})));
    const QString line = QStringLiteral("\"%1\"正在被使用").arg(Target(QStringLiteral("a.txt")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, line);
    EXPECT_EQ(errors_, line + QStringLiteral("\r\n"));
    EXPECT_TRUE(ui.shownFor.isEmpty());
    EXPECT_EQ(test::ReadFile(Target(QStringLiteral("c.txt"))), QByteArray("old gamma"));
}

}  // namespace
}  // namespace portlex
