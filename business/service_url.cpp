// The service URLs of a business object's requests.
#include <QUrl>

#include "business/biz_object.h"
#include "foundation/sys_vars.h"

namespace portlex {
namespace {

// Query values go out percent-encoded.
QString Q(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString CommandUrl(const QString& base, const QString& folder, const QString& service,
                   const QString& guid, const QString& classId, const QString& action) {
    return base + folder + u'/' + service + u'.' + folder + QStringLiteral("?loginguid=") +
           Q(guid) + QStringLiteral("&classid=") + Q(classId) + QStringLiteral("&action=") +
           Q(action);
}

}  // namespace

void TBizObject::BuildUrl(QChar letter, const QString& tempFileName, qint64 filePosition,
                          qint64 packageSize, qint32 crc32, QString& url) {
    const QString& folder = ServiceFolderWord;
    const QString className = ClassName().toLower();
    QString base;
    // Message objects and the system configuration's online-user query go to the message server.
    // Every other class goes to the object's own server base, or to ServerUrl when that base is
    // empty.
    if (className == QLatin1String("trnvmessage") ||
        (className == QLatin1String("trnvsysconf") &&
         ActionWord() == QLatin1String("getonlineuser"))) {
        base = MsgServerUrl;
    } else {
        base = ServerBase().isEmpty() ? ServerUrl : ServerBase();
    }
    // The slash is added only to a non-empty base, so an empty base leaves a URL that starts at
    // the folder.
    if (!base.isEmpty() && !base.endsWith(u'/')) base += u'/';
    QString guid = LoginGuid().trimmed();
    // An object without its own login GUID uses the current system login's GUID.
    if (guid.isEmpty()) guid = GetCurSysLoginGUID();
    // BaseUrl is set from the first base computed here and then kept. The 'G' case reads it.
    if (BaseUrl().isEmpty()) SetBaseUrl(base);
    // Objects that are not online ask the "readmessage" service instead of ServiceWord.
    const QString service = Online ? ServiceWord : QStringLiteral("readmessage");
    const QString file = QStringLiteral("file");

    switch (letter.unicode()) {
        case u'C':
            url = CommandUrl(base, folder, service, guid, ClassId, ActionWord());
            // The message-object parameters are appended only for a non-zero MsgObjectId.
            if (MsgObjectId() != 0) {
                url += QStringLiteral("&quorinobjid=%1&objtype=%2&ctrluser=")
                           .arg(MsgObjectId())
                           .arg(ObjType) +
                       Q(CtrlUser()) + QStringLiteral("&shtid=%1").arg(SheetId());
            }
            break;
        case u'F':
            url = CommandUrl(base, folder, QStringLiteral("fileman"), guid, file,
                             QStringLiteral("getupstatus"));
            break;
        case u'T':
            url = CommandUrl(base, folder, QStringLiteral("fileman"), guid, file,
                             QStringLiteral("getdownstatus"));
            break;
        case u'U':
            // Uploads go to FileServerUrl rather than the computed base, so the caller must have
            // set it before asking for a 'U' URL.
            url = CommandUrl(FileServerUrl, folder, QStringLiteral("fileman"), guid, file,
                             QStringLiteral("upload")) +
                  QStringLiteral("&tmpfilename=") + Q(tempFileName) +
                  QStringLiteral("&packagesize=%1&filepos=%2").arg(packageSize).arg(filePosition);
            // A zero CRC is left out of the URL. The uploader passes the file's CRC only with the
            // last package.
            if (crc32 != 0) url += QStringLiteral("&crc32=%1").arg(crc32);
            break;
        case u'D':
        case u'G':
            // 'D' fetches through "fileman" from FileServerUrl, and 'G' through "fileupgrade" from
            // BaseUrl. The package size sent is TransPackageBytes, not the packageSize argument.
            url = CommandUrl(
                      letter == u'D' ? FileServerUrl : BaseUrl(), folder,
                      letter == u'D' ? QStringLiteral("fileman") : QStringLiteral("fileupgrade"),
                      guid, file, QStringLiteral("download")) +
                  QStringLiteral("&tmpfilename=") + Q(tempFileName) +
                  QStringLiteral("&filepos=%1&packagesize=%2")
                      .arg(filePosition)
                      .arg(TransPackageBytes);
            break;
        // Any other letter leaves `url` as it was.
        default:
            break;
    }
}

}  // namespace portlex
