#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/settings.h"
#include "shell/self_update/self_update_host.h"

// The main program replacing itself: the download that the login page asks for, and the
// replacement of the program file by an instance started with "upgrade".
namespace portlex {

class TEmWeb_Form;

// The most bytes a downloaded main program may have, whatever the server's list says.
inline constexpr platform::SettingKey kProgramMaxBytes{"update/max_program_bytes", "536870912"};

// Downloads a new main program from `address` (no longer than the largest program the
// server's file list names, nor than `kProgramMaxBytes`), checks it against the main
// program's entry in the server's file list (size and CRC), saves it as the downloaded program and
// starts it with "upgrade" and this process's arguments, then tells the application to quit. Raises
// Error, with nothing started, when the host is not allowed, a request fails, the download
// does not match the list or cannot be saved, or the start fails.
void DownloadSelfUpgrade(const QString& address, SelfUpgradeHost& host);
void DownloadSelfUpgrade(TEmWeb_Form& window, const QString& address);

// Raises Error unless the bytes match a main-program entry of the program folder in the
// file list below the first of `listBases` (each ending with "/") that answers with one.
void CheckDownloadedProgram(const QByteArray& program, const QStringList& listBases);

// The replacement at an "upgrade" start: keeps the program file as the backup, puts a copy
// of the running file in its place (a temporary file renamed over it, so the folder always
// holds a program), restarts it with the arguments other than "upgrade" and tells the
// application to quit. True when it handed over; false leaves a working program file in
// place and the instance goes on as an ordinary start.
bool ReplaceProgramAtUpgradeStart(SelfUpgradeHost& host);
// For MainWindowSetup::replaceProgram.
bool ReplaceProgram(TEmWeb_Form& window);

}  // namespace portlex
