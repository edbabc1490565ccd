/*
 * Resolves application paths and addresses for the launcher. Program paths beginning with a folder
 * placeholder are mapped onto configured folders and accepted only when they lie inside the
 * allowed application folders. Page addresses are cut down to a server address.
 */
#include "shell/launcher/app_address.h"

#include <QDir>
#include <QFileInfo>

#include "platform/user_folders.h"

namespace portlex {
namespace {

bool IsInside(const QString& canonicalPath, const QString& folder) {
    // A folder that does not exist has no canonical path and contains nothing.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // The added "/" keeps "/opt/app" from matching "/opt/apps/x".
    return !canonicalFolder.isEmpty() && canonicalPath.startsWith(canonicalFolder + u'/');
}

}  // namespace

QString ProgramFilesFolder() {
    const QString folder = platform::SettingText(kProgramFilesFolder);
    return folder.isEmpty() ? platform::DataFolder() + QStringLiteral("/programs") : folder;
}

QStringList ApplicationFolders() {
    const QStringList folders = platform::SettingList(kApplicationFolders);
    return folders.isEmpty() ? QStringList{ProgramFilesFolder(), SystemDriveFolder()} : folders;
}

QString CutLastUrlSegment(const QString& address) {
    const qsizetype slash = address.lastIndexOf(u'/');
    return slash < 0 ? QString() : address.left(slash);
}

QString ApplicationServerUrl(const QString& pageAddress) {
    for (const char* page : {"/index.jsp", "/index_zh-cn.jsp"}) {
        const qsizetype at = pageAddress.indexOf(QLatin1String(page));
        if (at >= 0) return pageAddress.left(at);
    }
    if (pageAddress.contains(QLatin1String(".jsp"))) return CutLastUrlSegment(pageAddress);
    return pageAddress;
}

QString ResolveLaunchExePath(const QString& exePathValue) {
    QString path;
    if (exePathValue.startsWith(QLatin1String("%programfiles%")))
        path = ProgramFilesFolder() + exePathValue.mid(14);
    else if (exePathValue.startsWith(QLatin1String("%systemdrive%")))
        path = SystemDriveFolder() + exePathValue.mid(13);
    else
        return {};
    path.replace(u'\\', u'/');
    const QFileInfo info(path);
    // The canonical path resolves links, so a link inside an application folder is judged by where
    // it points.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isFile()) return {};
    for (const QString& folder : ApplicationFolders())
        if (IsInside(canonical, folder)) return canonical;
    return {};
}

}  // namespace portlex
