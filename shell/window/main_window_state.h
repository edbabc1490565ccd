#pragma once

#include <cstdint>

#include <QString>

#include "shell/window/daily_log.h"

namespace portlex {

// What the main window keeps besides its controls; the start routine and the launcher
// read and write it too.
struct MainWindowState {
    QString DailyLogPath;
    bool VerboseLog = false;        // extra log lines ("debug" switch)
    bool UseLocalPackages = false;  // skip the application-package update ("localbpl")
    bool StartRoutineDone = false;
    bool StartedByPage = false;

    // Values of the start text.
    std::int32_t AppId = 0;
    QString UserIdText;
    QString AppIdText;
    QString UserPassText;

    // Application launch.
    QString LaunchIniPath;
    QString LaunchExePath;
    bool LaunchBusy = false;

    // Appends a line to the daily log.
    void Log(const QString& text) const { AppendDailyLog(DailyLogPath, text); }
};

}  // namespace portlex
