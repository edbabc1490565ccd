#pragma once

#include <QDate>
#include <QString>

namespace portlex {

// The main window's daily log: "log/tavrel_im<yyyymmdd>.log" in the program folder
// (`programFolder` ends with "/").
QString DailyLogPathFor(const QString& programFolder, const QDate& date);

// Creates the log folder when missing (a failure only means no log) and returns the path.
QString PrepareDailyLog(const QString& programFolder, const QDate& date);

// Appends "hh:mm:ss:zzz", a TAB and the text; never fails visibly.
void AppendDailyLog(const QString& path, const QString& text);

}  // namespace portlex
