/*
 * Checks SplitCommandLine against a table of launch texts. Blanks and tabs separate arguments;
 * quotes group text and may sit inside a word; an empty quoted pair gives an empty argument; an
 * unclosed quote runs to the end. Backslashes stay literal unless they come before a quote.
 */
#include <gtest/gtest.h>

#include "tests/common/qt_printers.h"
#include "updater/command_line.h"

namespace portlex::updater {
namespace {

// Before a quote each pair of backslashes gives one backslash and an odd one escapes the quote:
// a\\\"b has three, so one pair and an escape give a\"b.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
    struct Case {
        const char* line;
        QStringList arguments;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"portlex://login/?QUJD", {"portlex://login/?QUJD"}},
        {"  a   b\tc  ", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(x"a b"y)", {"xa by"}},
        {R"("" b)", {"", "b"}},
        {R"(a "")", {"a", ""}},
        {R"("unclosed quote)", {"unclosed quote"}},
        // Backslashes count only before a quote.
        {R"(c:\dir\file)", {R"(c:\dir\file)"}},
        {R"("c:\dir with blank\\" next)", {R"(c:\dir with blank\)", "next"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(a\"b c)", {R"(a"b)", "c"}},
        {R"(a\\\\"b c")", {R"(a\\b c)"}},
        {R"(tail\\)", {R"(tail\\)"}},
        // Inside quotes a doubled quote is one literal quote.
        {R"("say ""hi"" now")", {R"(say "hi" now)"}},
        {"callfromsys=2 hide", {"callfromsys=2", "hide"}},
        {"张三 \"李 四\"", {"张三", "李 四"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.arguments) << c.line;
    }
}

}  // namespace
}  // namespace portlex::updater
