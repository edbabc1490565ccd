#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <utility>

// The file information of the document service ("fileman" action "getdownstatus"), from the
// data folder:
//
//   documents/<docid>.txt   one "key=value" a line: tmpfilename (the stored file under
//                           fileman/), url (of the file service; empty), filetime,
//                           isziped, picsize, picpos, subdraws (comma list of document ids
//                           answered with it), crc32 (else computed); kept by the
//                           document service (document_service.h): docname, rev,
//                           locked (2 = checked out), userid (who holds the lock),
//                           location (the folder it was checked out into)
//
// The stored file's size and CRC-32 are read from the file itself; a crc32 line that
// differs from the file makes the client see a corrupted file.
namespace portlex::cloud {

// A document's record: its "key=value" lines in their order.
class DocumentRecord {
  public:
    bool IsEmpty() const { return values_.isEmpty(); }
    QString Value(const QString& key, const QString& fallback = QString()) const;
    bool Has(const QString& key) const;
    // Replaces the value, or appends the key.
    void Set(const QString& key, const QString& value);
    void Remove(const QString& key);
    QByteArray Text() const;
    static DocumentRecord Parse(const QByteArray& text);

  private:
    QList<std::pair<QString, QString>> values_;
};

// The record of documents/<docid>.txt; empty when there is none or the id is no positive
// number.
DocumentRecord ReadDocumentRecord(const QDir& data, const QString& docId);
// Writes the record (through a temporary file renamed over it); false on failure.
bool WriteDocumentRecord(const QDir& data, const QString& docId, const DocumentRecord& record);

// The inner XML of the data element for the request's document; empty when the cloud
// holds no such document.
QByteArray DocumentFileInfo(const QDir& data, const QString& requestText);

}  // namespace portlex::cloud
