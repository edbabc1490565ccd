#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What an update job tells the updater, read from the job file's XML.
namespace portlex::updater {

// One "basefile" element of the job.
struct JobFile {
    QString docName;
    qint32 regType = 0;  // 0 when not a number
    qint64 fileSize = 0;
    qint32 crc = 0;      // signed decimal; 0 when not a number
    QString url;         // with "http://" in front unless it names http or https
    QString guid;        // trimmed
    bool isZip = false;  // "iszip" is exactly "2"
    QString regName;     // trimmed
};

struct JobProxy {
    QString server;  // empty = no proxy
    int port = 80;   // 80 when "proxyport" is not a number
    QString userName;
    QString password;
};

struct UpgradeJobInfo {
    QString serverUrl;  // "activex/" removed, "http://" in front unless it names a scheme
    QString entCode;
    QString callParam;
    JobProxy proxy;
    QList<JobFile> files;  // in document order
};

// Reads the job's "other" and "basefile" elements (exact names; any other element is
// skipped; a missing child reads as an empty text). Raises Error when the bytes are no
// well-formed XML or carry a document type declaration; never touches the network.
UpgradeJobInfo ReadUpgradeJob(const QByteArray& xml);

// The server URL as the job gives it, normalised: every "activex/" removed, then
// "http://" put in front unless it begins with "http:" or "https:" (any letter case).
QString NormaliseJobServerUrl(const QString& text);

}  // namespace portlex::updater
