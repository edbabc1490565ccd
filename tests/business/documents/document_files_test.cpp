/*
 * Tests for the document file helpers: the CAD working folder text and its local mapping, the
 * daily document log, the instance index file with its counted headers, the workspace lookup from
 * a document's IdPath, and the optional objects built by TRNVDoc's constructor. Each test sets up
 * its own temporary folder or TestLogin, so the tests share no state; the one global they touch,
 * CadWorkingFolderPath, is cleared again by the log test. The index tests compare whole files byte
 * for byte, so padding, header counts and CRLF line endings are all checked.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "business/documents/document_files.h"
#include "business/documents/rnv_doc.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "platform/user_folders.h"
#include "tests/business/documents/test_login.h"
#include "tests/common/qt_printers.h"

namespace portlex {
namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERTs end only this helper on failure; the calling test goes on and fails at its next
// comparison.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(CadWorkingFolder, SettingGivesTheFolderWithItsSuffix) {
    // Every expected folder ends in this suffix, which carries its own trailing backslash.
    const QString suffix = QStringLiteral("cad.{BDEADF00-C265-11d0-BCED-00A0C90AB50F}\\");
    struct Row {
        const char* setting;
        QString expected;
    };
    // An empty setting, or one whose first character is not a letter, falls back to drive C; a
    // bare letter or "D:" gets ":\" added; a setting that already ends in the suffix keeps a
    // single copy; "*" becomes "#".
    const Row rows[] = {
        {"", QStringLiteral("C:\\") + suffix},
        {"D", QStringLiteral("D:\\") + suffix},
        {"D:", QStringLiteral("D:\\") + suffix},
        {":x", QStringLiteral("C:\\") + suffix},
        // The suffix joins a setting that already holds a backslash without a separator.
        {"D:\\Work", QStringLiteral("D:\\Work") + suffix},
        {"E:\\a\\cad.{BDEADF00-C265-11d0-BCED-00A0C90AB50F}\\", QStringLiteral("E:\\a\\") + suffix},
        {"D:\\x*y", QStringLiteral("D:\\x#y") + suffix},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CadWorkingFolderText(QString::fromUtf8(row.setting)), row.expected)
            << row.setting;
    }
    // TestLogin supplies the CadWorkingFolder setting that GetCadWorkingFolder reads.
    test::TestLogin login;
    login.settings[QStringLiteral("CadWorkingFolder")] = QStringLiteral("d:\\Work\\..\\..\\up");
    const QString folder = GetCadWorkingFolder();
    // Traced: the suffix joins straight onto "up", then the path is mapped under
    // DataFolder()/drives with the drive letter upper-cased, backslashes turned into slashes, the
    // ".." segments dropped instead of climbing out of D, and the suffix's trailing backslash
    // replaced by "/".
    EXPECT_EQ(folder, platform::DataFolder() + QStringLiteral("/drives/D/Work/up") +
                          suffix.chopped(1) + u'/');
    // GetCadWorkingFolder also stores its result in the global CadWorkingFolderPath.
    EXPECT_EQ(CadWorkingFolderPath, folder);
}

TEST(DocumentLog, WritesOnlyWhenTheCadFolderExists) {
    QTemporaryDir dir;
    // Named with a trailing slash but not created yet, so the first append has nowhere to go.
    CadWorkingFolderPath = dir.filePath(QStringLiteral("cad/"));
    AppendDocumentLog(QStringLiteral("lost"));
    // No log folder is made while the CAD folder itself is missing.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("cad/log"))).exists());
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("cad"))));
    AppendDocumentLog(QStringLiteral("开始下载文件：a.dwg"));
    // One file a day, named by the current date, in a log folder inside the CAD folder.
    const QString log = dir.filePath(QStringLiteral("cad/log/")) +
                        QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                        QStringLiteral(".log");
    const QString text = QString::fromUtf8(ReadAll(log));
    // Each line is a date and time down to milliseconds, a tab, the text in UTF-8 and CRLF; the
    // anchors prove it is the only line.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(
                "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\t开始下载文件：a.dwg\r\n$"))
            .match(text)
            .hasMatch())
        << text.toStdString();
    // Clearing the global keeps later tests from writing into this deleted temporary folder.
    CadWorkingFolderPath.clear();
}

TEST(InstanceIndex, FileIsByteExact) {
    QTemporaryDir dir;
    // A fresh index holds two bare INST_IDX headers with no count.
    EnsureInstanceIndex(dir.path());
    const QString path = dir.filePath(QStringLiteral("proeidxfile.idx"));
    EXPECT_EQ(ReadAll(path), QByteArray("INST_IDX\r\nINST_IDX\r\n"));
    // Forty characters, longer than the id field, so it gets no padding.
    const QString longId(40, u'L');
    AddInstanceIndexEntry(dir.path(),
                          InstanceIndexEntry(QStringLiteral("inst-1"), QStringLiteral("gen")));
    AddInstanceIndexEntry(dir.path(), InstanceIndexEntry(longId, QStringLiteral("gen")));
    // An entry already there is not added again.
    AddInstanceIndexEntry(dir.path(),
                          InstanceIndexEntry(QStringLiteral("inst-1"), QStringLiteral("gen")));
    AddInstanceIndexEntry(dir.path(),
                          InstanceIndexEntry(QStringLiteral("实例"), QStringLiteral("gen")));
    // The count, 3, right-aligned to 16 columns; the duplicate entry is not counted.
    const QByteArray header = "INST_IDX       3\r\n";
    QByteArray expected = header;
    // Each entry is "1" and three spaces, the id padded to 36 characters ("inst-1" is 6 plus 30)
    // and the generic name padded to 35 (3 plus 32).
    expected += "1   inst-1" + QByteArray(30, ' ') + "gen" + QByteArray(32, ' ') + "\r\n";
    expected += "1   " + QByteArray(40, 'L') + "gen" + QByteArray(32, ' ') + "\r\n";
    // The legacy code page: two bytes a character, padded by characters.
    expected += "1   \xca\xb5\xc0\xfd" + QByteArray(34, ' ') + "gen" + QByteArray(32, ' ') + "\r\n";
    // The same counted header closes the file after the entries.
    expected += header;
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(InstanceIndex, HeaderWidthShrinksWithTheCount) {
    // Two bare headers as EnsureInstanceIndex writes them, with no entries.
    QList<QByteArray> lines{"INST_IDX", "INST_IDX"};
    // UpdatedInstanceIndex works on lines without line endings and returns the whole new list, one
    // entry added a call.
    for (int i = 0; i < 10; ++i) lines = UpdatedInstanceIndex(lines, QByteArray::number(i));
    ASSERT_EQ(lines.size(), 12);
    // Two digits leave six spaces, so the header stays 16 columns wide.
    EXPECT_EQ(lines.first(), "INST_IDX      10");
    EXPECT_EQ(lines.last(), lines.first());
}

// Files another program left: no entry line is lost or changed by the rewrite, and adding the
// same entry twice gives the same file.
TEST(InstanceIndex, RewriteKeepsEveryEntryLine) {
    // The entry every case adds, without its CRLF.
    const QByteArray entry = "1   inst-2" + QByteArray(30, ' ') + "gen" + QByteArray(32, ' ');
    const QByteArray other = "1   inst-1" + QByteArray(30, ' ') + "gen" + QByteArray(32, ' ');
    // Entries found without headers gain both headers, LF endings become CRLF, and the line that
    // is not UTF-8 is copied byte for byte while the count rises from 1 to 2.
    const struct Case {
        const char* what;
        QByteArray file;
        QByteArray expected;
    } cases[] = {
        {"empty file", "", "INST_IDX       1\r\n" + entry + "\r\nINST_IDX       1\r\n"},
        {"entry lines without headers", other + "\n" + entry + "\n",
         "INST_IDX       2\r\n" + other + "\r\n" + entry + "\r\nINST_IDX       2\r\n"},
        {"a line in another code page",
         "INST_IDX       1\r\n1   \x80\xff\xe5\xae\x9e\r\nINST_IDX\r\n",
         "INST_IDX       2\r\n1   \x80\xff\xe5\xae\x9e\r\n" + entry + "\r\nINST_IDX       2\r\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("proeidxfile.idx"));
        WriteAll(path, c.file);
        // The second pass adds a duplicate and must leave the file exactly as the first pass wrote
        // it.
        for (int i = 0; i < 2; ++i) {
            AddInstanceIndexEntry(
                dir.path(), InstanceIndexEntry(QStringLiteral("inst-2"), QStringLiteral("gen")));
            EXPECT_EQ(ReadAll(path), c.expected) << c.what << ", time " << i + 1;
        }
    }
}

// A drawing id from an answer that holds a line break would add lines of its choosing.
TEST(InstanceIndex, EntryWithALineBreakIsRefused) {
    QTemporaryDir dir;
    EnsureInstanceIndex(dir.path());
    const QString path = dir.filePath(QStringLiteral("proeidxfile.idx"));
    // Both an LF and a lone CR count as line breaks.
    for (const QString& id : {QStringLiteral("a\nINST_IDX"), QStringLiteral("a\rb")}) {
        EXPECT_THROW(AddInstanceIndexEntry(dir.path(), InstanceIndexEntry(id, QStringLiteral("g"))),
                     Error);
        // A refused entry leaves the bare headers untouched.
        EXPECT_EQ(ReadAll(path), QByteArray("INST_IDX\r\nINST_IDX\r\n"));
    }
}

TEST(DocumentWorkspace, IdPathGivesTheWorkspace) {
    test::TestLogin login;
    // Pairs of a workspace id and a value; in these rows only workspace 12, whose value is -8,
    // counts as special.
    login.workspaces = {{12, -8}, {34, 1}};
    struct Row {
        const char* idPath;
        bool special;
    };
    // The first backslash-separated element of IdPath picks the workspace: "34\12" uses 34 though
    // 12 follows, and "ab" or an empty path matches none of these workspaces.
    const Row rows[] = {
        {"12\\34\\56", true}, {"12", true}, {"34\\12", false}, {"ab\\12", false}, {"", false}};
    for (const Row& row : rows) {
        TRNVDoc doc;
        doc.IdPath = QString::fromUtf8(row.idPath);
        EXPECT_EQ(doc.IsInSpecialWorkspace(), row.special) << row.idPath;
    }
    // With a workspace 0 valued -8, a first element that is not a number now matches it.
    login.workspaces = {{0, -8}};
    TRNVDoc doc;
    doc.IdPath = QStringLiteral("ab\\12");
    EXPECT_TRUE(doc.IsInSpecialWorkspace());  // a first element that is no number reads as 0
}

TEST(DocumentClasses, ConstructionAndPadding) {
    // Default construction builds the relation object and leaves the sub-drawing list empty.
    TRNVDoc doc;
    EXPECT_EQ(doc.ServiceWord, QStringLiteral("docman"));
    EXPECT_NE(doc.RNVDocTssRelationOfRNVDoc, nullptr);
    EXPECT_EQ(doc.DocOfSubDraw, nullptr);
    // These three flags give the opposite set of owned objects: no relation object, a sub-drawing
    // list and ObjCross, but no ObjDefProp.
    TRNVDoc holder(false, true, true);
    EXPECT_EQ(holder.RNVDocTssRelationOfRNVDoc, nullptr);
    EXPECT_NE(holder.DocOfSubDraw, nullptr);
    EXPECT_NE(holder.ObjCross, nullptr);
    EXPECT_EQ(holder.ObjDefProp, nullptr);
    EXPECT_FALSE(doc.UsesSaxParser(3));
    // PadRight pads with spaces up to the width and never cuts a longer string.
    EXPECT_EQ(PadRight(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
    EXPECT_EQ(PadRight(QStringLiteral("abcdef"), 4), QStringLiteral("abcdef"));
}

}  // namespace
}  // namespace portlex
