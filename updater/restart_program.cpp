/*
 * Builds the main program's path from its folder and starts it through the given function, after
 * splitting the job's command-line text into arguments.
 */
#include "updater/restart_program.h"

#include "platform/system_error_text.h"
#include "update/app_message_box.h"
#include "update/self_update_files.h"
#include "update/upgrade_log.h"
#include "updater/command_line.h"

namespace portlex::updater {

bool RestartMainProgram(const QString& programFolder, const QString& callParam,
                        const StartProgramFunction& start) {
    const QString program = programFolder + ProgramFileName();
    const QStringList arguments = SplitCommandLine(callParam);
    int error = 0;
    // A nonzero process id counts as started; the error value is only read when the start failed.
    if (start(program, arguments, programFolder, &error) != 0) return true;
    const QString text =
        QStringLiteral("无法启动%1：%2").arg(program, platform::SystemErrorText(error));
    WriteUpgradeLog(text);
    AppMessageBox(text, 1, 3);
    return false;
}

}  // namespace portlex::updater
