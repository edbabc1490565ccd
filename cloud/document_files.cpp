/*
 * Reads and writes per-document key=value records under documents/<id>.txt and builds the XML that
 * describes a document's stored file. DocumentRecord keeps its pairs in file order; Parse and Text
 * convert between it and the file text, and ReadDocumentRecord and WriteDocumentRecord map a
 * positive numeric id to its path. DocumentFileInfo takes the request's document id and renders
 * its file elements from the record and the stored file under fileman/. It then appends one
 * trnvdoc block for each id listed in the record's subdraws value.
 */
#include "cloud/document_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

#include "cloud/cloud_framing.h"
#include "cloud/cloud_pages.h"
#include "cloud/platform_services.h"

namespace portlex::cloud {

namespace {

// Wraps the escaped value in an element called `name`; the name itself is not escaped, and every
// caller here passes a fixed literal.
QByteArray Element(const char* name, const QString& value) {
    return QByteArray("<") + name + '>' + XmlEscaped(value) + "</" + name + '>';
}

// The file elements of one document; empty when it is not held.
QByteArray FileElements(const QDir& data, const QString& docId) {
    // A missing file, a file with no key=value lines and an id that is not a positive number all
    // give an empty record, and so an empty result, which DocumentFileInfo reads as "not held".
    const DocumentRecord doc = ReadDocumentRecord(data, docId);
    if (doc.IsEmpty()) return {};
    // The stored file is looked up under fileman/ by the record's tmpfilename. When DataPath gives
    // no path or the file cannot be opened, content stays empty and filesize becomes 0.
    const std::optional<QString> stored = DataPath(QDir(data.filePath(QStringLiteral("fileman"))),
                                                   doc.Value(QStringLiteral("tmpfilename")));
    QByteArray content;
    if (stored) {
        QFile file(*stored);
        if (file.open(QIODevice::ReadOnly)) content = file.readAll();
    }
    // A crc32 line in the record wins over the computed value; only without it is the CRC of the
    // bytes just read used.
    const QString crc = doc.Value(QStringLiteral("crc32"), QString::number(SignedCrc32(content)));
    // The element order is fixed. filesize always comes from the bytes read, never from the
    // record, and isziped defaults to 0.
    QByteArray inner =
        Element("url", doc.Value(QStringLiteral("url"))) +
        Element("tmpfilename", doc.Value(QStringLiteral("tmpfilename"))) +
        Element("filetime", doc.Value(QStringLiteral("filetime"))) +
        Element("isziped", doc.Value(QStringLiteral("isziped"), QStringLiteral("0"))) +
        Element("filesize", QString::number(content.size())) + Element("crc32", crc);
    // picpos and picsize are sent only when the record has the key, even with an empty value, so
    // Has decides rather than an emptiness check.
    for (const char* optional : {"picpos", "picsize"}) {
        if (doc.Has(QLatin1String(optional))) {
            inner += Element(optional, doc.Value(QLatin1String(optional)));
        }
    }
    return inner;
}

}  // namespace

// Linear search in line order; if a hand-edited file holds a key twice, the first occurrence wins.
QString DocumentRecord::Value(const QString& key, const QString& fallback) const {
    for (const auto& [name, value] : values_) {
        if (name == key) return value;
    }
    return fallback;
}

bool DocumentRecord::Has(const QString& key) const {
    for (const auto& entry : values_) {
        if (entry.first == key) return true;
    }
    return false;
}

void DocumentRecord::Set(const QString& key, const QString& value) {
    // One line a value: line breaks would start another key.
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    // Only the first matching pair is replaced, so an existing key keeps its place in Text().
    for (auto& entry : values_) {
        if (entry.first == key) {
            entry.second = clean;
            return;
        }
    }
    values_.append({key, clean});
}

void DocumentRecord::Remove(const QString& key) {
    // Removes every pair with that key, including duplicates that Parse kept.
    values_.removeIf([&](const auto& entry) { return entry.first == key; });
}

QByteArray DocumentRecord::Text() const {
    QByteArray text;
    // Each pair becomes one "name=value" line ending in '\n', in stored order; Parse of this text
    // gives the pairs back, trimmed.
    for (const auto& [name, value] : values_) text += (name + u'=' + value + u'\n').toUtf8();
    return text;
}

DocumentRecord DocumentRecord::Parse(const QByteArray& text) {
    DocumentRecord record;
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines without '='
    // or starting with it are dropped, and trimmed() also strips a trailing '\r'.
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            record.values_.append({QString::fromUtf8(line.left(equals)).trimmed(),
                                   QString::fromUtf8(line.mid(equals + 1)).trimmed()});
        }
    }
    return record;
}

namespace {

// Accepts only a positive integer after trimming. The file name is rebuilt from the number, so "
// 12 " and "012" both map to documents/12.txt, while "0", "-3", "abc" and "" give no path.
std::optional<QString> RecordPath(const QDir& data, const QString& docId) {
    bool ok = false;
    const int id = docId.trimmed().toInt(&ok);
    if (!ok || id <= 0) return std::nullopt;
    return data.filePath(QStringLiteral("documents/%1.txt").arg(id));
}

}  // namespace

DocumentRecord ReadDocumentRecord(const QDir& data, const QString& docId) {
    const std::optional<QString> path = RecordPath(data, docId);
    if (!path) return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return DocumentRecord::Parse(file.readAll());
}

bool WriteDocumentRecord(const QDir& data, const QString& docId, const DocumentRecord& record) {
    const std::optional<QString> path = RecordPath(data, docId);
    if (!path) return false;
    // Creates documents/ on the first write. QSaveFile writes to a temporary file and replaces the
    // record only on commit(), so a failed write leaves the old record in place.
    QDir().mkpath(QFileInfo(*path).path());
    QSaveFile file(*path);
    return file.open(QIODevice::WriteOnly) && file.write(record.Text()) >= 0 && file.commit();
}

QByteArray DocumentFileInfo(const QDir& data, const QString& requestText) {
    // DocId is tried first and docid only when that gives nothing.
    QString docId = RequestElement(requestText, QStringLiteral("DocId"));
    if (docId.isEmpty()) docId = RequestElement(requestText, QStringLiteral("docid"));
    QByteArray inner = FileElements(data, docId);
    // When the main document has no record, the result stays empty and its sub-drawings are not
    // looked at.
    if (inner.isEmpty()) return inner;
    // The record is read a second time here, because FileElements does not return it.
    const QString subDraws = ReadDocumentRecord(data, docId).Value(QStringLiteral("subdraws"));
    if (!subDraws.isEmpty()) {
        inner += "<docofsubdraws>";
        // Each id from the comma list gets a trnvdoc with its docid and file elements, with empty
        // items skipped. An id without a record still gets a trnvdoc that holds only its docid.
        for (const QString& id : subDraws.split(u',', Qt::SkipEmptyParts)) {
            inner += "<trnvdoc>" + Element("docid", id.trimmed()) +
                     FileElements(data, id.trimmed()) + "</trnvdoc>";
        }
        inner += "</docofsubdraws>";
    }
    return inner;
}

}  // namespace portlex::cloud
