// The folder tree export of TRNVFdr: one "exportfdr" request per level, each folder made
// below the one before.
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "business/catalogue/vault_classes.h"
#include "foundation/error.h"
#include "foundation/text_helpers.h"

namespace portlex {
namespace {

inline constexpr qint32 kExportModeFlag = 99;

// A folder name from the server, made one plain path component, or empty when it cannot be
// one ("", ".", "..", a backslash or NUL in it).
QString FolderComponent(const QString& folderName) {
    QString name = folderName;
    SafeFileName(name);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(u'\\') || name.contains(QChar(0))) {
        return {};
    }
    return name;
}

// The folder at `path`, made one level deep when missing. A symbolic link is not followed.
void MakeExportFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            throw Error(QStringLiteral("The export folder \"%1\" is a symbolic link.").arg(path));
        }
        if (S_ISDIR(info.st_mode)) return;
        errno = EEXIST;
    } else if (::mkdir(native.constData(), 0777) == 0) {
        return;
    }
    const int code = errno;
    throw Error(QStringLiteral("The folder \"%1\" cannot be made: %2 (%3).")
                    .arg(path, QString::fromLocal8Bit(std::strerror(code)))
                    .arg(code));
}

bool IsExportModeClass(const TBizObject& object) {
    const QString name = object.ClassName();
    return name.compare(QLatin1String("TRNVDoc"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("TRNVFdr"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void TRNVFdr::ExportToFolder(const QString& folder) { ExportFolderTree(folder, false); }

void TRNVFdr::ExportFolderTree(const QString& folder, bool latestRevision) {
    ExportTree(folder, latestRevision, 0);
}

void TRNVFdr::ExportTree(const QString& folder, bool latestRevision, int depth) {
    if (depth >= kMaxExportDepth) {
        throw Error(QStringLiteral("The folder tree below \"%1\" is deeper than %2 levels.")
                        .arg(folder)
                        .arg(kMaxExportDepth));
    }
    const qint32 notedFlag = Flag;
    ActionWord() = QStringLiteral("exportfdr");
    if (latestRevision) Rev = -1;
    // Objects of an earlier answer are not exported again.
    FreeList(ResultList(), false);
    Execute(kKindSelectRef, 106, 0);

    const QString name = FolderComponent(FdrName);
    if (name.isEmpty()) {
        throw Error(
            QStringLiteral("The folder name \"%1\" cannot be a folder on disk.").arg(FdrName));
    }
    QString target = folder;
    if (!target.endsWith(u'/')) target += u'/';
    target += name;
    MakeExportFolder(target);

    if (!ResultList()) return;
    for (int i = 0; i < ResultList()->Count(); ++i) {
        TBizObject* object = ResultList()->At(i);
        if (object == nullptr) continue;
        if (notedFlag == kExportModeFlag && IsExportModeClass(*object)) {
            if (const TPropInfo* flag = object->FindProperty(QStringLiteral("Flag"))) {
                SetPropText(*object, *flag, QString::number(kExportModeFlag));
            }
        }
        if (auto* subFolder = dynamic_cast<TRNVFdr*>(object)) {
            subFolder->ExportTree(target, latestRevision, depth + 1);
        } else {
            object->ExportToFolder(target);
        }
    }
}

}  // namespace portlex
