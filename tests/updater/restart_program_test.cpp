/*
 * Tests RestartMainProgram, which starts the program named portlex in the given folder, with the
 * launch text split into arguments. In the first test the program is a shell script that records
 * its working folder and arguments, showing that shell syntax in the launch text reaches it as
 * plain words. With no program present, the second test expects a logged failure and one message
 * box. RealStart plugs in platform::SpawnProgram as the starter.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "platform/spawn.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"
#include "update/upgrade_log.h"
#include "updater/restart_program.h"

namespace portlex::updater {
namespace {

using test::ReadAll;
using test::WriteAll;

StartProgramFunction RealStart() {
    return [](const QString& program, const QStringList& arguments, const QString& folder,
              int* error) { return platform::SpawnProgram(program, arguments, folder, error); };
}

TEST(RestartMainProgram, StartsTheProgramWithTheSplitLaunchTextNeverThroughAShell) {
    QTemporaryDir folder;
    const QString programFolder = folder.path() + u'/';
    // The program writes its working folder and each argument on a line of its own.
    WriteAll(programFolder + QStringLiteral("portlex"),
             "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.tmp\" && "
             "mv \"$0.tmp\" \"$0.out\"\n");
    // The script must be executable to be started directly.
    QFile::setPermissions(programFolder + QStringLiteral("portlex"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::FakeMessageBoxUi boxes;

    // "$(touch x);y" would create x if a shell expanded it; instead it splits at the blank into
    // two plain arguments.
    ASSERT_TRUE(RestartMainProgram(
        programFolder, QStringLiteral(R"(portlex://login/?QUJD "a b" $(touch x);y)"), RealStart()));
    const QString out = programFolder + QStringLiteral("portlex.out");
    // The program runs on its own; the script renames its output only when done, so the .out file
    // appears whole within the 10 s wait.
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(out) && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_EQ(QString::fromUtf8(ReadAll(out)),
              folder.path() + QStringLiteral("\nportlex://login/?QUJD\na b\n$(touch\nx);y\n"));
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("x")));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(RestartMainProgram, AMissingProgramIsLoggedAndShown) {
    QTemporaryDir folder;
    const QString programFolder = folder.path() + u'/';
    // UpgradeLogPath is global, so it is cleared at the end to keep later tests from writing to
    // this log.
    UpgradeLogPath = programFolder + QStringLiteral("mylog.log");
    test::FakeMessageBoxUi boxes;

    EXPECT_FALSE(RestartMainProgram(programFolder, QStringLiteral("hide"), RealStart()));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains(programFolder + QStringLiteral("portlex")));
    EXPECT_TRUE(ReadAll(UpgradeLogPath).contains(QStringLiteral("无法启动").toUtf8()));
    UpgradeLogPath.clear();
}

}  // namespace
}  // namespace portlex::updater
