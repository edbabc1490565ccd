/*
 * Builds the login answer from a folder of list files. It compares each file's MD5 with the digest
 * the request body reports for that list name and sends only lists whose digest differs, plus
 * every ".always.xml" list, followed by one cache entry per digest-checked list.
 */
#include "cloud/login_lists_answer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include "cloud/platform_services.h"

namespace portlex::cloud {

QByteArray LoginListsAnswer(const QDir& folder, const QString& userId, const QString& loginGuid,
                            const QString& body) {
    if (!folder.exists()) return {};
    QHash<QString, QString> cached;  // list name (lower case) -> digest the client holds
    static const QRegularExpression entry(
        QStringLiteral("<cachename>([^<]*)</cachename><cachemd5>([^<]*)</cachemd5>"));
    for (auto it = entry.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Names are lowered so the match ignores letter case; a name repeated in the body keeps
        // its last digest.
        cached.insert(match.captured(1).toLower(), match.captured(2));
    }
    QByteArray lists;
    QByteArray entries;
    for (const QString& file :
         folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        QFile list(folder.filePath(file));
        if (!list.open(QIODevice::ReadOnly)) continue;
        const QByteArray content = list.readAll();
        if (file.endsWith(QLatin1String(".always.xml"))) {
            lists += content;
            continue;
        }
        // Drops ".xml": "SysConfs.xml" gives the entry name "sysconfs".
        const QString name = file.chopped(4).toLower();
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        // A list the body never names looks up an empty string, which never equals a 32-digit hex
        // digest, so that list is sent and marked 2.
        const bool unchanged = cached.value(name) == digest;
        if (!unchanged) lists += content;
        entries += "<clientcache><cachename>" + XmlEscaped(name) + "</cachename><cachemd5>" +
                   digest.toLatin1() + "</cachemd5><updated>" + (unchanged ? "0" : "2") +
                   "</updated></clientcache>";
    }
    return ServiceDataAnswer("<userid>" + XmlEscaped(userId) + "</userid><loginguid>" +
                             XmlEscaped(loginGuid) + "</loginguid>" + lists +
                             "<clientcacheofsyss>" + entries + "</clientcacheofsyss>");
}

}  // namespace portlex::cloud
