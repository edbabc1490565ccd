/*
 * Tests for the shell helpers that start programs, documents and addresses, copy, move and delete
 * files, and decide which names make PrepareWordDocument raise an error. Each ShellOpenTest gets
 * its own temporary folder and settings that point the desktop opener and browser at small
 * recorder scripts. A test starts something through ShellOpenFile or OpenUrl, waits for the
 * started process to end, then reads back through Calls which program ran, from which folder and
 * with which arguments. Each recorder start writes its own file, so the number of calls files is
 * the number of starts. Some tests add a FakeMessageBoxUi to capture or answer message boxes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/error.h"
#include "foundation/folder_helpers.h"
#include "foundation/shell_open.h"
#include "foundation/word_document.h"
#include "platform/spawn.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/foundation/scoped_settings.h"

namespace portlex {
namespace {

// Waits for every child process this process still has (started programs not yet reaped).
void WaitForChildren() {
    // Each thread of this process has its own children list under /proc/self/task, so every task
    // is read to catch children started from any thread.
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        // A task that ended between the listing and the open has no file any more, so it is
        // skipped rather than failing the wait.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The file holds process ids separated by spaces with a trailing space, so the last piece
        // is empty; toInt turns it and any unparsable piece into 0, which the check below skips.
        for (const QByteArray& pid : file.readAll().split(' '))
            if (pid.trimmed().toInt() > 0)
                platform::WaitForProcessEnd(pid.trimmed().toInt(), 20000);
    }
}

// The desktop opener and the browser are programs that record how they were started: one
// file per start holding the working folder, the program path and each argument.
class ShellOpenTest : public ::testing::Test {
  protected:
    // dir_ is declared before settings_, so the temporary folder exists before Recorder writes
    // into it from this initializer; swapping the two fields would break that. The browser setting
    // lists a path that does not exist ahead of the recorder, and the first OpenUrl test still
    // reaches the recorder.
    ShellOpenTest()
        : settings_({QStringLiteral("desktop/opener=") + Recorder(QStringLiteral("opener")),
                     QStringLiteral("desktop/browser=") + dir_.filePath(QStringLiteral("none")) +
                         u',' + Recorder(QStringLiteral("browser"))}) {}

    // Writes an executable shell script at dir_/name and returns its path. The script prints its
    // working folder, its own path ($0) and every argument, each followed by a NUL byte, into
    // calls/call.<pid>; $$ is the script's process id, so repeated starts get separate files. NUL
    // separators let arguments with spaces, quotes or newlines come back unchanged.
    QString Recorder(const QString& name) {
        // The calls folder must exist before any script runs, since the script's redirection does
        // not create folders.
        QDir().mkpath(dir_.filePath(QStringLiteral("calls")));
        const QString path = dir_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nprintf '%s\\0' \"$(pwd)\" \"$0\" \"$@\" > '" +
                   QFile::encodeName(dir_.filePath(QStringLiteral("calls"))) + "/call.'$$\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        return path;
    }

    // Every recorded start: working folder, program, arguments.
    std::vector<QStringList> Calls() const {
        // Files are listed in name order, which follows the process-id text rather than start
        // order, so a test with several calls must not rely on their positions.
        std::vector<QStringList> calls;
        const QDir folder(dir_.filePath(QStringLiteral("calls")));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            file.open(QIODevice::ReadOnly);
            QStringList fields;
            for (const QByteArray& field : file.readAll().split('\0'))
                fields << QString::fromUtf8(field);
            fields.removeLast();  // after the last NUL
            calls.push_back(fields);
        }
        return calls;
    }

    // Creates any missing parent folders first, so names like "src/a.txt" work, and truncates an
    // existing file so its old, longer content cannot survive.
    QString Write(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }

    // A file that cannot be opened yields "<missing>", so a missing file fails an equality check
    // instead of matching empty content.
    static QByteArray Content(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir_;
    test::ScopedSettings settings_;
};

TEST_F(ShellOpenTest, ADocumentNameWithShellCharactersStartsOnlyTheOpener) {
    const QString work = dir_.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString previous = QDir::currentPath();
    // The current folder is switched to work so that, had any part of the name been run by a
    // shell, the touch commands would create files there; the last check requires work to stay
    // empty.
    QDir::setCurrent(work);
    const QString document = Write(
        QStringLiteral("a b'c\"d$(touch pwned1)`touch pwned2`;touch pwned3|x&y\nz.pdf"), "doc");
    pid_t pid = 0;
    // Parameter text is passed for a document too; the expected call below has the document as its
    // only argument, so these parameters do not reach the opener.
    EXPECT_EQ(ShellOpenFile(0, document, QStringLiteral("ignored $(touch pwned4)"), &pid, 5, {}),
              kShellOpenOk);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(platform::WaitForProcessEnd(pid, 20000));
    QDir::setCurrent(previous);

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    // mid(1) drops the recorded working folder, leaving the program path and exactly one argument:
    // the whole name, with its quotes, $, backquotes, ;, |, & and newline kept as text.
    EXPECT_EQ(calls[0].mid(1), (QStringList{dir_.filePath(QStringLiteral("opener")), document}));
    EXPECT_TRUE(QDir(work).isEmpty());
}

TEST_F(ShellOpenTest, AProgramStartsWithItsParametersAsArgumentsInItsFolder) {
    const QString program = dir_.filePath(QStringLiteral("run $(touch pwned);x`y`.sh"));
    // The copy is the recorder script itself under a name full of shell characters, so the program
    // being started records its own $0 and arguments.
    ASSERT_TRUE(QFile::copy(Recorder(QStringLiteral("recorder")), program));
    const QString work = dir_.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    pid_t pid = 0;
    // Parameters are split at spaces with double quotes grouping "a b" into one argument; $(...),
    // single quotes and ;|& stay literal text, as the expected list shows, and work becomes the
    // working folder, the first recorded field.
    EXPECT_EQ(
        ShellOpenFile(0, program, QStringLiteral("\"a b\" $(touch pwned) 'c' ;|&"), &pid, 5, work),
        kShellOpenOk);
    ASSERT_TRUE(platform::WaitForProcessEnd(pid, 20000));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (QStringList{work, program, QStringLiteral("a b"),
                                     QStringLiteral("$(touch"), QStringLiteral("pwned)"),
                                     QStringLiteral("'c'"), QStringLiteral(";|&")}));
    EXPECT_TRUE(QDir(work).isEmpty());
}

TEST_F(ShellOpenTest, AnHtmFileOpensTheCopyThatWasWritten) {
    // The process id in the name keeps parallel test runs from sharing one temporary file.
    const QString name = QStringLiteral("page-%1.HTM").arg(::getpid());
    const QString stale = GetTempFolder() + name;
    QFile::remove(stale);
    // A stale file of the same name is placed in the temporary folder first, to show the opener
    // gets a fresh copy rather than this older file.
    Write(QStringLiteral("stale"), "stale");
    ASSERT_TRUE(QFile::copy(dir_.filePath(QStringLiteral("stale")), stale));
    const QString page = Write(name, "<p>new</p>");

    pid_t pid = 0;
    EXPECT_EQ(ShellOpenFile(0, page, {}, &pid, 5, {}), 0);
    ASSERT_TRUE(platform::WaitForProcessEnd(pid, 20000));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The three fields are working folder, opener and the single document argument, so index 2 is
    // the path the opener was given.
    ASSERT_EQ(calls[0].size(), 3);
    const QString opened = calls[0][2];
    // The opened path lies in the temporary folder and holds the new content while the stale file
    // is unchanged, so the copy was written under a name other than the stale one.
    EXPECT_TRUE(opened.startsWith(GetTempFolder()));
    EXPECT_EQ(Content(opened), QByteArray("<p>new</p>"));
    EXPECT_EQ(Content(stale), QByteArray("stale"));
    // Both files are removed by hand because they live outside dir_ and would outlive the test.
    QFile::remove(stale);
    QFile::remove(opened);
}

TEST_F(ShellOpenTest, AddressesAndFailures) {
    const QString address = QStringLiteral("http://127.0.0.1:18080/a?b=1&c=$(x)");
    pid_t pid = 0;
    // An address goes to the opener as one argument exactly as given, with & and $(x) untouched;
    // mid(2) skips the folder and program fields.
    EXPECT_EQ(ShellOpenFile(0, address, {}, &pid, 5, {}), kShellOpenOk);
    ASSERT_TRUE(platform::WaitForProcessEnd(pid, 20000));
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].mid(2), QStringList{address});

    // pid was set by the first call; expecting 0 afterwards shows a failed open resets it instead
    // of leaving the earlier id.
    EXPECT_EQ(ShellOpenFile(0, dir_.filePath(QStringLiteral("missing.pdf")), {}, &pid, 5, {}),
              kShellFileNotFound);
    EXPECT_EQ(pid, 0);
    // While in scope this override points the opener at a path with no program; the call count
    // staying at 1 shows nothing was started.
    test::ScopedSettings noOpener(
        {QStringLiteral("desktop/opener=") + dir_.filePath(QStringLiteral("no-opener"))});
    EXPECT_EQ(ShellOpenFile(0, Write(QStringLiteral("x.pdf"), "x"), {}, &pid, 5, {}),
              kShellNoAssociation);
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(ShellOpenTest, OpenUrlSavesTheTextAndPicksTheRoad) {
    const QString saved = dir_.filePath(QStringLiteral("saved.htm"));
    // The existing file is longer than what gets saved, so the exact six-byte content checked
    // below proves the save truncates rather than overwriting in place.
    Write(QStringLiteral("saved.htm"), "old and longer");
    // With the browser flag, an http address, a text and a save path, the text is written to that
    // path and the address goes to the browser recorder.
    EXPECT_EQ(OpenUrl(0, QStringLiteral("http://127.0.0.1/x"), true, QStringLiteral("中A"), saved),
              0);
    // OpenUrl returns no process id, so the test waits for all child processes before reading the
    // calls.
    WaitForChildren();
    EXPECT_EQ(Content(saved), QByteArray("\xFF\xFE\x2D\x4E\x41\x00", 6));
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mid(1), (QStringList{dir_.filePath(QStringLiteral("browser")),
                                            QStringLiteral("http://127.0.0.1/x")}));

    // Without the browser flag, and for other schemes, the desktop opener takes it.
    EXPECT_EQ(OpenUrl(0, QStringLiteral("https://127.0.0.1/y"), true, {}, {}), kShellOpenOk);
    WaitForChildren();
    calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    // Calls come back in file-name order, so the opener's call may be either of the two.
    EXPECT_TRUE(calls[0][1].endsWith(QStringLiteral("/opener")) ||
                calls[1][1].endsWith(QStringLiteral("/opener")));

    // With only a missing browser configured, the call returns -1 and shows one message box
    // instead of starting anything.
    test::ScopedSettings noBrowser(
        {QStringLiteral("desktop/browser=") + dir_.filePath(QStringLiteral("none"))});
    // The fake UI captures message boxes shown while it exists.
    test::FakeMessageBoxUi ui;
    EXPECT_EQ(OpenUrl(0, QStringLiteral("http://127.0.0.1/x"), true, {}, {}), -1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("系统无法找到IEXPLORE.EXE！"));
}

TEST_F(ShellOpenTest, CopyMoveAndDelete) {
    const QString source = Write(QStringLiteral("src/a.txt"), "a");
    const QString target = dir_.filePath(QStringLiteral("dst"));
    QDir().mkpath(target);
    // A target ending in '/' is treated as a folder, so the file keeps its name inside it, and the
    // resulting path is returned.
    EXPECT_EQ(ShellFileOperation(0, source, target + u'/', false, false, ShellFileOp::Copy),
              target + QStringLiteral("/a.txt"));
    // The second copy meets the existing a.txt and gets " (2)" before the extension, so nothing is
    // overwritten; copying a file onto itself or copying a missing file returns an empty string.
    EXPECT_EQ(ShellFileOperation(0, source, target, false, false, ShellFileOp::Copy),
              target + QStringLiteral("/a (2).txt"));
    EXPECT_EQ(ShellFileOperation(0, source, source, false, false, ShellFileOp::Copy), QString());
    EXPECT_EQ(ShellFileOperation(0, dir_.filePath(QStringLiteral("none")), target, false, false,
                                 ShellFileOp::Copy),
              QString());

    // A folder copy keeps links as links.
    QTemporaryDir outside;
    Write(QStringLiteral("tree/sub/f.txt"), "f");
    // out is a symbolic link to a folder outside the tree, used below to check that copy and
    // delete do not follow it.
    ASSERT_TRUE(QFile::link(outside.path(), dir_.filePath(QStringLiteral("tree/out"))));
    const QString copy =
        ShellFileOperation(0, dir_.filePath(QStringLiteral("tree")),
                           dir_.filePath(QStringLiteral("tree2")), false, false, ShellFileOp::Copy);
    EXPECT_EQ(Content(copy + QStringLiteral("/sub/f.txt")), QByteArray("f"));
    // The copied link still points at the outside folder, so the copy recreated the link rather
    // than its contents.
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/out")).symLinkTarget(), outside.path());

    // A move to a new file name returns that path and removes the source.
    const QString moved =
        ShellFileOperation(0, target + QStringLiteral("/a (2).txt"),
                           dir_.filePath(QStringLiteral("b.txt")), false, false, ShellFileOp::Move);
    EXPECT_EQ(Content(moved), QByteArray("a"));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/a (2).txt")));

    // Deleting never reaches through a link; with confirm the user decides.
    const QString kept = outside.filePath(QStringLiteral("kept.txt"));
    QFile(kept).open(QIODevice::WriteOnly);
    {
        test::FakeMessageBoxUi ui;
        // The fake UI answers No to the confirmation, so the delete returns an empty string and
        // the copied tree stays.
        ui.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::No});
        EXPECT_EQ(ShellFileOperation(0, copy, {}, false, true, ShellFileOp::Delete), QString());
        EXPECT_TRUE(QFileInfo::exists(copy));
    }
    // Deleting the tree removes its link to the outside folder without entering it, so kept.txt
    // survives.
    EXPECT_TRUE(ShellDeleteFolder(dir_.filePath(QStringLiteral("tree")), false));
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("tree"))));
    EXPECT_TRUE(QFileInfo::exists(kept));

    // Not a folder: nothing is deleted.
    EXPECT_TRUE(ShellDeleteFolder(moved, false));
    // A plain file given to ShellDeleteFolder still yields true but is left in place.
    EXPECT_TRUE(QFileInfo::exists(moved));
    ASSERT_TRUE(QFile::link(outside.path(), dir_.filePath(QStringLiteral("linkdir"))));
    // A link to a folder is not deleted through either; the file behind it remains.
    EXPECT_TRUE(ShellDeleteFolder(dir_.filePath(QStringLiteral("linkdir")), false));
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST(WordDocumentTest, WordDocumentsRaiseOthersAreLeftAlone) {
    // The check ignores case, since .DOCX raises the same error as .doc.
    for (const char* name : {"/tmp/x.doc", "/tmp/x.DOCX"}) {
        try {
            PrepareWordDocument(QString::fromLatin1(name), {QStringLiteral("t")}, 1);
            // Reached only when no error was raised for this name.
            ADD_FAILURE() << name;
        } catch (const Error& error) {
            EXPECT_EQ(error.text(),
                      QStringLiteral("不能创建Word对象，请确认是否已经正常安装Word！"));
        }
    }
    EXPECT_NO_THROW(PrepareWordDocument(QStringLiteral("/tmp/x.txt"), {}, 1));
    // .docm starts with .doc yet raises nothing, so the extension must match in full rather than
    // by prefix.
    EXPECT_NO_THROW(PrepareWordDocument(QStringLiteral("/tmp/x.docm"), {}, 1));
}

}  // namespace
}  // namespace portlex
