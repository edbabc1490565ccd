/*
 * Checks that the shared Xvfb server started by the test program does not outlive the program when
 * it aborts. The test runs its own executable again, filtered to this one test and marked by an
 * environment variable. That child starts the shared server, prints the server's process id and
 * aborts. The parent then waits for that id to end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

#include "platform/spawn.h"
#include "tests/common/test_environment.h"

namespace portlex {
namespace {

// Set in the child that starts the shared X server and aborts.
constexpr char kAbortMark[] = "PORTLEX_TEST_ABORT_WITH_XVFB";

// A test program that aborts takes its private X server with it.
TEST(PrivateDisplayTest, EndsWhenTheTestProgramAborts) {
    // In the marked child, 0 is printed when no server could be started. The parent's later check
    // that the id is above zero then fails rather than waiting on nothing.
    if (qEnvironmentVariableIsSet(kAbortMark)) {
        const test::XvfbServer* xvfb = test::SharedXvfb();
        std::printf("xvfb=%lld\n", xvfb != nullptr ? xvfb->pid() : 0LL);
        // Flushed by hand because abort() does not flush stdio buffers, and the parent reads the
        // id from the child's output.
        std::fflush(stdout);
        std::abort();
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kAbortMark), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrivateDisplayTest.EndsWhenTheTestProgramAborts")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // abort() raises SIGABRT, which QProcess reports as a crash exit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("xvfb=(\\d+)")).match(output);
    ASSERT_TRUE(found.hasMatch()) << output.toStdString();
    const pid_t xvfb = found.captured(1).toInt();
    ASSERT_GT(xvfb, 0) << output.toStdString();
    // Waits up to 20 seconds for the server to end once the program that started it is gone.
    EXPECT_TRUE(platform::WaitForProcessEnd(xvfb, 20000));
}

}  // namespace
}  // namespace portlex
