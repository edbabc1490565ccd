/*
 * Finds and starts the desktop's default application for a file by the XDG rules.
 * DefaultApplicationEntry turns a MIME type into a list of candidate names. EntryForType searches
 * the mimeapps and defaults lists, then each mimeinfo.cache, for the first desktop id that
 * EntryPath resolves to an installed, visible entry with an Exec line. OpenWithDefaultApplication
 * finds the file's type, reads that entry's Exec line, turns it into arguments with ExecArguments
 * and starts the program. ReadGroup is the one reader of every list, cache and entry.
 */
#include "platform/default_application.h"

#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

#include "platform/spawn.h"

namespace portlex::platform {

namespace {

// The key-value pairs of one group of an INI-style desktop file.
QHash<QString, QString> ReadGroup(const QString& path, const QString& group) {
    // A file that cannot be opened gives an empty hash, so callers skip missing lists and caches
    // without a separate check.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
    bool inGroup = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // Only an exact header match enters the group, and any other header leaves it; a group
            // that appears twice is read both times.
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines with no "=" and lines whose key would be empty, such as "=value".
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first value of a key wins; later duplicates, even in a repeated group, are ignored.
        if (!values.contains(key)) values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

QStringList ApplicationFolders() {
    QStringList folders;
    for (const QString& base :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        // QStandardPaths lists the user's own data folder before the system ones, so user entries
        // are found first.
        folders.append(base + QStringLiteral("/applications"));
    }
    return folders;
}

// The installed entry of a desktop id; empty when none.
QString EntryPath(const QString& desktopId) {
    // Ids containing "/" are refused so the joined path cannot leave an applications folder.
    if (desktopId.isEmpty() || desktopId.contains(u'/') ||
        !desktopId.endsWith(QLatin1String(".desktop"))) {
        return {};
    }
    for (const QString& folder : ApplicationFolders()) {
        const QString path = folder + u'/' + desktopId;
        // The first folder that holds the id decides. A hidden or Exec-less entry there ends the
        // search with no result and does not fall back to a copy in a later folder.
        if (QFileInfo(path).isFile()) {
            const QHash<QString, QString> entry = ReadGroup(path, QStringLiteral("Desktop Entry"));
            if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true")) return {};
            if (entry.value(QStringLiteral("Exec")).isEmpty()) return {};
            return path;
        }
    }
    return {};
}

QStringList MimeAppsLists() {
    QStringList lists;
    for (const QString& base :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        // Configuration lists come first, then each applications folder's mimeapps.list and
        // defaults.list, all in search-path order.
        lists.append(base + QStringLiteral("/mimeapps.list"));
    }
    for (const QString& folder : ApplicationFolders()) {
        lists.append(folder + QStringLiteral("/mimeapps.list"));
        lists.append(folder + QStringLiteral("/defaults.list"));
    }
    return lists;
}

QString EntryForType(const QString& mimeType) {
    for (const QString& list : MimeAppsLists()) {
        // The value is a ";"-separated list of ids tried in order. For "a.desktop;b.desktop" with
        // a.desktop not installed, b.desktop is used.
        const QString ids = ReadGroup(list, QStringLiteral("Default Applications")).value(mimeType);
        for (const QString& id : ids.split(u';', Qt::SkipEmptyParts)) {
            const QString path = EntryPath(id.trimmed());
            if (!path.isEmpty()) return path;
        }
    }
    // The caches are consulted only after no list named a usable entry.
    for (const QString& folder : ApplicationFolders()) {
        const QString cache = folder + QStringLiteral("/mimeinfo.cache");
        const QString ids = ReadGroup(cache, QStringLiteral("MIME Cache")).value(mimeType);
        for (const QString& id : ids.split(u';', Qt::SkipEmptyParts)) {
            const QString path = EntryPath(id.trimmed());
            if (!path.isEmpty()) return path;
        }
    }
    return {};
}

}  // namespace

QString DefaultApplicationEntry(const QString& mimeType) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // Candidates are tried in order: the name as given, its canonical name when the given one is
    // an alias, then its ancestors. An unknown type is tried only as given.
    QStringList candidates{mimeType};
    if (type.isValid()) {
        if (type.name() != mimeType) candidates.append(type.name());
        candidates += type.allAncestors();
    }
    for (const QString& candidate : candidates) {
        const QString path = EntryForType(candidate);
        if (!path.isEmpty()) return path;
    }
    return {};
}

// A small state machine over the Exec line. For `app --x "a b" %f` and file /t, it gives [app,
// --x, "a b", /t]; for `app`, it gives [app, /t]. haveArgument lets `""` become an empty argument,
// while runs of blanks add none.
QStringList ExecArguments(const QString& execLine, const QString& file) {
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool haveArgument = false;
    bool namedFile = false;
    for (qsizetype i = 0; i < execLine.size(); ++i) {
        const QChar c = execLine.at(i);
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\' && i + 1 < execLine.size()) {
                current += execLine.at(++i);
            } else {
                current += c;
            }
            continue;
        }
        if (c == u'"') {
            inQuotes = true;
            haveArgument = true;
        } else if (c == u' ' || c == u'\t') {
            if (haveArgument) arguments.append(current);
            current.clear();
            haveArgument = false;
        } else if (c == u'%' && i + 1 < execLine.size()) {
            const QChar code = execLine.at(++i);
            if (code == u'%') {
                current += u'%';
                haveArgument = true;
            } else if (QStringLiteral("fFuU").contains(code)) {
                current += file;
                haveArgument = true;
                namedFile = true;
            }
        } else {
            current += c;
            haveArgument = true;
        }
    }
    // An unclosed quote makes the whole line unreadable.
    if (inQuotes) return {};
    if (haveArgument) arguments.append(current);
    // The file is appended only when the line produced a program and used no file code.
    if (!arguments.isEmpty() && !namedFile) arguments.append(file);
    return arguments;
}

pid_t OpenWithDefaultApplication(const QString& file, const QString& workingFolder,
                                 bool* noApplication, int* error) {
    // Both outputs are reset first so the caller reads defined values on every return path.
    if (noApplication != nullptr) *noApplication = false;
    if (error != nullptr) *error = 0;
    const QFileInfo info(file);
    if (!info.exists()) {
        if (error != nullptr) *error = ENOENT;
        return 0;
    }
    const QString mime = QMimeDatabase().mimeTypeForFile(info).name();
    const QString entry = DefaultApplicationEntry(mime);
    const QStringList arguments =
        entry.isEmpty()
            ? QStringList()
            : ExecArguments(
                  ReadGroup(entry, QStringLiteral("Desktop Entry")).value(QStringLiteral("Exec")),
                  info.absoluteFilePath());
    // This covers no entry, an empty Exec value and an unreadable line; all of them report
    // noApplication.
    if (arguments.isEmpty()) {
        if (noApplication != nullptr) *noApplication = true;
        return 0;
    }
    // The first argument is the program; the start's errno goes back through `error`.
    return SpawnProgram(arguments.first(), arguments.mid(1), workingFolder, error);
}

}  // namespace portlex::platform
