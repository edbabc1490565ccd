/*
 * Checks that numbered texts come in Chinese or English as the global UseChinese flag says, and
 * that there are two ways to reach them. LoadLangStr(n) takes the text number directly.
 * LoadResString takes n*10+1 for the Chinese text and n*10+2 for the English one. Numbers missing
 * from the table give empty text, and FormatText fills %s, %d and %.Nn placeholders from a list of
 * QVariant arguments.
 */
#include <gtest/gtest.h>

#include "tests/common/qt_printers.h"
#include "update/lang_strings.h"

namespace portlex {
namespace {

class LangStringsTest : public ::testing::Test {
  protected:
    // UseChinese is global and the tests switch it off, so each test hands it back as true to the
    // tests that follow.
    ~LangStringsTest() override { UseChinese = true; }
};

TEST_F(LangStringsTest, EachTextInBothLanguages) {
    const struct Case {
        int n;
        const char* chinese;
        const char* english;
    } cases[] = {
        {3, "更新%s", "upgrade%s"},
        {7, "传输速度: %.2nKB/秒", "Rate: %.2nKB/s"},
        {8, "剩余时间: %s ", "Rest time: %s "},
        {10, "正在更新, 请稍等...", "Upgrading,please wait..."},
        {11, "取消(&C)", "&Cancel"},
        {15, "代理密码(&P)：", "Proxy Pass(&P)"},
        {17, "确定(&O)", "&OK"},
        {21, "优先级", "Prior"},
        {25, "结束进程'%s'，是否确定？", "Terminate Process '%s', Confirm?"},
        {30, "暂缺", "No present"},
        {36, "自动更新", "auto upgrade"},
        {38, "无法创建目录'%s'!", "Cant't create folder '%s'"},
        {49, "下载文件'%s'与服务器版本校验码不一致. 服务器:%s 本地文件:%d",
         "download file '%s' crc not same to server, server: %s LocalFile: %d"},
        {54, "更新文件(%.1nKB/%.1nKB)", "Upgrading(%.1nKB/%.1nKB)"},
        {60, "用户手工取消!", "cancel by hand!"},
        {61, "解压文件'%s'", "Unzip file '%s'"},
        {71, "您的系统不支持XML,请先安装MSXML补丁!",
         "Your System no Support XML, Please Install MSXML Package!"},
        {81, "发现升级文件，是否立即更新?", "Find new file, upgrade now?"},
        {91, "用户已取消!", "user cancel!"},
        // Not in the table: 9, the ZIP component's 18 to 20, and past the end.
        {9, "", ""},
        {18, "", ""},
        {20, "", ""},
        {62, "", ""},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        UseChinese = true;
        EXPECT_EQ(LoadLangStr(c.n), QString::fromUtf8(c.chinese)) << c.n;
        // For n = 7 the resource number 71 gives the Chinese rate text and 72 gives the English
        // one.
        EXPECT_EQ(LoadResString(c.n * 10 + 1), QString::fromUtf8(c.chinese)) << c.n;
        UseChinese = false;
        EXPECT_EQ(LoadLangStr(c.n), QString::fromUtf8(c.english)) << c.n;
        EXPECT_EQ(LoadResString(c.n * 10 + 2), QString::fromUtf8(c.english)) << c.n;
    }
}

TEST_F(LangStringsTest, EveryNumberOfTheTableHasBothTexts) {
    // Every number in the table, written out in full: 3 to 8, 10 to 17, 21 to 61, 71, 81 and 91.
    QList<int> numbers = {3, 4, 5, 6, 7, 8, 71, 81, 91};
    for (int n = 10; n <= 17; ++n) numbers << n;
    for (int n = 21; n <= 61; ++n) numbers << n;
    for (int n : numbers) {
        EXPECT_FALSE(LoadResString(n * 10 + 1).isEmpty()) << n;
        EXPECT_FALSE(LoadResString(n * 10 + 2).isEmpty()) << n;
        // Only the suffixes 1 and 2 carry text, so for example 213 is empty even though 211 and
        // 212 are not.
        EXPECT_TRUE(LoadResString(n * 10 + 3).isEmpty()) << n;
    }
    EXPECT_TRUE(LoadResString(800).contains(QLatin1String("%s")));
}

// In these cases %.2n rounds to two decimals and groups thousands with commas, so 1234.567 gives
// 1,234.57. %% gives one percent sign, and a %d inside an argument is not expanded again. A
// placeholder with no argument left becomes empty, and an unknown or trailing % stays as written.
TEST_F(LangStringsTest, FormatFillsPlaceholders) {
    const struct Case {
        const char* format;
        QList<QVariant> args;
        const char* text;
    } cases[] = {
        {"Rate: %.2nKB/s", {1234.567}, "Rate: 1,234.57KB/s"},
        {"(%.1nKB/%.1nKB)", {0.0, 1234567.0 / 1024}, "(0.0KB/1,205.6KB)"},
        {"%d:%d\r%s", {307200, qint64(-1), QStringLiteral("x")}, "307200:-1\rx"},
        {"'%s' 100%% %d", {QStringLiteral("%d"), 5}, "'%d' 100% 5"},
        {"%s and %s", {QStringLiteral("one")}, "one and "},
        {"%x %", {}, "%x %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.text))
            << c.format;
    }
    // LangText(51, ...) looks up text 51 in the current language and fills it. English is chosen
    // so the expected text reads plainly.
    UseChinese = false;
    EXPECT_EQ(LangText(51, {QStringLiteral("a.dll"), QStringLiteral("gone")}),
              QStringLiteral("download file 'a.dll' fail, error message: gone"));
}

}  // namespace
}  // namespace portlex
