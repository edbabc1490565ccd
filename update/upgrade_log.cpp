/*
 * Appends time-stamped lines to the process-wide update log and empties that log; both calls do
 * nothing while UpgradeLogPath is empty.
 */
#include "update/upgrade_log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "foundation/logging.h"

namespace portlex {

QString UpgradeLogPath;

void WriteUpgradeLog(const QString& text) {
    if (UpgradeLogPath.isEmpty()) return;
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
    AppendLogLine(UpgradeLogPath, stamp + u'\t' + text, false);
}

void ClearUpgradeLog() {
    // Only an existing regular file is truncated; a missing log is not created here.
    if (UpgradeLogPath.isEmpty() || !QFileInfo(UpgradeLogPath).isFile()) return;
    QFile file(UpgradeLogPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
}

}  // namespace portlex
