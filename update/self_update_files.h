#pragma once

#include <QString>

#include "platform/settings.h"

// The program files that the self-update works on, and the names they carry.
namespace portlex {

// The name under which the server's file list carries the main program.
inline constexpr platform::SettingKey kProgramListName{"update/program_list_name", "portlex.exe"};
// The main program's file in the program folder.
inline constexpr platform::SettingKey kProgramFileName{"update/program_file", "portlex"};
// The updater's program file; a name without "/" lies in the program folder.
inline constexpr platform::SettingKey kUpdaterProgram{"update/updater_program", "portlexupgrade"};

// The main program's file name ("portlex").
QString ProgramFileName();
// A downloaded new main program: "~" before the extension ("portlex~").
QString DownloadedProgramName();
// The previous main program after a replacement: "_Bak" before the extension ("portlex_Bak").
QString BackupProgramName();
// The updater's path for the program folder (which ends with "/").
QString UpdaterProgramPath(const QString& programFolder);

// True when a file-list name stands for the main program (letter case ignored).
bool IsProgramListName(const QString& docName);

// Where an entry of the main program lives: below register type 10 the program file in the
// program folder, else the listed name in the system library folder.
QString ProgramEntryTarget(const QString& docName, int regType, const QString& programFolder);

}  // namespace portlex
