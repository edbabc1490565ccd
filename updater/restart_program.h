#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

#include <functional>

namespace portlex::updater {

// Starts a program with an argument list in a working folder; the process id, or 0 with
// `error` set to an errno value.
using StartProgramFunction =
    std::function<pid_t(const QString& program, const QStringList& arguments,
                        const QString& workingFolder, int* error)>;

// Starts the main program of `programFolder` (which ends with "/") in that folder, its
// arguments split from the job's command-line text. A failure is written to the update log
// and shown in a box; false then.
bool RestartMainProgram(const QString& programFolder, const QString& callParam,
                        const StartProgramFunction& start);

}  // namespace portlex::updater
