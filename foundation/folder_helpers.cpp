/*
 * Folder creation that raises Error when it fails, and string helpers for "/"-separated paths:
 * adding a trailing slash and taking the last component's name.
 */
#include "foundation/folder_helpers.h"

#include <QDir>

#include "foundation/error.h"
#include "platform/user_folders.h"

namespace portlex {

void ForceFolderOrRaise(const QString& folder) {
    if (folder.isEmpty()) throw Error(QStringLiteral("Unable to create directory"));
    if (!QDir().mkpath(folder)) throw Error(QStringLiteral("创建文件夹\"%1\"失败！").arg(folder));
}

QString GetTempFolder() { return IncludeBackslash(platform::TempFolder()); }

QString IncludeBackslash(const QString& path) {
    if (path.isEmpty() || path.endsWith(u'/')) return path;
    return path + u'/';
}

QString ExtractNameWithoutExt(const QString& path, bool keepExtension) {
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (keepExtension) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last dot splits the name: "a.tar.gz" gives "a.tar", and ".profile" gives an empty
    // name.
    return dot < 0 ? name : name.left(dot);
}

}  // namespace portlex
