#pragma once

#include <QString>

namespace portlex {

// Appends one line, ending in CR LF, to a text file (UTF-8). With `stamp` the line starts
// with the local time "hh:mm:ss:zzz" and a TAB. A missing file is created; a missing folder
// is not. Every failure is swallowed.
void AppendLogLine(const QString& fileName, const QString& text, bool stamp);

}  // namespace portlex
