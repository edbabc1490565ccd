#include "cloud/document_files.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "cloud/cloud_framing.h"
#include "cloud/cloud_pages.h"
#include "cloud/platform_services.h"

namespace portlex::cloud {

namespace {

QHash<QString, QString> ReadDocument(const QDir& data, const QString& docId) {
    QHash<QString, QString> values;
    bool ok = false;
    const int id = docId.toInt(&ok);
    if (!ok || id <= 0) return values;
    QFile file(data.filePath(QStringLiteral("documents/%1.txt").arg(id)));
    if (!file.open(QIODevice::ReadOnly)) return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            values.insert(QString::fromUtf8(line.left(equals)).trimmed(),
                          QString::fromUtf8(line.mid(equals + 1)).trimmed());
        }
    }
    return values;
}

QByteArray Element(const char* name, const QString& value) {
    return QByteArray("<") + name + '>' + XmlEscaped(value) + "</" + name + '>';
}

// The file elements of one document; empty when it is not held.
QByteArray FileElements(const QDir& data, const QString& docId) {
    const QHash<QString, QString> doc = ReadDocument(data, docId);
    if (doc.isEmpty()) return {};
    const std::optional<QString> stored = DataPath(QDir(data.filePath(QStringLiteral("fileman"))),
                                                   doc.value(QStringLiteral("tmpfilename")));
    QByteArray content;
    if (stored) {
        QFile file(*stored);
        if (file.open(QIODevice::ReadOnly)) content = file.readAll();
    }
    const QString crc = doc.value(QStringLiteral("crc32"), QString::number(SignedCrc32(content)));
    QByteArray inner =
        Element("url", doc.value(QStringLiteral("url"))) +
        Element("tmpfilename", doc.value(QStringLiteral("tmpfilename"))) +
        Element("filetime", doc.value(QStringLiteral("filetime"))) +
        Element("isziped", doc.value(QStringLiteral("isziped"), QStringLiteral("0"))) +
        Element("filesize", QString::number(content.size())) + Element("crc32", crc);
    for (const char* optional : {"picpos", "picsize"}) {
        if (doc.contains(QLatin1String(optional))) {
            inner += Element(optional, doc.value(QLatin1String(optional)));
        }
    }
    return inner;
}

}  // namespace

QByteArray DocumentFileInfo(const QDir& data, const QString& requestText) {
    QString docId = RequestElement(requestText, QStringLiteral("DocId"));
    if (docId.isEmpty()) docId = RequestElement(requestText, QStringLiteral("docid"));
    QByteArray inner = FileElements(data, docId);
    if (inner.isEmpty()) return inner;
    const QString subDraws = ReadDocument(data, docId).value(QStringLiteral("subdraws"));
    if (!subDraws.isEmpty()) {
        inner += "<docofsubdraws>";
        for (const QString& id : subDraws.split(u',', Qt::SkipEmptyParts)) {
            inner += "<trnvdoc>" + Element("docid", id.trimmed()) +
                     FileElements(data, id.trimmed()) + "</trnvdoc>";
        }
        inner += "</docofsubdraws>";
    }
    return inner;
}

}  // namespace portlex::cloud
