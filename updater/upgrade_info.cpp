/*
 * Turns the job XML into an UpgradeJobInfo: the document is loaded once, then each top-level
 * element is dispatched by exact name to a reader. Number fields fall back to 0 and URLs get a
 * scheme, so later code never sees an unparsed value.
 */
#include "updater/upgrade_info.h"

#include "update/upgrade_job.h"

namespace portlex::updater {
namespace {

constexpr int kDefaultProxyPort = 80;

// Surrounding spaces are allowed but any other text fails the parse: " 12 " gives 12, "12KB" gives
// 0.
qint64 NumberOr0(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

qint32 Int32Or0(const QString& text) {
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString WithHttpScheme(const QString& url) {
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return url;
    return QStringLiteral("http://") + url;
}

void ReadOther(const JobElement& other, UpgradeJobInfo& job) {
    job.serverUrl = NormaliseJobServerUrl(other.Text(QStringLiteral("serverurl")));
    job.entCode = other.Text(QStringLiteral("entcode"));
    job.callParam = other.Text(QStringLiteral("callparam"));
    // The proxy is reset first, so an "other" element without "proxyserver" clears a proxy set by
    // an earlier one.
    job.proxy = JobProxy();
    const QString proxyServer = other.Text(QStringLiteral("proxyserver"));
    if (proxyServer.isEmpty()) return;
    job.proxy.server = proxyServer;
    bool ok = false;
    const int port = other.Text(QStringLiteral("proxyport")).trimmed().toInt(&ok);
    job.proxy.port = ok ? port : kDefaultProxyPort;
    job.proxy.userName = other.Text(QStringLiteral("proxyusername"));
    job.proxy.password = other.Text(QStringLiteral("proxypassword"));
}

JobFile ReadBaseFile(const JobElement& element) {
    JobFile file;
    file.docName = element.Text(QStringLiteral("docname"));
    file.regType = Int32Or0(element.Text(QStringLiteral("regtype")));
    file.fileSize = NumberOr0(element.Text(QStringLiteral("filesize")));
    file.crc = Int32Or0(element.Text(QStringLiteral("crc")));
    file.url = WithHttpScheme(element.Text(QStringLiteral("url")));
    file.guid = element.Text(QStringLiteral("guid")).trimmed();
    // Only the exact text "2" marks a zip; "1", " 2" or an empty text read as false.
    file.isZip = element.Text(QStringLiteral("iszip")) == QLatin1String("2");
    file.regName = element.Text(QStringLiteral("regname")).trimmed();
    return file;
}

}  // namespace

QString NormaliseJobServerUrl(const QString& text) {
    QString url = text;
    url.remove(QStringLiteral("activex/"), Qt::CaseSensitive);
    if (!url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        url.prepend(QStringLiteral("http://"));
    return url;
}

UpgradeJobInfo ReadUpgradeJob(const QByteArray& xml) {
    const UpgradeJobDocument document = UpgradeJobDocument::LoadJob(xml);
    UpgradeJobInfo job;
    // Each "other" element overwrites all its fields, so the last one wins; "basefile" elements
    // append in order.
    for (const JobElement& element : document.Elements()) {
        if (element.name == QLatin1String("other")) {
            ReadOther(element, job);
        } else if (element.name == QLatin1String("basefile")) {
            job.files.append(ReadBaseFile(element));
        }
    }
    return job;
}

}  // namespace portlex::updater
