#pragma once

#include <QString>

// The update log: one line per event, each starting with the local date and time.
namespace portlex {

// The file `WriteUpgradeLog` appends to; empty = no log. Process-wide.
extern QString UpgradeLogPath;

// Appends "yyyy-mm-dd hh:mm:ss:zzz", a TAB and the text; creates the file when missing.
// Every failure is swallowed.
void WriteUpgradeLog(const QString& text);

// Empties the log file when it exists; failures are swallowed.
void ClearUpgradeLog();

}  // namespace portlex
