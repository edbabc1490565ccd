/*
 * Checks DecodeCompoundText against fixed byte strings and against what libX11 itself writes. Two
 * table tests run each row through the decoder under SCOPED_TRACE, so a failure names its row. The
 * first table covers well-formed sets and segments. The second covers damaged input, where the
 * expected text shows what becomes U+FFFD and what is dropped. LibX11Text opens the display named
 * by DISPLAY and converts between UTF-8 and COMPOUND_TEXT in the current C locale. The last test
 * has libX11 write titles in C.UTF-8, then reads those same bytes again in generated locales that
 * libX11 does not support.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <clocale>
#include <optional>

#include "platform/compound_text.h"
#include "tests/common/generated_locale.h"
#include "tests/common/xvfb_server.h"

// After Qt's headers: Xlib defines macros such as None, Bool and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace portlex {
namespace {

using platform::DecodeCompoundText;

// Each way COMPOUND_TEXT carries characters, and what is not text in it.
TEST(CompoundTextTest, ReadsEachSetAndSegment) {
    // Each row holds a label for SCOPED_TRACE, the raw property bytes and the expected text. A hex
    // escape runs on through any hex digits that follow it, so rows that need a letter or digit
    // after an escape split the literal in two.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"ASCII, tab and newline", "plan 1.txt\tx\n", QStringLiteral("plan 1.txt\tx\n")},
        {"Latin-1 right half at the start", "Caf\xE9", QStringLiteral("Café")},
        {"ISO 8859-5 right half", "\x1B-L\xBF\xE0\xD8", QStringLiteral("При")},
        {"ISO 8859-7 then back to Latin-1", "\x1B-F\xE1\x1B-A\xE9", QStringLiteral("αé")},
        {"GB 2312 in GR", "\x1B$)A\xBC\xBE\xB6\xC8.txt", QStringLiteral("季度.txt")},
        {"GB 2312 in GL", "\x1B$(A<>6H\x1B(B.txt", QStringLiteral("季度.txt")},
        {"JIS X 0208 in GR", "\x1B$)B\xC6\xFC\xCB\xDC", QStringLiteral("日本")},
        {"KS C 5601 in GR", "\x1B$)C\xC7\xD1\xB1\xB9", QStringLiteral("한국")},
        {"JIS X 0212 in GR", "\x1B$)D\xB0\xA1", QStringLiteral("丂")},
        {"JIS X 0201 roman and katakana", "\x1B(J\\~\x1B)I\xB1", QStringLiteral("¥‾ｱ")},
        {"sets mixed with a space inside a double-byte set", "a\x1B$)A\xBC\xBE \xB6\xC8\x1B-A\xE9",
         QStringLiteral("a季 度é")},
        {"UTF-8 segment", "x\x1B%G\xE2\x82\xAC\xF0\x9F\x98\x80\x1B%@\xE9",
         QStringLiteral("x€\U0001F600é")},
        {"UTF-8 segment to the end", "\x1B%G\xE4\xB8\xAD", QStringLiteral("中")},
        {"GBK extended segment", QByteArray("\x1B%/2\x80\x88gbk-0\x02\x81\x40", 14) + "z",
         QStringLiteral("丂z")},
        {"Big5 extended segment",
         QByteArray("\x1B%/2\x80\x89"
                    "big5-0\x02\xA4\xA4",
                    15),
         QStringLiteral("中")},
        {"direction marks", "\x9B\x31]ab\x9B]", QStringLiteral("ab")},
        {"other controls",
         QByteArray("a\x01\x7F\x85"
                    "b",
                    5),
         QStringLiteral("ab")},
    };
    // SCOPED_TRACE adds the row's name to any failure in this pass; EXPECT_EQ alone would not say
    // which row failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeCompoundText(c.bytes), c.text);
    }
}

// What a writer cannot be trusted to get right: the damage reads as U+FFFD or is left out, the
// text around it as written, and nothing is read past the end.
TEST(CompoundTextTest, DamagedTextReadsAroundTheDamage) {
    // U+FFFD, the replacement character the decoder puts where it cannot read a character.
    const QChar bad(0xFFFD);
    // An expected empty QString means the decoder must produce nothing at all, as for a lone or
    // truncated escape.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"escape cut at the end", "ab\x1B$)", QStringLiteral("ab")},
        {"lone escape", "\x1B", QString()},
        {"escape without a final byte",
         "\x1B$\x01"
         "a",
         QStringLiteral("a")},
        {"half a double-byte character", "\x1B$)A\xBC", QString(bad)},
        {"double-byte character across the halves",
         "\x1B$)A\xBC"
         "a",
         QString(bad) + QStringLiteral("a")},
        {"set not known", "\x1B$)Z\xA1\xA1x", QString(bad) + QStringLiteral("x")},
        {"96 set not known", "\x1B-z\xE9x", QString(bad) + QStringLiteral("x")},
        {"byte outside a 94 set", "\x1B)I\xFFx", QString(bad) + QStringLiteral("x")},
        {"not a character of the set", "\x1B$)A\xAA\xA1x", QString(bad) + QStringLiteral("x")},
        {"katakana outside its range", "\x1B)I\xE3\xF2O", QString(2, bad) + QStringLiteral("O")},
        {"extended segment longer than the text", "\x1B%/2\xFF\xFFgbk-0\x02\xB0\xA1",
         QStringLiteral("啊")},
        {"extended segment of an encoding not known", "\x1B%/1\x80\x87zz-0\x02\xE9x", QString(bad)},
        {"extended segment without a name's end",
         "\x1B%/1\x80\x83"
         "abc"
         "d",
         QString(bad) + QStringLiteral("d")},
        {"extended segment cut in its length", "\x1B%/1\x80", QString()},
        {"invalid UTF-8",
         "\x1B%G\xFF"
         "a\x1B%@",
         QString(bad) + QStringLiteral("a")},
        {"control sequence cut at the end", "a\x9B\x31", QStringLiteral("a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeCompoundText(c.bytes), c.text);
    }
    // A long title switching sets at every character.
    QByteArray mixed;
    // Appends 20000 pieces that alternate between two set switches. The expected size of 20000
    // means each piece must yield exactly one character, so no switch may drop or duplicate text
    // over a long input.
    for (int i = 0; i < 20000; ++i) mixed += i % 2 == 0 ? "\x1B$)A\xBC\xBE" : "\x1B-L\xBF";
    const QString text = DecodeCompoundText(mixed);
    EXPECT_EQ(text.size(), 20000);
    EXPECT_EQ(text.left(4), QStringLiteral("季П季П"));
}

// libX11's own conversion, in the locale this process runs in.
class LibX11Text {
  public:
    // XOpenDisplay(nullptr) uses the DISPLAY variable and returns null when no server answers;
    // callers check ok() before using the object.
    LibX11Text() : display_(XOpenDisplay(nullptr)) {}
    ~LibX11Text() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // The COMPOUND_TEXT libX11 writes for the text; nothing when it cannot.
    std::optional<QByteArray> Encode(const QString& text) {
        // utf8 must stay alive through the call, because list points into its buffer.
        QByteArray utf8 = text.toUtf8();
        char* list[] = {utf8.data()};
        XTextProperty property{};
        // Any status other than Success counts as failure, including libX11's positive count of
        // characters it could not convert, so a title libX11 could write only in part is never
        // compared.
        if (Xutf8TextListToTextProperty(display_, list, 1, XCompoundTextStyle, &property) !=
                Success ||
            property.value == nullptr)
            return std::nullopt;
        // With format 8, nitems is the byte count. The bytes are copied before XFree releases
        // property.value.
        QByteArray bytes(reinterpret_cast<const char*>(property.value),
                         static_cast<qsizetype>(property.nitems));
        XFree(property.value);
        return bytes;
    }
    QString Decode(const QByteArray& bytes) {
        XTextProperty property{};
        // The property borrows the buffer of bytes and owns nothing, so nothing here is freed. The
        // const_cast is needed only because XTextProperty's value pointer is not const.
        property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
        property.encoding = XInternAtom(display_, "COMPOUND_TEXT", False);
        property.format = 8;
        property.nitems = static_cast<unsigned long>(bytes.size());
        char** list = nullptr;
        int count = 0;
        // A negative result is an error. A positive one counts characters libX11 left unconverted
        // but still yields a list, which is read.
        if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) < 0 || list == nullptr)
            return {};
        QString text;
        // A property can hold several NUL-separated strings; they are joined into one text.
        for (int i = 0; i < count; ++i) text += QString::fromUtf8(list[i]);
        XFreeStringList(list);
        return text;
    }

  private:
    Display* display_;
};

// Titles in several scripts as libX11 writes them in a locale it lists read as libX11 reads
// them there, and as written also in a locale libX11 does not list, where libX11 reads none.
TEST(CompoundTextTest, ReadsWhatLibX11WritesInAnyLocale) {
    // The libX11 comparison needs an X server, so the test is skipped where Xvfb is missing.
    if (test::SharedXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    const QString titles[] = {
        QStringLiteral("quarterly.txt - Viewer"), QStringLiteral("Café crème.txt"),
        QStringLiteral("季度报告.txt - xterm"),   QStringLiteral("日本語の文書.txt"),
        QStringLiteral("한국어 문서.txt"),        QStringLiteral("Отчёт.txt — Ελληνικά"),
        QStringLiteral("Łódź żółć.txt"),          QStringLiteral("報告書 季度 € 😀.txt"),
    };
    // setlocale's returned string can be overwritten by the next call, so the name is copied
    // before the locale changes.
    const QByteArray before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    std::vector<QByteArray> written;
    {
        LibX11Text x11;
        ASSERT_TRUE(x11.ok());
        // The round trip through libX11 means something only in a locale that libX11 supports, so
        // this is a precondition.
        ASSERT_TRUE(XSupportsLocale());
        for (const QString& title : titles) {
            SCOPED_TRACE(title.toStdString());
            const std::optional<QByteArray> bytes = x11.Encode(title);
            ASSERT_TRUE(bytes.has_value());
            written.push_back(*bytes);
            // Both libX11 and DecodeCompoundText must turn libX11's own bytes back into the title.
            EXPECT_EQ(x11.Decode(*bytes), title);
            EXPECT_EQ(DecodeCompoundText(*bytes), title);
        }
    }
    // Restores the locale before the generated locales are set up.
    std::setlocale(LC_ALL, before.constData());

    // In each generated locale, EXPECT_FALSE(XSupportsLocale()) confirms that libX11 cannot read
    // there, yet the decoder must still produce every title from the bytes written earlier. A
    // GTEST_SKIP inside this loop ends the whole test.
    for (const char* unlisted : {"szl_PL.UTF-8", "ckb_IQ.UTF-8"}) {
        SCOPED_TRACE(unlisted);
        const test::GeneratedLocale locale(QString::fromLatin1(unlisted));
        if (!locale.ok()) GTEST_SKIP() << "localedef cannot make " << unlisted;
        LibX11Text x11;
        ASSERT_TRUE(x11.ok());
        EXPECT_FALSE(XSupportsLocale());
        // written lines up with titles by index, because any title that failed to encode stopped
        // the first loop with ASSERT.
        for (size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE(titles[i].toStdString());
            EXPECT_EQ(DecodeCompoundText(written[i]), titles[i]);
        }
    }
}

}  // namespace
}  // namespace portlex
