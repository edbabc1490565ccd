/*
 * Answers where the folders standing in for the system drive and system libraries are, each read
 * from its setting and otherwise placed below DataFolder(). It also reports the machine's word
 * size and short host name.
 */
#include "platform/system_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "platform/user_folders.h"

namespace portlex::platform {
namespace {

QString Folder(const SettingKey& key, const QString& fallbackName) {
    QString folder = SettingText(key);
    if (folder.isEmpty()) folder = DataFolder() + u'/' + fallbackName;
    // An empty setting gives DataFolder()/<fallbackName>. The "/" is added only when it is
    // missing, so "a/b" and "a/b/" both give "a/b/".
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

}  // namespace

QString SystemDriveFolder() {
    const QString folder = SettingText(kSystemDriveFolder);
    return folder.isEmpty() ? DataFolder() + QStringLiteral("/system") : folder;
}

QString SystemLibraryFolder() { return Folder(kSystemLibraryFolder, QStringLiteral("system")); }

QString Wow64LibraryFolder() { return Folder(kWow64LibraryFolder, QStringLiteral("syswow64")); }

bool Is64BitSystem() {
    utsname names{};
    if (::uname(&names) != 0) return sizeof(void*) == 8;
    return QByteArray(names.machine).endsWith("64");
}

QString HostName() {
    char name[256] = {};
    // One byte is held back so the name stays terminated even when gethostname() cuts it short.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return QString::fromLocal8Bit(name).section(u'.', 0, 0);
}

}  // namespace portlex::platform
