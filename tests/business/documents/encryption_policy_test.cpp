/*
 * Tests the document-encryption policy: the NeedEncryptFile decision table, the EncryptionFlag
 * default, the decision log, and the plug-in calls CheckFileByPlugin and EncryptFileByPlugin,
 * which run against a test cipher library. Each test creates a TestLogin, so the code under test
 * reads its settings from that object's hash. PluginTest points the global AppDir at
 * CIPHER_PLUGIN_DIR and restores it afterwards. Failures are compared by their Error text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "business/documents/encryption_policy.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "tests/business/documents/test_login.h"
#include "tests/common/qt_printers.h"

namespace portlex {
namespace {

using test::TestLogin;

TEST(EncryptionPolicy, DecisionTable) {
    // One case per row: the three setting strings, the user's bEncryption mark, the extension and
    // document class passed in, and the expected constant.
    struct Row {
        const char* gear;
        qint32 bEncryption;
        const char* white;
        const char* black;
        const char* extension;
        qint32 docClass;
        int expected;
    };
    // By these rows, gear 1 needs a nonzero bEncryption while gear 2 ignores it, and a white-list
    // match wins even over a ".*" black list.
    const Row rows[] = {
        {"", 1, "", "", ".dwg", 0, kEncryptNo},  // no gear set: never
        {"0", 1, "", "", ".dwg", 0, kEncryptNo},
        {"1", 0, "", "", ".dwg", 0, kEncryptNo},  // the user is not marked
        {"1", 3, "", "", ".dwg", 0, kEncryptYes},
        {"1", 3, "", "", ".dwg", 6, kEncryptNo},  // class 6 and above never
        {"2", 0, "", "", ".dwg", 5, kEncryptYes},
        {"2", 0, "", "", ".dwg", 6, kEncryptNo},
        {"2", 0, ".dwg", "", ".DWG", 0, kEncryptNo},           // white list, case ignored
        {"2", 0, " .pdf | .dwg ", "", ".dwg", 0, kEncryptNo},  // items trimmed
        {"2", 0, ".dwg", ".*", ".dwg", 0, kEncryptNo},         // white beats the black list
        {"2", 0, "", ".*", ".txt", 0, kEncryptYes},
        {"2", 0, "", " .* ", ".txt", 0, kEncryptYes},
        {"2", 0, "", ".dwg|.pdf", ".PDF", 0, kEncryptYes},
        {"2", 0, "", ".dwg|.pdf", ".txt", 0, kEncryptNo},
        {"2", 0, "", ".dwg|.pdf", "", 0, kEncryptNo},    // a file without extension
        {"2|on", 0, "", "", ".txt", 0, kEncryptYes},     // the text before "|" counts
        {"-2", 0, "", "", ".txt", 0, kEncryptYes},       // the sign is dropped
        {"3", 9, "", "", ".dwg", 0, kEncryptUndecided},  // id path rule of the download
        {"7", 9, "", "", ".dwg", 0, kEncryptUndecided},
        {"two", 9, "", "", ".dwg", 0, kEncryptNo},  // unreadable: the default 0
    };
    for (const Row& row : rows) {
        // A fresh TestLogin per row installs itself and is uninstalled at the end of the
        // iteration, so no setting carries over to the next row.
        TestLogin login;
        login.settings = {{QStringLiteral("EncryptionGear"), QString::fromUtf8(row.gear)},
                          {QStringLiteral("NoEncryptFileExt"), QString::fromUtf8(row.white)},
                          {QStringLiteral("EncryptFileExt"), QString::fromUtf8(row.black)}};
        login.bEncryption = row.bEncryption;
        // The streamed context names the failing row; otherwise every row would report the same
        // source line.
        EXPECT_EQ(NeedEncryptFile(QString::fromUtf8(row.extension), row.docClass), row.expected)
            << "gear " << row.gear << " white " << row.white << " black " << row.black << " ext "
            << row.extension << " class " << row.docClass;
    }
}

TEST(EncryptionPolicy, FlagDefaultsToOneAndDecisionsAreLogged) {
    TestLogin login;
    // No EncryptionFlag setting exists yet, so this checks the fallback value.
    EXPECT_EQ(GetEncryptionFlag(), 1);
    login.settings[QStringLiteral("EncryptionFlag")] = QStringLiteral("2");
    EXPECT_EQ(GetEncryptionFlag(), 2);
    // The log is removed first so the checks below see only what this single NeedEncryptFile call
    // writes.
    QFile::remove(EncryptionLogPath());
    login.settings[QStringLiteral("EncryptionGear")] = QStringLiteral("2");
    login.settings[QStringLiteral("EncryptFileExt")] = QStringLiteral(".dwg");
    // Gear 2 with only ".dwg" black-listed and a ".txt" file is a not-listed, no-encryption case;
    // the log must hold both the gear line and the reason line.
    NeedEncryptFile(QStringLiteral(".txt"), 0);
    QFile log(EncryptionLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("EncryptionGear : 2加密"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" 不在名单内面不加密"))) << text.toStdString();
    // 0077 masks the group and other permission bits, so the log must carry owner permissions
    // only.
    EXPECT_EQ(QFile::permissions(EncryptionLogPath()) & 0077, 0);
}

class PluginTest : public ::testing::Test {
  protected:
    PluginTest() {
        savedAppDir = AppDir;
        // String-literal joining appends "/" to the build-time CIPHER_PLUGIN_DIR, so AppDir ends
        // with a separator.
        AppDir = QStringLiteral(CIPHER_PLUGIN_DIR "/");
        // By PluginFileMustBeAPlainNameInItsFolder, only the prefix 2 finds the library under
        // AppDir. The spaces around CipherInstalled must be trimmed, or CheckFileByPlugin could
        // not find the export.
        login.settings = {
            {QStringLiteral("EncryptionDLLName"), QStringLiteral("2|libtestcipher.so")},
            {QStringLiteral("EncryptionDLLFun1"), QStringLiteral(" CipherInstalled ")},
            {QStringLiteral("EncryptionDLLFun2"), QStringLiteral("CipherFile")}};
        // The file name has non-ASCII characters and a space; the plug-in receives it as char16_t
        // and converts it to UTF-8 itself.
        file = dir.filePath(QStringLiteral("图纸 a.dwg"));
        Write("ABC");
    }
    // Runs before the members are destroyed and restores the global, so later tests see the
    // original AppDir.
    ~PluginTest() override { AppDir = savedAppDir; }
    // ASSERT_TRUE in a void helper returns only from Write; the test itself goes on.
    void Write(const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Read() {
        QFile f(file);
        // An unreadable file gives an empty array, so the comparison fails visibly.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The "(no failure)" text makes EXPECT_EQ show when nothing was thrown; exceptions other than
    // Error propagate.
    static QString FailureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& error) {
            return error.text();
        }
        return QStringLiteral("(no failure)");
    }

    // Members are built in this order before the constructor body runs, so the login is already
    // installed when settings are filled.
    QString savedAppDir;
    TestLogin login;
    QTemporaryDir dir;
    QString file;
};

TEST_F(PluginTest, CheckAndEncipherThroughTheExports) {
    // CipherInstalled returns 1 and CipherAbsent returns 0; the check passes the export's result
    // through.
    EXPECT_EQ(CheckFileByPlugin(), 1);
    login.settings[QStringLiteral("EncryptionDLLFun1")] = QStringLiteral("CipherAbsent");
    EXPECT_EQ(CheckFileByPlugin(), 0);
    // The file is rewritten in place with the bytes CipherFile produces for "ABC".
    EncryptFileByPlugin(file);
    EXPECT_EQ(Read(), QByteArray("\x1b\x18\x19"));
}

TEST_F(PluginTest, FailuresOfThePlugin) {
    // A missing export.
    login.settings[QStringLiteral("EncryptionDLLFun1")] = QStringLiteral("Nope");
    EXPECT_EQ(FailureOf([] { CheckFileByPlugin(); }), QStringLiteral("无法找到Nope函数"));
    // An empty function name is expected to give the message without a name.
    login.settings[QStringLiteral("EncryptionDLLFun2")] = QString();
    EXPECT_EQ(FailureOf([this] { EncryptFileByPlugin(file); }), QStringLiteral("无法找到函数"));
    // A failing call leaves the file as it was.
    login.settings[QStringLiteral("EncryptionDLLFun2")] = QStringLiteral("CipherFile");
    // For a folder, CipherFile's fopen with "r+b" fails and it returns 0, which must surface as
    // this Error while the test file stays untouched.
    EXPECT_EQ(FailureOf([this] { EncryptFileByPlugin(dir.path()); }),
              QStringLiteral("加密文件出错！"));
    EXPECT_EQ(Read(), QByteArray("ABC"));
}

TEST_F(PluginTest, PluginFileMustBeAPlainNameInItsFolder) {
    struct Row {
        const char* setting;
        const char* failure;
    };
    // Names with folder parts, absolute paths, prefixes other than 2, an empty name and a
    // non-integer prefix must all be refused with the same text by both calls.
    const Row rows[] = {
        {"2|libnone.so", "无法装载：libnone.so"},
        {"2|../testcipher/libtestcipher.so", "无法装载：../testcipher/libtestcipher.so"},
        {"2|/usr/lib/x86_64-linux-gnu/libz.so.1", "无法装载：/usr/lib/x86_64-linux-gnu/libz.so.1"},
        {"1|libtestcipher.so", "无法装载：libtestcipher.so"},  // not in the system folder
        {"5|libtestcipher.so", "无法装载：libtestcipher.so"},  // no such place: no path
        {"2|", "无法装载："},
        {"x|libtestcipher.so", "'x' is not a valid integer value"},
    };
    for (const Row& row : rows) {
        login.settings[QStringLiteral("EncryptionDLLName")] = QString::fromUtf8(row.setting);
        EXPECT_EQ(FailureOf([] { CheckFileByPlugin(); }), QString::fromUtf8(row.failure))
            << row.setting;
        EXPECT_EQ(FailureOf([this] { EncryptFileByPlugin(file); }), QString::fromUtf8(row.failure))
            << row.setting;
    }
    // No row reached the cipher, so the file keeps its clear bytes.
    EXPECT_EQ(Read(), QByteArray("ABC"));
}

TEST_F(PluginTest, WithoutAPluginTheCheckSaysMinusOneAndTheFileStaysInClearWithALogLine) {
    // Without an "N|" prefix the check returns -1, and encrypting leaves the file in clear but
    // logs its path.
    login.settings[QStringLiteral("EncryptionDLLName")] = QStringLiteral("libtestcipher.so");
    EXPECT_EQ(CheckFileByPlugin(), -1);
    // Removed so the contains check refers only to this call's log line.
    QFile::remove(EncryptionLogPath());
    EncryptFileByPlugin(file);
    EXPECT_EQ(Read(), QByteArray("ABC"));
    QFile log(EncryptionLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(file));
}

}  // namespace
}  // namespace portlex
