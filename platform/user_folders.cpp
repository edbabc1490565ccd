#include "platform/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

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

}  // namespace

bool EnsurePrivateFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return Ensured(runtime + QStringLiteral("/portlex"));
    return Ensured(QStringLiteral("/tmp/portlex-%1").arg(::geteuid()));
}

QString DiagnosticsFolder() { return Ensured(DataFolder() + QStringLiteral("/diagnostics")); }

QString TempFolder() { return Ensured(RuntimeFolder() + QStringLiteral("/tmp")); }

}  // namespace portlex::platform
