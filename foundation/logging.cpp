/*
 * Builds each log line in full, then opens the file for appending and writes it with a single
 * call, so each line lands at the end of the file.
 */
#include "foundation/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QTime>

#include "platform/unique_fd.h"

namespace portlex {

void AppendLogLine(const QString& fileName, const QString& text, bool stamp) {
    QString line;
    // The stamp reads like "09:05:03:007" followed by a TAB.
    if (stamp) line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + u'\t';
    line += text;
    line += QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();

    // Qt's file-name encoding gives the bytes the system call expects; mode 0600 applies only when
    // the call creates the file.
    const QByteArray path = QFile::encodeName(fileName);
    const platform::UniqueFd fd(
        ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return;
    // One write keeps lines of concurrent writers whole.
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), bytes.constData(), bytes.size());
}

}  // namespace portlex
