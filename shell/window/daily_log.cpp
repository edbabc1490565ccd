/*
 * Builds the path of the day's log file under the program folder, creates the log folder, and
 * appends lines to that file.
 */
#include "shell/window/daily_log.h"

#include <QDir>

#include "foundation/logging.h"

namespace portlex {

QString DailyLogPathFor(const QString& programFolder, const QDate& date) {
    // The folder is put in front unchanged, so it must already end with "/".
    return QStringLiteral("%1log/%2.log")
        .arg(programFolder,
             QStringLiteral("tavrel_im") + date.toString(QStringLiteral("yyyyMMdd")));
}

QString PrepareDailyLog(const QString& programFolder, const QDate& date) {
    QDir().mkpath(programFolder + QStringLiteral("log"));
    return DailyLogPathFor(programFolder, date);
}

void AppendDailyLog(const QString& path, const QString& text) {
    // An empty path means no log, and nothing is written.
    if (!path.isEmpty()) AppendLogLine(path, text, true);
}

}  // namespace portlex
