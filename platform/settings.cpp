/*
 * Reads the INI settings file once into a mutex-guarded cache and answers typed lookups from it,
 * falling back to each key's built-in default. Lookup loads the file on first use and again after
 * ReloadSettings empties the cache; the typed readers parse the text it returns. The host
 * allow-list checks build on SettingList.
 */
#include "platform/settings.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>

#include "platform/user_folders.h"

namespace portlex::platform {
namespace {

struct SettingsCache {
    QMutex mutex;
    bool loaded = false;
    QHash<QString, QString> values;
};

// Never destroyed: threads the program does not stop may read settings while it exits.
SettingsCache& Cache() {
    // Made with new and never deleted, so it outlives static destruction.
    static SettingsCache* const cache = new SettingsCache;
    return *cache;
}

QString Lookup(const SettingKey& key) {
    SettingsCache& cache = Cache();
    QMutexLocker lock(&cache.mutex);
    if (!cache.loaded) {
        QSettings file(SettingsFilePath(), QSettings::IniFormat);
        for (const QString& name : file.allKeys()) {
            const QVariant value = file.value(name);
            // QSettings reads an unquoted value with commas as a string list; joining with commas
            // gives back text that SettingList can split again.
            cache.values.insert(name, value.typeId() == QMetaType::QStringList
                                          ? value.toStringList().join(QLatin1Char(','))
                                          : value.toString());
        }
        cache.loaded = true;
    }
    // Found by the name as the file writes it, "section/name"; an unset key gives the default
    // text.
    const auto found = cache.values.constFind(QString::fromLatin1(key.key));
    return found != cache.values.constEnd() ? *found : QString::fromUtf8(key.defaultValue);
}

// True for "name[:port]" or "[IPv6][:port]" and nothing else.
bool IsBareHost(const QString& text) {
    static const QRegularExpression bare(
        QStringLiteral("^(?:[A-Za-z0-9._-]+|\\[[0-9A-Fa-f:.]+\\])(?::[0-9]{1,5})?$"));
    return bare.match(text).hasMatch();
}

QString HostOnly(const QString& hostAndPort) {
    QString host = hostAndPort.trimmed();
    // For "[::1]:8080" the text between the brackets is the host; with no closing bracket the text
    // is returned unchanged.
    if (host.startsWith(QLatin1Char('['))) {  // [::1]:port
        const int close = host.indexOf(QLatin1Char(']'));
        return close > 0 ? host.mid(1, close - 1) : host;
    }
    const int colon = host.indexOf(QLatin1Char(':'));
    return colon >= 0 ? host.left(colon) : host;
}

}  // namespace

QString SettingsFilePath() { return ConfigFolder() + QStringLiteral("/portlex.conf"); }

void ReloadSettings() {
    SettingsCache& cache = Cache();
    QMutexLocker lock(&cache.mutex);
    cache.loaded = false;
    cache.values.clear();
}

QString SettingText(const SettingKey& key) { return Lookup(key); }

int SettingInt(const SettingKey& key) {
    bool ok = false;
    const int value = Lookup(key).trimmed().toInt(&ok);
    // Text that is not a whole number, such as "12x", gives the default parsed as a number.
    return ok ? value : QString::fromUtf8(key.defaultValue).toInt();
}

qint64 SettingBytes(const SettingKey& key) {
    bool ok = false;
    const qint64 value = Lookup(key).trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : QByteArray(key.defaultValue).toLongLong();
}

bool SettingBool(const SettingKey& key) {
    // Only these four words, in any case, are true; anything else is false.
    const QString value = Lookup(key).trimmed().toLower();
    return value == QLatin1String("true") || value == QLatin1String("1") ||
           value == QLatin1String("yes") || value == QLatin1String("on");
}

QStringList SettingList(const SettingKey& key) {
    QStringList items;
    for (const QString& item : Lookup(key).split(QLatin1Char(','))) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty()) items << trimmed;
    }
    return items;
}

QStringList AllowedHosts() {
    QStringList hosts = SettingList(kAllowedHosts);
    if (hosts.isEmpty()) hosts = SettingList(kCloudHost);
    return hosts;
}

bool IsAllowedHost(const QString& hostAndPort) {
    // Text with user information, a path or spaces fails here before any host is taken from it.
    if (!IsBareHost(hostAndPort)) return false;
    const QString host = HostOnly(hostAndPort);
    if (host.isEmpty()) return false;
    for (const QString& allowed : AllowedHosts()) {
        // Ports are not compared: an allowed "name:80" also allows "name:8080".
        if (HostOnly(allowed).compare(host, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace portlex::platform
