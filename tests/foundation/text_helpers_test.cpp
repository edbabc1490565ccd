/*
 * Tests for the text helpers: token cutting, list splitting, list and digit checks, address and
 * URL parsing, browser captions and date-time parsing. Most tests feed a table of inputs through
 * one helper and compare each result, streaming the input on failure. Date-time parsing reports
 * bad text through message boxes, so its fixture holds a FakeMessageBoxUi that records them for
 * the checks.
 */
#include <gtest/gtest.h>

#include "foundation/text_helpers.h"
#include "tests/common/fake_message_box_ui.h"

namespace portlex {
namespace {

struct FetchCase {
    const char* text;
    int count;
    const char* token;
    const char* rest;
};

TEST(FetchTokenTest, CutsAtFirstSeparatorElseSecond) {
    // The first separator wins when it occurs anywhere ("a:b,c" cuts at ':'), the second is used
    // when the first is absent, and count selects the token: a count past the last token returns
    // the last and empties the text, and a leading separator gives an empty token.
    const FetchCase cases[] = {
        {"a:b,c", 1, "a", "b,c"}, {"a,b", 1, "a", "b"}, {"abc", 1, "abc", ""},
        {"a:b:c", 2, "b", "c"},   {"a:b", 3, "b", ""},  {"", 1, "", ""},
        {":x", 1, "", "x"},
    };
    for (const FetchCase& c : cases) {
        QString text = QString::fromUtf8(c.text);
        QString token;
        // text is in-out: the token and its separator are removed from it.
        FetchToken(text, u':', u',', token, c.count);
        EXPECT_EQ(token, QString::fromUtf8(c.token)) << c.text << " count " << c.count;
        EXPECT_EQ(text, QString::fromUtf8(c.rest)) << c.text << " count " << c.count;
    }
    // With no second separator a ',' does not cut.
    QString text = QStringLiteral("a,b");
    QString token;
    FetchToken(text, u':', u'\0', token);
    EXPECT_EQ(token, QStringLiteral("a,b"));
}

TEST(SplitToListTest, PiecesAndEmptyItems) {
    struct Case {
        const char* text;
        bool keepEmpty;
        QStringList expected;
    } cases[] = {
        {"a;;b", false, {"a", "b"}},
        {"a;;b", true, {"a", "", "b"}},
        {"a;b;", false, {"a", "b"}},
        {" a ;b", false, {" a ", "b"}},
    };
    for (const Case& c : cases) {
        // Each list starts with a stale entry that the result must not contain, so the list is
        // cleared before filling; a trailing separator adds no item when empty items are dropped,
        // and spaces inside items are kept.
        QStringList list{QStringLiteral("old")};
        SplitToList(QString::fromUtf8(c.text), QStringLiteral(";"), list, c.keepEmpty);
        EXPECT_EQ(list, c.expected) << c.text;
    }
    QStringList untouched{QStringLiteral("old")};
    // Text of only spaces leaves the list as it was, not even cleared, even with empty items kept.
    SplitToList(QStringLiteral("   "), QStringLiteral(";"), untouched, true);
    EXPECT_EQ(untouched, QStringList{QStringLiteral("old")});

    QList<QByteArray> ansi;
    // The byte-string variant drops empty pieces the same way.
    SplitAnsiToList("x|y||", "|", ansi, false);
    EXPECT_EQ(ansi, (QList<QByteArray>{"x", "y"}));
}

TEST(TextTestsTest, CommaListDigitsAndRemoveChar) {
    EXPECT_TRUE(CommaListContains(QStringLiteral("b"), QStringLiteral("a,b,c")));
    // Items are compared exactly, with no trimming, so " b" does not match "b"; empty text is
    // found in an empty list, and the last item matches too.
    EXPECT_FALSE(CommaListContains(QStringLiteral("b"), QStringLiteral("a, b")));
    EXPECT_TRUE(CommaListContains(QString(), QString()));
    EXPECT_TRUE(CommaListContains(QStringLiteral("c"), QStringLiteral("a,c")));

    EXPECT_TRUE(IsDigits(QStringLiteral("0123")));
    EXPECT_FALSE(IsDigits(QString()));
    EXPECT_FALSE(IsDigits(QStringLiteral("12a")));
    // Only ASCII 0 to 9 count, and empty text is not digits.
    EXPECT_FALSE(
        IsDigits(QStringLiteral("١٢")));  // other scripts' digits are not decimal digits here

    // Removal ignores case, so both 'A' and 'a' go.
    EXPECT_EQ(RemoveChar(u'a', QStringLiteral("AbaC")), QStringLiteral("bC"));
    QString name = QStringLiteral("a*b/c");
    // SafeFileName changes its argument in place and returns it, turning '*' into '#' and '/' into
    // '$'.
    EXPECT_EQ(SafeFileName(name), QStringLiteral("a#b$c"));
    EXPECT_EQ(name, QStringLiteral("a#b$c"));
}

TEST(AddressTest, PublicAddressIsAPrefixTest) {
    struct Case {
        const char* address;
        bool isPublic;
    } cases[] = {{"172.16.0.1", false},
                 {"10.0.0.1", false},
                 {"192.168.1.1", false},
                 {"127.0.0.1", false},
                 {"x.x.x.x", false},
                 {"100.1.1.1", true},
                 {"", true},
                 {"1.10.2.3", true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsPublicAddress(QString::fromUtf8(c.address)), c.isPublic) << c.address;
}

TEST(AddressTest, UrlHostWithAndWithoutPortOrPath) {
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {{"http://host:8080/path/x.jsp", "host"},
                 {"http://host/path", "host"},
                 {"http://host", "host"},
                 {"http://10.1.2.3:80", "10.1.2.3"}};
    // The host ends at the first ':' or '/' after the scheme, or at the end of the text.
    for (const Case& c : cases)
        EXPECT_EQ(GetUrlHost(QString::fromUtf8(c.url)), QString::fromUtf8(c.host)) << c.url;
}

TEST(AddressTest, BrowserCaption) {
    const QString suffixed = QStringLiteral("Page - Microsoft Internet Explorer");
    // The kind is compared ignoring case, the suffix is added once even when the title already has
    // it, and other kinds leave the title as it is.
    EXPECT_EQ(MakeBrowserCaption(QStringLiteral("ie"), QStringLiteral("Page")), suffixed);
    EXPECT_EQ(MakeBrowserCaption(QStringLiteral("IE"), suffixed), suffixed);
    EXPECT_EQ(MakeBrowserCaption(QStringLiteral("chrome"), QStringLiteral("Page")),
              QStringLiteral("Page"));
}

class ParseDateTimeTest : public ::testing::Test {
  protected:
    // Created anew for each test, so ui.shown holds only that test's messages.
    test::FakeMessageBoxUi ui;
};

TEST_F(ParseDateTimeTest, ReadsTheThreeForms) {
    // 2014-10-17 is day 41929 after 1899-12-30.
    const double time = (8 * 3600 + 30 * 60 + 5) / 86400.0;
    EXPECT_DOUBLE_EQ(ParseDateTimeText(QStringLiteral("2014-10-17 08:30:05")), 41929 + time);
    EXPECT_DOUBLE_EQ(ParseDateTimeText(QStringLiteral("2014-10-17")), 41929);
    EXPECT_DOUBLE_EQ(ParseDateTimeText(QStringLiteral("08:30:05")), time);
    // Empty text gives 0 and shows no message.
    EXPECT_DOUBLE_EQ(ParseDateTimeText(QString()), 0);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(ParseDateTimeTest, ReportsBadTextsAndKeepsWhatWasRead) {
    // A five-character time is rejected with a message, and the whole value, date included, comes
    // back as 0.
    EXPECT_DOUBLE_EQ(ParseDateTimeText(QStringLiteral("2014-10-17 08:30")), 0);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(
        ui.shown[0].text.startsWith(QStringLiteral("2014-10-17 08:30\n传入的时间串不是8位")));

    // A time of the expected length but an hour of 25 shows a message yet keeps the date already
    // read.
    EXPECT_DOUBLE_EQ(ParseDateTimeText(QStringLiteral("2014-10-17 25:30:05")), 41929)
        << "a bad time keeps the date";
    // Month 13 makes the date fail, giving 0 and the third message.
    EXPECT_DOUBLE_EQ(ParseDateTimeText(QStringLiteral("2014-13-17")), 0);
    ASSERT_EQ(ui.shown.size(), 3u);
    EXPECT_TRUE(ui.shown[2].text.startsWith(QStringLiteral("时间串2014-13-17转换出错！")));
}

}  // namespace
}  // namespace portlex
