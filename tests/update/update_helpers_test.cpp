/*
 * Tests the update helpers one by one: file CRCs and the update check built on them, version
 * strings, the update log, copying, tree deletion, listing, ForceDir, the message box answer
 * mapping, finding processes that hold a file, and registering COM servers. The fixture points
 * UpgradeLogPath at a temporary folder so that log lines can be read back. Unlike
 * UpdateFolder::LogLines, its LogLines keeps the timestamps.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/error.h"
#include "foundation/registry.h"
#include "platform/file_attributes.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "update/app_message_box.h"
#include "update/com_server.h"
#include "update/file_users.h"
#include "update/lang_strings.h"
#include "update/update_file_helpers.h"
#include "update/update_versions.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

class UpdateHelpersTest : public ::testing::Test {
  protected:
    UpdateHelpersTest() { UpgradeLogPath = Path(QStringLiteral("upgrade.log")); }
    ~UpdateHelpersTest() override { UpgradeLogPath.clear(); }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Write(const QString& name, const QByteArray& content) const {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList LogLines() const {
        return QString::fromUtf8(Read(UpgradeLogPath))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir_;
};

// GetFileCrc32 returns the CRC as a signed value and -1 for a missing file, where GetFileCrc32Or0
// gives 0. The empty file's CRC is also 0, so Or0 cannot tell it from a missing file.
TEST_F(UpdateHelpersTest, CrcOfFiles) {
    QByteArray large(30000, Qt::Uninitialized);  // three blocks of 10,240 bytes
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 7 + (i >> 8));
    const quint32 largeCrc =
        quint32(::crc32(0, reinterpret_cast<const Bytef*>(large.constData()), uInt(large.size())));
    const struct Case {
        const char* what;
        QByteArray content;
        qint32 crc;
    } cases[] = {
        {"empty", QByteArray(), 0},
        {"check value", "123456789", qint32(0xCBF43926u)},  // at or above 2^31: negative
        {"positive", "The quick brown fox jumps over the lazy dog", 0x414FA339},
        {"several blocks", large, qint32(largeCrc)},
    };
    for (const Case& c : cases) {
        const QString path = Write(QStringLiteral("crc.bin"), c.content);
        EXPECT_EQ(GetFileCrc32(path), c.crc) << c.what;
        EXPECT_EQ(GetFileCrc32Or0(path), c.crc) << c.what;
    }
    EXPECT_EQ(GetFileCrc32(Path(QStringLiteral("missing"))), -1);
    EXPECT_EQ(GetFileCrc32Or0(Path(QStringLiteral("missing"))), 0);
}

// An update is needed unless a file exists with both the given CRC and the given size. A right CRC
// with a wrong size still counts, and a folder counts as needing one.
TEST_F(UpdateHelpersTest, FileNeedsUpdate) {
    const QString path = Write(QStringLiteral("a.dll"), "123456789");
    const qint32 crc = qint32(0xCBF43926u);
    const struct Case {
        const char* what;
        QString path;
        qint32 crc;
        qint64 size;
        bool needed;
    } cases[] = {
        {"current", path, crc, 9, false},
        {"missing", Path(QStringLiteral("b.dll")), 0, 0, true},
        {"other CRC", path, crc + 1, 9, true},
        {"right CRC, other size", path, crc, 10, true},
        {"a folder", dir_.path(), 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNeedsUpdate(c.path, c.crc, c.size), c.needed) << c.what;
}

// The comparison ignores case and accepts tabs as separators; more parts rank higher ("3,0,0,1"
// over "3,0,0"), and an empty string ranks lowest.
TEST(UpdateVersionsTest, CompareVersionStr) {
    const struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"3,0,0,1", "3,0,0,1", 0},
        {"3,0,0,A", "3,0,0,a", 0},
        {"2,9,9,9", "3,0,0,1", -1},
        {"3,0,0,10", "3,0,0,9", 1},
        {"3\t0\t0\t2", "3,0,0,1", 1},
        {"3,0,0,1", "3,0,0", 1},
        {"", "0,0,0,1", -1},
        // Parts are padded to four characters only.
        {"10000,0", "9999,0", -1},
    };
    for (const Case& c : cases) {
        const int result = CompareVersionStr(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    }
    // Separators become dots and each part is padded to four digits, but a longer part stays as it
    // is. That is why "10000,0" ranks below "9999,0" above: as text, "10000.0000" sorts before
    // "9999.0000".
    EXPECT_EQ(PadVersionStr(QStringLiteral("3,0,0,1")), QStringLiteral("0003.0000.0000.0001"));
    EXPECT_EQ(PadVersionStr(QStringLiteral("3,12345")), QStringLiteral("0003.12345"));
}

// A program's version reads back as PORTLEX_VERSION with commas for dots; a missing file gives an
// empty string.
TEST(UpdateVersionsTest, FileVersionOfAProgram) {
    EXPECT_EQ(GetFileVersionStr(QCoreApplication::applicationFilePath()),
              QStringLiteral(PORTLEX_VERSION).replace(u'.', u','));
    EXPECT_EQ(GetFileVersionStr(QStringLiteral("/nonexistent/portlex")), QString());
}

// Each line is a millisecond timestamp, a tab and the text, ended by CRLF. ClearUpgradeLog empties
// the file, and with no path both calls do nothing.
TEST_F(UpdateHelpersTest, UpgradeLogLines) {
    WriteUpgradeLog(QStringLiteral("第一行"));
    WriteUpgradeLog(QStringLiteral("second"));
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\t第一行$"));
    EXPECT_TRUE(stamped.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tsecond")));

    ClearUpgradeLog();
    EXPECT_EQ(Read(UpgradeLogPath), QByteArray());
    UpgradeLogPath.clear();
    WriteUpgradeLog(QStringLiteral("nowhere"));  // no path: nothing happens
    ClearUpgradeLog();
}

// Overwriting an existing target needs the third argument true, which also succeeds on a read-only
// target. A path naming the source itself is refused, and a missing source fails without creating
// the target. The log starts with the copy of source to target and ends with the failed copy of
// the missing file.
TEST_F(UpdateHelpersTest, CopyFileAndLog) {
    const QString source = Write(QStringLiteral("src/a.dll"), "new");
    const QString target = Write(QStringLiteral("dst/a.dll"), "old");

    EXPECT_FALSE(CopyFileAndLog(source, target, false));
    EXPECT_EQ(Read(target), "old");

    ASSERT_TRUE(platform::SetReadOnly(target, true));
    EXPECT_TRUE(CopyFileAndLog(source, target, true));
    EXPECT_EQ(Read(target), "new");

    // The same file under another spelling is never copied onto itself.
    EXPECT_FALSE(CopyFileAndLog(source, Path(QStringLiteral("src/./a.dll")), true));
    EXPECT_EQ(Read(source), "new");

    const QString missing = Path(QStringLiteral("src/missing.dll"));
    EXPECT_FALSE(CopyFileAndLog(missing, Path(QStringLiteral("dst/m.dll")), true));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("dst/m.dll"))));

    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tcopy \"%1\" to \"%2\"").arg(source, target)));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("\tcopy \"%1\" to \"%2\" fail")
                                      .arg(missing, Path(QStringLiteral("dst/m.dll")))));
}

// Deletes a tree including read-only files and removes a link inside it without entering it. A
// trailing slash is accepted, a folder that is already gone gives false, and a link given as the
// root is removed alone.
TEST_F(UpdateHelpersTest, DelTreeRemovesEverythingBelowButFollowsNoLink) {
    const QString outside = Write(QStringLiteral("outside/keep.txt"), "keep");
    Write(QStringLiteral("tmp/a.bin"), "a");
    const QString readOnly = Write(QStringLiteral("tmp/sub/b.bin"), "b");
    platform::SetReadOnly(readOnly, true);
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside")), Path(QStringLiteral("tmp/link"))));

    EXPECT_TRUE(DelTree(Path(QStringLiteral("tmp/"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("tmp"))));
    EXPECT_EQ(Read(outside), "keep");
    EXPECT_FALSE(DelTree(Path(QStringLiteral("tmp"))));

    ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside")), Path(QStringLiteral("alias"))));
    EXPECT_TRUE(DelTree(Path(QStringLiteral("alias"))));  // the link goes, not its target
    EXPECT_EQ(Read(outside), "keep");
}

// The recursive search with full paths reaches the hidden folder but does not follow the link
// maker/l, so elsewhere/x.dll is not found. The flat search adds bare names after what the list
// already holds.
TEST_F(UpdateHelpersTest, ListFolderFiles) {
    Write(QStringLiteral("maker/a/x.dll"), "1");
    Write(QStringLiteral("maker/a/y.txt"), "2");
    Write(QStringLiteral("maker/b/c/x.dll"), "3");
    Write(QStringLiteral("maker/.hidden/x.dll"), "4");
    Write(QStringLiteral("elsewhere/x.dll"), "5");
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("elsewhere")), Path(QStringLiteral("maker/l"))));

    QStringList found;
    ListFolderFiles(Path(QStringLiteral("maker")), found, QStringLiteral("x.dll"), true, true);
    EXPECT_EQ(found, QStringList({Path(QStringLiteral("maker/.hidden/x.dll")),
                                  Path(QStringLiteral("maker/a/x.dll")),
                                  Path(QStringLiteral("maker/b/c/x.dll"))}));

    QStringList names{QStringLiteral("kept")};
    ListFolderFiles(Path(QStringLiteral("maker/a/")), names, QStringLiteral("*.*"), false, false);
    EXPECT_EQ(names, QStringList({QStringLiteral("kept"), QStringLiteral("x.dll"),
                                  QStringLiteral("y.txt")}));
}

// ForceDir creates every missing level. When a file stands in the way, it throws Error whose text
// is the string loaded for kForceDirErrorId, formatted with the path.
TEST_F(UpdateHelpersTest, ForceDir) {
    const QString deep = Path(QStringLiteral("p/q/r"));
    ForceDir(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());

    const QString blocked = Write(QStringLiteral("file"), "x") + QStringLiteral("/sub");
    try {
        ForceDir(blocked);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), FormatText(LoadResString(kForceDirErrorId), {blocked}));
        EXPECT_TRUE(e.text().contains(blocked));
    }
}

// Answers map Ok to 1, Cancel to 2, Yes to 3 and No to 4. A default that is out of range (4 with
// OK only) or an unknown kind (9) falls back to OK; kind 3 with default 2 preselects No, and kind
// 4 with default 3 preselects Cancel. Every case expects the Question icon.
TEST(AppMessageBoxTest, PicksTheDefaultButtonAndMapsTheAnswer) {
    using platform::DialogButton;
    using Kind = platform::MessageDialogOutcome::Kind;
    const struct Case {
        int buttonsKind, defaultButton;
        DialogButton expectedDefault, pressed;
        int answer;
    } cases[] = {
        {1, 1, DialogButton::Ok, DialogButton::Ok, 1},
        {1, 4, DialogButton::Ok, DialogButton::Ok, 1},
        {2, 2, DialogButton::Cancel, DialogButton::Cancel, 2},
        {3, 2, DialogButton::No, DialogButton::Yes, 3},
        {4, 3, DialogButton::Cancel, DialogButton::No, 4},
        {9, 1, DialogButton::Ok, DialogButton::Ok, 1},
    };
    for (const Case& c : cases) {
        test::FakeMessageBoxUi ui;
        ui.Answer({Kind::Button, c.pressed});
        EXPECT_EQ(AppMessageBox(QStringLiteral("升级？"), c.buttonsKind, 2, c.defaultButton),
                  c.answer);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].defaultButton, c.expectedDefault) << c.buttonsKind;
        EXPECT_EQ(ui.shown[0].icon, platform::DialogIcon::Question);
        EXPECT_EQ(ui.shown[0].text, QStringLiteral("升级？"));
    }
}

// Closing through the title bar: a box with Cancel answers Cancel, Yes/No answers No, and an
// OK-only box has nothing else to mean than OK.
TEST(AppMessageBoxTest, TitleBarCloseAnswers) {
    using Kind = platform::MessageDialogOutcome::Kind;
    // Kinds 1 and 7 both answer OK on close, kinds 2 and 4 answer Cancel, and kind 3 answers No.
    const struct {
        int buttonsKind;
        int answer;
    } cases[] = {{1, 1}, {7, 1}, {2, 2}, {3, 4}, {4, 2}};
    for (const auto& c : cases) {
        test::FakeMessageBoxUi ui;
        ui.Answer({Kind::CloseBox, {}});
        EXPECT_EQ(AppMessageBox(QStringLiteral("x"), c.buttonsKind, 1), c.answer) << c.buttonsKind;
    }
}

// With nobody holding the file, the call returns false and leaves the list empty. Opening the file
// here makes this process its one listed user, with its own pid and program path.
TEST_F(UpdateHelpersTest, ProcessesUsingAFile) {
    const QString path = Write(QStringLiteral("held.dll"), "x");
    QList<FileUserProcess> users;
    EXPECT_FALSE(GetProcessesUsingFile(path, users));
    EXPECT_TRUE(users.isEmpty());

    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_TRUE(GetProcessesUsingFile(path, users));
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].ProcessId, QCoreApplication::applicationPid());
    EXPECT_EQ(users[0].ProgramPath, QCoreApplication::applicationFilePath());
}

class ComServerTest : public UpdateHelpersTest {
  protected:
    // Fails the test when registration does not throw, and checks the thrown text exactly.
    void ExpectError(const QString& path, const QString& text) {
        try {
            RegisterComServer(path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), text);
        }
    }
};

// Registration writes CLSID\{id}\InprocServer32 holding the library path and ProgID\CLSID holding
// the class id. The lookup accepts a lowercase class id and gives nothing for an unknown id or for
// a ProgID.
TEST_F(ComServerTest, RegistersTheDeclaredClassesWithoutLoadingTheLibrary) {
    const QString probe = QStringLiteral(VERSION_PROBE_COM);
    const QString first = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_FALSE(RegisteredProgId(first));
    RegisterComServer(probe);
    EXPECT_EQ(RegisteredProgId(first.toLower()), QStringLiteral("Probe.Viewer.1"));
    EXPECT_EQ(RegisteredProgId(QStringLiteral("{11111111-2222-3333-4444-555555555555}")),
              QStringLiteral("Probe.Other"));
    EXPECT_EQ(ReadRegistryString(kHKeyClassesRoot,
                                 QStringLiteral("CLSID\\%1\\InprocServer32").arg(first), {}, false),
              probe);
    EXPECT_EQ(
        ReadRegistryString(kHKeyClassesRoot, QStringLiteral("Probe.Viewer.1\\CLSID"), {}, false),
        first);
    EXPECT_FALSE(RegisteredProgId(QStringLiteral("{00000000-0000-0000-0000-000000000000}")));
    EXPECT_FALSE(RegisteredProgId(QStringLiteral("Probe.Viewer.1")));  // no class id
}

// A missing file and a shell script both fail to load. A program that loads but declares no class
// lacks the registration procedure. The bad probe fails the call, and its class id stays
// unregistered.
TEST_F(ComServerTest, Failures) {
    const QString missing = Path(QStringLiteral("missing.so"));
    ExpectError(missing, QStringLiteral("Failed to load \"%1\"").arg(missing));
    const QString text = Write(QStringLiteral("text.so"), "#!/bin/sh\n");
    ExpectError(text, QStringLiteral("Failed to load \"%1\"").arg(text));
    const QString plain = QCoreApplication::applicationFilePath();  // declares no class
    ExpectError(plain,
                QStringLiteral("DllRegisterServer procedure not found in \"%1\"").arg(plain));
    // A ProgID that would name another key is refused; nothing is written.
    const QString bad = QStringLiteral(VERSION_PROBE_COM_BAD);
    ExpectError(bad, QStringLiteral("Call to DllRegisterServer failed in \"%1\"").arg(bad));
    EXPECT_FALSE(RegisteredProgId(QStringLiteral("{22222222-2222-3333-4444-555555555555}")));
}

}  // namespace
}  // namespace portlex
