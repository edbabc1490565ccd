#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace portlex::platform {
namespace {

TEST(CodePageTest, LegacyDefaultIsGbk) {
    const QString text = QStringLiteral("中文abc");
    const QByteArray bytes = ToLegacy(text);
    EXPECT_EQ(bytes, QByteArray("\xD6\xD0\xCE\xC4"
                                "abc"));
    EXPECT_EQ(FromLegacy(bytes), text);
}

TEST(CodePageTest, UnmappableCharactersBecomeQuestionMarks) {
    // A character outside the BMP is one '?', not two.
    EXPECT_EQ(ToLegacy(QStringLiteral("a\U0001F600b\u0E01")), QByteArray("a?b?"));
}

TEST(CodePageTest, UnreadableBytesBecomeReplacementCharacters) {
    EXPECT_EQ(DecodeText(QByteArray("a\xFF"
                                    "b"),
                         "UTF-8"),
              QStringLiteral("a\uFFFDb"));
    // A lead byte cut off at the end of the input.
    EXPECT_EQ(FromLegacy(QByteArray("x\xD6")), QStringLiteral("x\uFFFD"));
}

}  // namespace
}  // namespace portlex::platform
