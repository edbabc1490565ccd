#include "platform/user_folders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/installed_modes.h"

namespace portlex::platform {
namespace {

QString EnvFolder(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

QString Ensured(const QString& path) {
    EnsurePrivateFolder(path);
    return path;
}

// A folder below the user's own cache folder, for when the shared temporary folder holds a
// "portlex-<uid>" that is not ours; every process of the user finds the same one.
QString HomeRuntimeFolder() {
    return EnvFolder("XDG_CACHE_HOME", QStringLiteral(".cache")) +
           QStringLiteral("/portlex/runtime");
}

}  // namespace

bool EnsurePrivateFolder(const QString& path) {
    // Parents it makes are closed to others whatever the umask: libraries may be loaded from
    // below them.
    MakeFolderPath(QFileInfo(path).absolutePath(), kInstalledFolderMode);
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) return false;
    // A link, another user's folder, or one that others may enter or write is not ours.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString ConfigFolder() {
    return Ensured(EnvFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) +
                   QStringLiteral("/portlex"));
}

QString DataFolder() {
    return Ensured(EnvFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) +
                   QStringLiteral("/portlex"));
}

QString RuntimeFolder() {
    QStringList candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        candidates << runtime + QStringLiteral("/portlex");
    candidates << QDir::tempPath() + QStringLiteral("/portlex-%1").arg(::geteuid())
               << HomeRuntimeFolder();
    for (const QString& folder : candidates) {
        if (EnsurePrivateFolder(folder)) return folder;
    }
    // Nothing usable by name: a private folder made fresh for this process.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/portlex-XXXXXX"));
    if (::mkdtemp(pattern.data()) != nullptr) return QFile::decodeName(pattern);
    return candidates.last();
}

QString DiagnosticsFolder() { return Ensured(DataFolder() + QStringLiteral("/diagnostics")); }

QString TempFolder() { return Ensured(RuntimeFolder() + QStringLiteral("/tmp")); }

}  // namespace portlex::platform
