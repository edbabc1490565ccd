/*
 * Carries out copy, move and delete with lstat-based recursion, so symbolic links are handled as
 * links, and opens files or addresses by choosing between starting a program and the desktop
 * opener. ShellFileOperation is the one entry for file changes and raises Error built from errno;
 * ShellDeleteFolder turns that into false, and ShellOpenFile reuses it to copy HTM files into the
 * temporary folder. OpenUrl saves optional text, then hands off to ShellOpenFile or a configured
 * browser. Errno values from opening or spawning become the kShell result codes.
 */
#include "foundation/shell_open.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>

#include "foundation/error.h"
#include "foundation/folder_helpers.h"
#include "foundation/message_box.h"
#include "platform/desktop_opener.h"
#include "platform/file_copy.h"
#include "platform/file_replacement.h"
#include "platform/spawn.h"

namespace portlex {
namespace {

[[noreturn]] void RaiseSystemError(int error) { throw Error(qt_error_string(error)); }

bool Lstat(const QString& path, struct stat& info) {
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool IsRealFolder(const QString& path) {
    struct stat info {};
    return Lstat(path, info) && S_ISDIR(info.st_mode);
}

// Keeps a lone "/" intact, while "a/b//" becomes "a/b", so the comparisons and fileName calls
// below see the last real component.
QString WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

QStringList EntryNames(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) RaiseSystemError(errno);
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    }
    ::closedir(dir);
    return names;
}

// Uses lstat, so a link to a folder is unlinked rather than descended into; folders are emptied
// depth first before rmdir, and the first failing call raises Error and stops.
void RemoveTree(const QString& path) {
    struct stat info {};
    if (!Lstat(path, info)) RaiseSystemError(errno);
    const QByteArray native = QFile::encodeName(path);
    if (S_ISDIR(info.st_mode)) {
        for (const QString& name : EntryNames(path)) RemoveTree(path + u'/' + name);
        if (::rmdir(native.constData()) != 0) RaiseSystemError(errno);
    } else if (::unlink(native.constData()) != 0) {
        RaiseSystemError(errno);
    }
}

void CopyTree(const QString& from, const QString& to) {
    struct stat info {};
    if (!Lstat(from, info)) RaiseSystemError(errno);
    const QByteArray native = QFile::encodeName(to);
    if (S_ISLNK(info.st_mode)) {
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(QFile::encodeName(from).constData(), link.data(), link.size());
        if (n < 0) RaiseSystemError(errno);
        // readlink adds no terminator; truncating to n makes the buffer end right after the
        // target.
        link.truncate(n);
        if (::symlink(link.constData(), native.constData()) != 0) RaiseSystemError(errno);
    } else if (S_ISDIR(info.st_mode)) {
        // Keeps the source's permission bits but adds owner rwx, so the entries copied next can be
        // created inside even when the source folder is read-only.
        if (::mkdir(native.constData(), (info.st_mode & 07777) | S_IRWXU) != 0)
            RaiseSystemError(errno);
        for (const QString& name : EntryNames(from)) CopyTree(from + u'/' + name, to + u'/' + name);
    } else {
        platform::FileFailure failure;
        if (platform::CopyRegularFile(from, to, false, failure)) return;
        if (!failure.refusal.isEmpty()) throw Error(failure.refusal);
        RaiseSystemError(failure.error);
    }
}

// "name.ext", "name (2).ext", "name (3).ext" ...: the first that does not exist.
QString FreeName(const QString& path) {
    struct stat info {};
    if (!Lstat(path, info)) return path;
    const QFileInfo file(path);
    const QString name = file.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 keeps a leading-dot name such as ".profile" whole as the stem, giving ".profile (2)"
    // rather than " (2).profile".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate =
            file.path() + u'/' + stem + QStringLiteral(" (%1)").arg(n) + extension;
        if (!Lstat(candidate, info)) return candidate;
    }
}

bool UserAgrees(const QString& question) { return ShowMessageBox(question, 3, 2) == 3; }

// ENOENT from the desktop opener means no handler was found, while from spawning it means the
// program file is missing; opener picks which.
int ShellResult(int error, bool opener) {
    switch (error) {
        case 0:
            return kShellOpenOk;
        case ENOENT:
            return opener ? kShellNoAssociation : kShellFileNotFound;
        case EACCES:
        case EPERM:
            return kShellAccessDenied;
        case ENOEXEC:
            return kShellBadFormat;
        default:
            return kShellOutOfResources;
    }
}

bool IsAddress(const QString& text) {
    // Needs at least two characters before the colon, so "C:/x" is not an address while "http:"
    // and "mailto:" are.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
}

}  // namespace

QString ShellFileOperation(platform::WindowId /*owner*/, const QString& source,
                           const QString& target, bool allowUndo, bool confirm,
                           ShellFileOp operation) {
    if (source.isEmpty()) return {};
    const QString from = WithoutTrailingSlash(source);
    const QString to = WithoutTrailingSlash(target);
    struct stat info {};
    if (!Lstat(from, info)) return {};
    // A copy or move onto the same path returns empty before anything is touched; a delete has no
    // target to compare.
    if (operation != ShellFileOp::Delete && from == to) return {};

    if (operation == ShellFileOp::Delete) {
        if (confirm && !UserAgrees(QStringLiteral("确实要删除“%1”吗？").arg(from))) return {};
        if (allowUndo) {
            if (!QFile::moveToTrash(from)) RaiseSystemError(errno != 0 ? errno : EIO);
        } else {
            RemoveTree(from);
        }
        return from;
    }

    // Into an existing real folder the entry keeps its own name inside it; a link to a folder
    // counts as a plain target path.
    QString destination = IsRealFolder(to) ? to + u'/' + QFileInfo(from).fileName() : to;
    // Creates the destination's parent chain so rename and the copy have somewhere to write; its
    // result is not checked.
    QDir().mkpath(QFileInfo(destination).path());
    if (operation == ShellFileOp::Copy) {
        destination = FreeName(destination);
        CopyTree(from, destination);
        return destination;
    }
    if (confirm && Lstat(destination, info) &&
        !UserAgrees(QStringLiteral("“%1”已存在，是否替换？").arg(destination)))
        return {};
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(destination).constData()) ==
        0)
        return destination;
    // Only a cross-filesystem rename falls back to copy then delete; any other rename failure
    // raises at once.
    if (errno != EXDEV) RaiseSystemError(errno);
    // mkdir and symlink in CopyTree fail on an existing entry, so whatever is at the destination
    // is removed first, after the confirmation above.
    if (Lstat(destination, info)) RemoveTree(destination);
    CopyTree(from, destination);
    RemoveTree(from);
    return destination;
}

int ShellOpenFile(platform::WindowId owner, const QString& file, const QString& parameters,
                  pid_t* process, int /*showMode*/, const QString& workingFolder) {
    if (process != nullptr) *process = 0;
    if (file.isEmpty()) return kShellFileNotFound;
    int error = 0;
    pid_t pid = 0;
    const qsizetype dot = file.lastIndexOf(u'.');
    // The dot must come after the last slash, so only the extension is tested: "page.html" and
    // "a.HTM" qualify, "dir.htm/file" does not.
    if (!IsAddress(file) && dot >= 0 && file.indexOf(u'/', dot) < 0 &&
        file.mid(dot).contains(QLatin1String("HTM"), Qt::CaseInsensitive)) {
        const QString copy =
            ShellFileOperation(owner, file, GetTempFolder(), false, false, ShellFileOp::Copy);
        if (!copy.isEmpty()) pid = platform::OpenWithDesktop(copy);
        if (process != nullptr) *process = pid;
        // This branch returns 0, not kShellOpenOk, even when the copy or the opening failed.
        return 0;
    }

    bool opener = true;
    if (IsAddress(file)) {
        pid = platform::OpenWithDesktop(file, &error);
    } else {
        const QString path = QFileInfo(QDir(workingFolder), file).absoluteFilePath();
        const QFileInfo info(path);
        if (!info.exists()) return kShellFileNotFound;
        if (info.isFile() && info.isExecutable()) {
            opener = false;
            pid = platform::SpawnProgram(path, QProcess::splitCommand(parameters), workingFolder,
                                         &error);
        } else {
            pid = platform::OpenWithDesktop(path, &error);
        }
    }
    if (process != nullptr) *process = pid;
    return ShellResult(error, opener);
}

int OpenUrl(platform::WindowId owner, const QString& address, bool useBrowser,
            const QString& textToSave, const QString& savePath) {
    if (!textToSave.isEmpty() && !savePath.isEmpty()) {
        // Writes a UTF-16LE byte-order mark, then each UTF-16 unit low byte first; surrogate pairs
        // pass through as two units.
        QByteArray bytes("\xFF\xFE", 2);
        for (const QChar c : textToSave) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
        platform::ReplaceFileContent(savePath, bytes, 0600);
    }
    if (!useBrowser || !address.startsWith(QLatin1String("http://")))
        return ShellOpenFile(owner, address, {}, nullptr, 5, {});
    for (const QString& browser : platform::SettingList(kBrowserPrograms)) {
        if (!QFileInfo(browser).isExecutable()) continue;
        platform::SpawnProgram(browser, {address});
        return 0;
    }
    ShowMessageBox(QStringLiteral("系统无法找到IEXPLORE.EXE！"), 1, 1);
    return -1;
}

bool ShellDeleteFolder(const QString& folder, bool allowUndo) {
    // A missing path or a non-folder counts as success, so callers can delete without checking
    // first.
    if (!IsRealFolder(WithoutTrailingSlash(folder))) return true;
    try {
        // An Error raised anywhere in the recursive delete or the trash move becomes false; part
        // of the tree may already be gone.
        ShellFileOperation(0, folder, {}, allowUndo, false, ShellFileOp::Delete);
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace portlex
