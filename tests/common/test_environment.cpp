#include "tests/common/test_environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "platform/settings.h"

namespace portlex::test {

const QString& TestHome() {
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/portlex-test-XXXXXX"));
    static const QString path = home.path();
    return path;
}

void WriteSettings(const QStringList& lines) {
    QFile file(platform::SettingsFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray content;
        for (const QString& line : lines) {
            const qsizetype slash = line.indexOf(u'/');
            content +=
                "[" + line.left(slash).toUtf8() + "]\n" + line.mid(slash + 1).toUtf8() + "\n";
        }
        file.write(content);
        // QSettings re-reads a file only when its size or time changed: two writes of the
        // same size within one clock tick must still differ in time.
        static QDateTime lastWrite;
        file.flush();
        QDateTime stamp = QDateTime::currentDateTimeUtc();
        if (lastWrite.isValid() && stamp <= lastWrite) stamp = lastWrite.addSecs(1);
        file.setFileTime(stamp, QFileDevice::FileModificationTime);
        lastWrite = stamp;
    }
    file.close();
    platform::ReloadSettings();
}

}  // namespace portlex::test
