/*
 * Finds the icon of the application entry that starts a given program. It walks every .desktop
 * file under the applications folders, including subfolders. In each file's [Desktop Entry] group,
 * CommandOf takes the command of each Exec and TryExec line and StartsProgram compares it with the
 * program. The Icon of the first matching file is returned.
 */
#include "platform/desktop_entries.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace portlex::platform {
namespace {

// The program of an Exec line: its first word, without quotes.
QString CommandOf(const QString& exec) {
    const QString text = exec.trimmed();
    // A quoted command runs up to the next quote; `"/opt/a b/app" %f` gives /opt/a b/app. An
    // unclosed quote gives the rest of the text.
    if (text.startsWith(u'"')) return text.mid(1).section(u'"', 0, 0);
    return text.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

bool StartsProgram(const QString& command, const QFileInfo& program) {
    if (command.isEmpty()) return false;
    // Commands with a folder are compared by canonical path, so links resolve. A path that does
    // not exist has an empty canonical path and never matches.
    if (command.contains(u'/')) {
        const QString canonical = QFileInfo(command).canonicalFilePath();
        return !canonical.isEmpty() && canonical == program.canonicalFilePath();
    }
    // A bare command matches on the file name alone; PATH is not searched.
    return command == program.fileName();
}

}  // namespace

QString DesktopIconName(const QString& programPath) {
    const QFileInfo program(programPath);
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            QTextStream in(&file);
            // This state is per file, so one file's Exec cannot pair with another file's Icon.
            bool inEntry = false;
            bool starts = false;
            QString icon;
            while (!in.atEnd()) {
                const QString line = in.readLine().trimmed();
                if (line.startsWith(u'[')) {
                    inEntry = line == QLatin1String("[Desktop Entry]");
                    continue;
                }
                if (!inEntry) continue;
                if (line.startsWith(QLatin1String("Exec=")) ||
                    line.startsWith(QLatin1String("TryExec="))) {
                    // Once any Exec or TryExec line matches, the match stays. Of several Icon
                    // lines, the last one wins.
                    starts = starts || StartsProgram(CommandOf(line.section(u'=', 1)), program);
                } else if (line.startsWith(QLatin1String("Icon="))) {
                    icon = line.section(u'=', 1).trimmed();
                }
            }
            // A file needs both a match and a non-empty icon; otherwise the search goes on with
            // the next file.
            if (starts && !icon.isEmpty()) return icon;
        }
    }
    return {};
}

}  // namespace portlex::platform
