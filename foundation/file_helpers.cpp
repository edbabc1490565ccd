/*
 * Provides file-system helpers built on POSIX calls and the platform layer. They sanitise paths,
 * delete and copy files that may be read-only, set modification times from day-count date values,
 * compare time texts, delete by a simple mask and tell whether a file is in use. Attributes come
 * from platform::FileAttributes as flag bits. The read-only flag is lifted before an unlink, a
 * copy or a time change. Existence and in-use checks use lstat, so a link itself is examined, not
 * what it leads to.
 */
#include "foundation/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

#include "foundation/error.h"
#include "foundation/logging.h"
#include "platform/file_copy.h"
#include "platform/process_list.h"
#include "platform/unique_fd.h"
#include "platform/user_folders.h"

namespace portlex {
namespace {

// Because lstat is used, a dangling symbolic link still counts as existing; an empty path never
// does.
bool Exists(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QDateTime ToDateTime(DateTimeValue value) {
    const double days = std::floor(value);
    const qint64 msecs = std::llround((value - days) * 24.0 * 60 * 60 * 1000);
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0))
        .addMSecs(msecs);
}

// The text with an odd last digit lowered by one.
QString EvenSeconds(QString text) {
    // Callers check EndsInDigit first, so the text is never empty here. Lowering the digit makes
    // "…:06" and "…:07" equal, while "…:07" and "…:08" stay different.
    const QChar last = text.back();
    if ((last.unicode() - u'0') % 2 == 1) text.back() = QChar(last.unicode() - 1);
    return text;
}

bool EndsInDigit(const QString& text) {
    return !text.isEmpty() && text.back() >= u'0' && text.back() <= u'9';
}

// The extension includes the dot. There is none when the name has no dot or the last dot belongs
// to a folder part, so "a.b/c" gives empty and "x.txt" gives ".txt".
QString Extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 || name.indexOf(u'/', dot) >= 0 ? QString() : name.mid(dot);
}

// A folder that cannot be opened yields an empty list.
QStringList EntryNames(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    }
    ::closedir(dir);
    return names;
}

QString OpenFileLogPath() {
    return platform::DiagnosticsFolder() + QStringLiteral("/tavrelhome/Open_File.log");
}

}  // namespace

// With no slash, lastIndexOf gives -1, the folder part is empty and the whole path goes to
// SafeFileName.
QString SafeFilePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    QString name = path.mid(slash + 1);
    return path.left(slash + 1) + SafeFileName(name);
}

// The result is empty when the name is absolute or any part is "..", holds a colon or holds NUL.
// Backslashes become separators, and "." and empty parts are dropped. For example, folder "/d" and
// name "a\\.\\b.txt" give "/d/a/b.txt" before the final SafeFilePath.
QString SafeFilePath(const QString& folder, const QString& name) {
    QString relative = name;
    relative.replace(u'\\', u'/');
    if (relative.startsWith(u'/')) return {};
    QStringList parts;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..") || part.contains(u':') || part.contains(QChar(0)))
            return {};
        if (part != QLatin1String(".")) parts << part;
    }
    if (parts.isEmpty()) return {};
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(u'/')) base += u'/';
    return SafeFilePath(base + parts.join(u'/'));
}

// The unlink result is not used; success is judged by whether the path still exists afterwards.
bool DeleteFileSafe(const QString& path) {
    if (!Exists(path)) return true;
    if (IsFileReadOnly(path)) platform::SetReadOnly(path, false);
    ::unlink(QFile::encodeName(path).constData());
    return !Exists(path);
}

// The text has second precision; it is empty for an empty or missing path.
QString GetFileTimeText(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.exists()) return {};
    return info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool IsFileReadOnly(const QString& path) {
    return (platform::FileAttributes(path).value_or(0) & kFileAttrReadOnly) != 0;
}

// Only the read-only bit is ever changed. Success means the re-read attributes equal the wanted
// set, so asking for another bit that is not already in that state yields false.
bool SetFileAttrFlag(const QString& path, bool set, quint32 attributes) {
    const QString safe = SafeFilePath(path);
    const auto current = platform::FileAttributes(safe);
    if (!current) return false;
    const quint32 wanted = set ? (*current | attributes) : (*current & ~attributes);
    if (wanted == *current) return true;
    if ((wanted ^ *current) & kFileAttrReadOnly)
        platform::SetReadOnly(safe, (wanted & kFileAttrReadOnly) != 0);
    return platform::FileAttributes(safe) == wanted;
}

// A readOnlyMode of 2 leaves the file writable and 1 makes it read-only; any other value restores
// the earlier read-only state. The access time is left as it is.
void SetFileDate(const QString& path, int readOnlyMode, DateTimeValue when) {
    if (!Exists(path)) return;
    const bool wasReadOnly = IsFileReadOnly(path);
    if (wasReadOnly) platform::SetReadOnly(path, false);
    const qint64 msecs = ToDateTime(when).toMSecsSinceEpoch();
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    // Flooring keeps the nanoseconds non-negative before 1970; for example, -1500 ms gives -2 s
    // and 500000000 ns.
    times[1].tv_sec = static_cast<time_t>(std::floor(msecs / 1000.0));
    times[1].tv_nsec = static_cast<long>((msecs - times[1].tv_sec * 1000LL) * 1000000);
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    if (readOnlyMode != 2 && (wasReadOnly || readOnlyMode == 1)) platform::SetReadOnly(path, true);
}

// The result is 0 for a folder or a missing path.
qint64 GetFileSizeByFind(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

// The comparison is false when either text does not end in a digit; otherwise the texts match up
// to an odd/even last second.
bool SameFileTimeText(const QString& path, const QString& timeText) {
    const QString safe = SafeFilePath(path);
    if (!QFileInfo::exists(safe) || !EndsInDigit(timeText)) return false;
    const QString fileTime = GetFileTimeText(safe);
    return EndsInDigit(fileTime) && EvenSeconds(fileTime) == EvenSeconds(timeText);
}

// Only the text before the first '*' and the extension are compared. So "rep*.xml" matches
// "report1.xml", and a mask without '*' matches any name with the same extension.
bool MaskMatches(const QString& name, const QString& mask) {
    const qsizetype star = mask.indexOf(u'*');
    if (star >= 0 && name.left(star) != mask.left(star)) return false;
    return Extension(name) == Extension(mask);
}

// Recursion enters only entries whose attributes are exactly directory or directory plus archive.
// Only files carrying the read-only, hidden or archive flag are deleted. An empty folder argument
// counts as success.
bool DeleteFilesByMask(const QString& folder, const QString& mask, bool recurse) {
    if (folder.isEmpty()) return true;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    bool result = true;
    for (const QString& name : EntryNames(base)) {
        // The loop stops after the first failed unlink or failed subfolder.
        if (!result) break;
        const QString path = base + name;
        const quint32 attributes = platform::FileAttributes(path).value_or(0);
        if (attributes == kFileAttrDirectory ||
            attributes == (kFileAttrDirectory | kFileAttrArchive)) {
            if (recurse) result = DeleteFilesByMask(path, mask, recurse);
        } else if ((attributes & (kFileAttrReadOnly | kFileAttrHidden | kFileAttrArchive)) &&
                   MaskMatches(name, mask)) {
            if (attributes & kFileAttrReadOnly) platform::SetReadOnly(path, false);
            result = ::unlink(QFile::encodeName(path).constData()) == 0;
        }
    }
    return result;
}

// The function returns false without raising when the target exists and overwrite is false, or
// when the target is in use. Otherwise raise chooses between throwing an Error and returning false
// on a failed copy.
bool CopyFileGuarded(const QString& source, const QString& target, bool overwrite, bool raise) {
    const QString safeTarget = SafeFilePath(target);
    if (Exists(safeTarget)) {
        if (!overwrite) return false;
        if (IsFileReadOnly(safeTarget)) platform::SetReadOnly(safeTarget, false);
    }
    if (IsFileInUse(safeTarget)) return false;
    // Each attempt is logged before the copy, whether or not it succeeds.
    AppendLogLine(OpenFileLogPath(),
                  QStringLiteral("SourceFile: %1; TargetFile: %2;").arg(source, safeTarget), true);
    platform::FileFailure failure;
    const bool copied = platform::CopyRegularFile(source, safeTarget, overwrite, failure);
    // A call the target's file system refuses is named as the cause, not a virus scanner.
    if (!copied && raise && !failure.refusal.isEmpty())
        throw Error(QStringLiteral("复制文件出错，目标位置的文件系统拒绝了所需的操作：\r\n") +
                    failure.refusal);
    if (!copied && raise)
        throw Error(
            QStringLiteral("复制文件出错，可能是文件有病毒被杀毒软件删掉了，错误信息：\r\n") +
            qt_error_string(failure.error));
    // The copied file is left writable.
    if (IsFileReadOnly(safeTarget)) platform::SetReadOnly(safeTarget, false);
    return copied;
}

// The result is nullopt when the path is empty or lstat fails, and true for a folder. Otherwise it
// is true only when opening for read-write fails with ETXTBSY.
std::optional<bool> FileInUseByItself(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (path.isEmpty() || ::lstat(native.constData(), &info) != 0) return std::nullopt;
    // A folder in the file's place cannot be replaced by it.
    if (S_ISDIR(info.st_mode)) return true;
    // A running program cannot be opened for writing, even when its process is one this user
    // may not look into. Any other refusal (the file a link leads to is read-only or not the
    // user's) says nothing of its use: what is replaced is the name, in its folder.
    const platform::UniqueFd fd(
        ::open(native.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // errno is read right after open, before anything else can change it; the descriptor closes at
    // the end of the scope.
    return !fd.valid() && errno == ETXTBSY;
}

// A path that is missing counts as not in use; otherwise any process reported using the file also
// counts.
bool IsFileInUse(const QString& path) {
    const std::optional<bool> byItself = FileInUseByItself(path);
    if (!byItself) return false;
    // (Our own descriptor is closed: it must not count as a user.)
    return *byItself || !platform::ProcessesUsingFile(path).empty();
}

}  // namespace portlex
