/*
 * Tests tracing. Each TraceArea has a logging category named "portlex." followed by the area.
 * Trace writes a line to standard error when its area is enabled. An area is enabled by Qt logging
 * rules, or all areas at once by the diagnostics/trace setting. StandardErrorOf captures what a
 * call writes by pointing descriptor 2 at a pipe. The fixture saves the IPC name prefix and
 * restores it, along with the logging rules, after each test, because WriteSettings replaces the
 * whole file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QProcess>

#include <cstdio>
#include <functional>

#include "platform/settings.h"
#include "platform/trace.h"
#include "tests/common/test_environment.h"

namespace portlex::platform {
namespace {

// What `write` puts on standard error.
QByteArray StandardErrorOf(const std::function<void()>& write) {
    // Flushing before the switch keeps earlier buffered output out of the pipe.
    std::fflush(stderr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[1]);
    write();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QByteArray out;
    char buffer[4096];
    // All writing is done before this first read, so the captured output must fit in the pipe's
    // buffer.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    ::close(pipeFds[0]);
    return out;
}

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override { prefix_ = SettingText(kIpcNamePrefix); }
    void TearDown() override {
        QLoggingCategory::setFilterRules(QString());
        // WriteSettings replaces the file, so the saved prefix is written back with it.
        test::WriteSettings({QStringLiteral("diagnostics/ipc_name_prefix=") + prefix_});
    }
    QString prefix_;
};

TEST_F(TraceTest, AreasAreSwitchedByLoggingRulesAndTheSettingSwitchesThemAll) {
    // Each case gives the logging rules, the trace setting and the exact lines expected. Rules can
    // enable one area, or enable all areas and switch one off. In the last case the setting writes
    // both lines even though a rule turned http off.
    struct Case {
        const char* rules;
        bool setting;
        QByteArray written;
    } cases[] = {
        {"", false, ""},
        {"portlex.http.debug=true", false, "http line\n"},
        {"portlex.*.debug=true\nportlex.http.debug=false", false, "update line\n"},
        {"portlex.http.debug=false", true, "http line\nupdate line\n"},
    };
    for (const Case& c : cases) {
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        // The prefix is written again each time because WriteSettings replaces every value.
        test::WriteSettings({c.setting ? QStringLiteral("diagnostics/trace=true")
                                       : QStringLiteral("diagnostics/trace=false"),
                             QStringLiteral("diagnostics/ipc_name_prefix=") + prefix_});
        const QByteArray written = StandardErrorOf([] {
            Trace(TraceArea::Http, QStringLiteral("http line"));
            Trace(TraceArea::Update, QStringLiteral("update line"));
        });
        EXPECT_EQ(written, c.written) << c.rules << " setting " << c.setting;
        // TraceEnabled must agree with what Trace actually wrote for each area.
        EXPECT_EQ(TraceEnabled(TraceArea::Http), c.written.contains("http"));
        EXPECT_EQ(TraceEnabled(TraceArea::Update), c.written.contains("update"));
    }
}

TEST_F(TraceTest, CategoriesCarryTheAreaNames) {
    EXPECT_STREQ(TraceCategory(TraceArea::Http).categoryName(), "portlex.http");
    EXPECT_STREQ(TraceCategory(TraceArea::Transfer).categoryName(), "portlex.transfer");
    EXPECT_STREQ(TraceCategory(TraceArea::Start).categoryName(), "portlex.start");
    EXPECT_STREQ(TraceCategory(TraceArea::Launch).categoryName(), "portlex.launch");
    EXPECT_STREQ(TraceCategory(TraceArea::Update).categoryName(), "portlex.update");
}

// A thread the program never stops (a watch that still looks for a window) may trace and read
// settings while exit runs the destructors of static objects.
TEST_F(TraceTest, ThreadsTraceSafelyWhileTheProgramExits) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // TRACING_EXIT_CHILD is a program path fixed at build time. Standard output and error are
    // merged so a sanitizer report would show in the checks below.
    child.start(QStringLiteral(TRACING_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("Sanitizer")) << output.toStdString();
}

}  // namespace
}  // namespace portlex::platform
