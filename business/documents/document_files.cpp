/*
 * Works out the local CAD working folder from the login setting, writes the day's document log and
 * the diagnostics logs, and maintains the family instance index of a work folder. The setting is a
 * drive text with backslashes: CadWorkingFolderText normalises it, and LocalFolderFromDriveText
 * maps it onto the data folder's "drives" tree, passing each component through SafeFileName.
 * GetCadWorkingFolder must run before AppendDocumentLog can write anything, because the log lives
 * under the shared CadWorkingFolderPath that it sets. The index is read as raw bytes, rebuilt in
 * memory by UpdatedInstanceIndex, and written back whole with CRLF line ends.
 */
#include "business/documents/document_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "business/documents/document_login.h"
#include "foundation/error.h"
#include "foundation/folder_helpers.h"
#include "foundation/logging.h"
#include "foundation/message_box.h"
#include "foundation/sys_vars.h"
#include "foundation/text_helpers.h"
#include "platform/code_page.h"
#include "platform/file_replacement.h"
#include "platform/user_folders.h"

namespace portlex {

namespace {

const QString kCadFolderName = QStringLiteral("cad.{BDEADF00-C265-11d0-BCED-00A0C90AB50F}");
// Marks header lines: UpdatedInstanceIndex treats any line that contains these bytes as a header,
// not only a line that starts with them.
const QByteArray kIndexHeader("INST_IDX");

QString StampedLine(const QString& text) {
    // The stamp is followed by a tab and then the text; a colon, not a dot, separates the seconds
    // from the milliseconds.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")) +
           u'\t' + text;
}

// SafeFileName of each component of a folder text.
QString SafeFolderText(const QString& text) {
    // Each backslash-separated component is cleaned on its own, so the separators themselves are
    // kept apart from SafeFileName.
    QStringList parts = text.split(u'\\');
    for (QString& part : parts) SafeFileName(part);
    return parts.join(u'\\');
}

QString IndexPath(const QString& workFolder) {
    // Adds "/" only when it is missing, so "/w" and "/w/" both give "/w/proeidxfile.idx".
    return workFolder.endsWith(u'/') ? workFolder + QLatin1String(kInstanceIndexName)
                                     : workFolder + u'/' + QLatin1String(kInstanceIndexName);
}

// The index as it is stored, line by line: lines other programs wrote go back byte for byte,
// whatever code page they are in.
QList<QByteArray> ReadIndex(const QString& path) {
    QFile file(path);
    // A missing or unreadable index reads as no lines, which UpdatedInstanceIndex turns into a
    // fresh index holding the one entry.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray& line : lines) {
        // Dropping the CR makes lines from CRLF and LF files compare the same in the duplicate
        // check.
        if (line.endsWith('\r')) line.chop(1);
    }
    // The final line break leaves one empty piece.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void WriteIndex(const QString& path, const QList<QByteArray>& lines) {
    QByteArray bytes;
    for (const QByteArray& line : lines) bytes += line + "\r\n";
    // The whole content is replaced in one call with mode 0644, and any nonzero status becomes an
    // Error naming the path.
    if (platform::ReplaceFileContent(path, bytes, 0644) != 0) {
        throw Error(QStringLiteral("Cannot write %1").arg(path));
    }
}

}  // namespace

QString PlainNamePath(const QString& folder, const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0))) {
        throw Error(QStringLiteral("The server named the file \"%1\", which is no plain file name.")
                        .arg(name));
    }
    QString safe = name;
    // SafeFileName changes the copy in place, and its result is appended to `folder` as given.
    return folder + SafeFileName(safe);
}

QString PadRight(const QString& text, int width) {
    // The text is never cut: PadRight("abc", 2) is "abc" and PadRight("1", 4) is "1   ".
    if (text.size() >= width) return text;
    return text + QString(width - text.size(), u' ');
}

QString CadWorkingFolderText(const QString& setting) {
    // An empty setting means the root of drive C.
    QString s = setting.isEmpty() ? QStringLiteral("C:\\") : setting;
    s = SafeFolderText(s);
    // A text with no colon gets one here and then a backslash below, so a bare drive letter ends
    // as "X:\".
    if (!s.contains(u':')) s += u':';
    // A colon at the start means no drive letter was given, and the whole setting is replaced by
    // "C:\".
    if (s.startsWith(u':')) s = QStringLiteral("C:\\");
    if (!s.contains(u'\\')) s += u'\\';
    // The suffix is added only once, so a setting that already names the folder keeps its form.
    if (!s.contains(kCadFolderName)) s += kCadFolderName + u'\\';
    // The text is cleaned again because the suffix and separators were added after the first pass.
    return SafeFolderText(s);
}

QString LocalFolderFromDriveText(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    // Without a colon, or with one at the start, the drive is C; otherwise it is the text before
    // the colon in upper case, so "d:\a" gives "D".
    QString drive = colon > 0 ? text.left(colon).toUpper() : QStringLiteral("C");
    SafeFileName(drive);
    QStringList parts;
    // With no colon, colon is -1, so mid(0) takes the whole text as the path; empty parts from
    // doubled or trailing backslashes are skipped.
    for (const QString& part : text.mid(colon + 1).split(u'\\', Qt::SkipEmptyParts)) {
        // Names from a setting stay inside the drive's folder.
        if (part == QLatin1String("..") || part == QLatin1String(".")) continue;
        QString name = part;
        parts.append(SafeFileName(name));
    }
    // Example: "D:\a\b\" maps to DataFolder()/drives/D/a/b/, and "D:" alone maps to
    // DataFolder()/drives/D/.
    QString folder = platform::DataFolder() + QStringLiteral("/drives/") + drive + u'/';
    if (!parts.isEmpty()) folder += parts.join(u'/') + u'/';
    return folder;
}

QString GetCadWorkingFolder() {
    // Stores the result in the shared CadWorkingFolderPath, which AppendDocumentLog reads.
    CadWorkingFolderPath = LocalFolderFromDriveText(
        CadWorkingFolderText(GetConfString(QStringLiteral("CadWorkingFolder"))));
    return CadWorkingFolderPath;
}

void AppendDocumentLog(const QString& text) {
    // Every exception is swallowed, so a logging failure never interrupts the caller.
    try {
        // Nothing is logged until GetCadWorkingFolder has set a path to a folder that exists.
        if (CadWorkingFolderPath.isEmpty() || !QFileInfo(CadWorkingFolderPath).isDir()) return;
        QString base = CadWorkingFolderPath;
        // CadWorkingFolderPath ends in "/", so cutting after its last "/" keeps the whole folder,
        // and the log folder sits inside it.
        base.truncate(base.lastIndexOf(u'/') + 1);
        const QString folder = base + QStringLiteral("log");
        // mkdir creates only the last level, which is enough because the parent was just checked
        // to exist.
        if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
            ShowMessageBox(QStringLiteral("创建文件夹") + folder + QStringLiteral("失败!"), 1, 1);
            return;
        }
        const QString file = folder + u'/' +
                             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                             QStringLiteral(".log");
        AppendLogLine(file, StampedLine(text), false);
    } catch (...) {
    }
}

QString LoadLogPath() { return platform::DiagnosticsFolder() + QStringLiteral("/tavrellogin.log"); }

void AppendLoadLog(const QString& text) {
    // Nothing is written when the diagnostics folder cannot be made ready.
    if (!platform::EnsurePrivateFolder(platform::DiagnosticsFolder())) return;
    AppendLogLine(LoadLogPath(), StampedLine(text), false);
}

void AppendDrawShareLog(const QString& text) {
    if (!platform::EnsurePrivateFolder(platform::DiagnosticsFolder())) return;
    AppendLogLine(platform::DiagnosticsFolder() + QStringLiteral("/DrawShare.log"), text, true);
}

void EnsureInstanceIndex(const QString& workFolder) {
    const QString path = IndexPath(workFolder);
    // An existing index is left untouched, whatever it holds.
    if (QFileInfo::exists(path)) return;
    ForceFolderOrRaise(workFolder);
    // A new index holds only two header lines without a count; the first AddInstanceIndexEntry
    // rewrites them as counted headers.
    WriteIndex(path, {kIndexHeader, kIndexHeader});
}

QString InstanceIndexEntry(const QString& instanceDrawId, const QString& genericDrawId) {
    // The columns are fixed: "1" in 4 characters, the instance id in 36 and the generic id in 35,
    // for 75 characters while the ids fit; a longer id keeps its length and shifts the columns
    // after it.
    return PadRight(QStringLiteral("1"), 4) + PadRight(instanceDrawId, 36) +
           PadRight(genericDrawId, 35);
}

QList<QByteArray> UpdatedInstanceIndex(const QList<QByteArray>& lines, const QByteArray& entry) {
    // Lines holding "INST_IDX" are header lines; every other line is an entry and stays, also
    // a first or last line of a file that lost its headers.
    QList<QByteArray> updated{QByteArray()};
    for (const QByteArray& line : lines) {
        if (!line.contains(kIndexHeader)) updated.append(line);
    }
    // An entry that reads as a header line is none.
    if (!entry.contains(kIndexHeader) && !updated.contains(entry)) updated.append(entry);
    // The leading placeholder is not an entry, hence the minus one.
    const QByteArray count = QByteArray::number(updated.size() - 1);
    const QByteArray header =
        kIndexHeader + QByteArray(qMax<qsizetype>(1, 8 - count.size()), ' ') + count;
    // Headers are rebuilt from the count, so old header lines anywhere in the file, and their
    // stale counts, are dropped.
    updated.first() = header;
    updated.append(header);
    return updated;
}

void AddInstanceIndexEntry(const QString& workFolder, const QString& entry) {
    // Ids from a server answer: a line break would split the entry into lines of its choosing.
    if (entry.contains(u'\r') || entry.contains(u'\n')) {
        throw Error(
            QStringLiteral("The instance index entry holds a line break; the index is "
                           "left as it is."));
    }
    const QString path = IndexPath(workFolder);
    // The entry is converted to the legacy code page before the comparison, so it matches lines
    // that other programs wrote in that code page.
    WriteIndex(path, UpdatedInstanceIndex(ReadIndex(path), platform::ToLegacy(entry)));
}

}  // namespace portlex
