/*
 * Implements the docman actions for class rnvdoc on top of the document records: checkout,
 * undocheckout, checkin, insert and select. AddDocumentService registers each action with the
 * LocalCloud. The registered handler first serves a matching answer file, answers an empty data
 * element for other classes and checks the login where needed. It then runs one DocumentService
 * method under a process-wide mutex, so record reads and writes never interleave. Each method
 * reads request fields with case-insensitive patterns, updates and writes records, and answers
 * through DocumentAnswer: the request's data element echoed back with kept values put in.
 */
#include "cloud/document_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

#include "cloud/cloud_framing.h"
#include "cloud/cloud_pages.h"
#include "cloud/document_files.h"
#include "cloud/local_cloud.h"
#include "cloud/platform_services.h"

namespace portlex::cloud {
namespace {

// Codes passed to ServiceErrorAnswer; the failure answers below pass 1 as the last argument for a
// missing login and 2 for everything else.
constexpr int kErrorNotLoggedIn = 30001;
constexpr int kErrorNoDocument = 30002;
constexpr int kErrorLockedByOther = 30003;
constexpr int kErrorNoUpload = 30004;
constexpr int kErrorNotStored = 30005;

// The function-local static gives one mutex that every registered action shares, created on first
// use. It lets a read-modify-write of a record, or Insert's search for a free id, finish before
// another action starts.
QMutex& DocumentMutex() {
    static QMutex mutex;
    return mutex;
}

// The first element of that name, letters compared without case; the document's own
// values come before its lists, so this is the document's value.
QString Field(const QString& body, const QString& name) {
    // Matches only an element with plain text and no attributes. For example, "<DocId> 12
    // </DocId>" yields " 12 " (callers trim), while a missing element, one with attributes or one
    // with child elements yields an empty string. The pattern is built on each call because the
    // name varies.
    const QRegularExpression element(
        QStringLiteral("<%1>([^<]*)</%1>").arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    return XmlUnescaped(element.match(body).captured(1));
}

// The document ids of the sub-drawings the request lists.
QStringList SubDrawingIds(const QString& body) {
    // The greedy pattern takes everything from the first opening tag to the last closing tag,
    // across line breaks.
    static const QRegularExpression list(
        QStringLiteral("<docofsubdraws>(.*)</docofsubdraws>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // The lazy pattern matches each docofsubdraw item separately.
    static const QRegularExpression item(
        QStringLiteral("<docofsubdraw>(.*?)</docofsubdraw>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QStringList ids;
    const QString items = list.match(body).captured(1);
    for (auto match = item.globalMatch(items); match.hasNext();) {
        // Items with no docid or a blank one are skipped; without a list, items is empty and no
        // ids result.
        const QString id = Field(match.next().captured(1), QStringLiteral("docid")).trimmed();
        if (!id.isEmpty()) ids << id;
    }
    return ids;
}

// The values of the record that the service keeps, by lower-case element name.
QHash<QString, QString> KeptValues(const DocumentRecord& record) {
    // Fallbacks: a record without rev or without locked answers 1 for it, the value Unlock writes
    // for locked. userid and filetime answer empty.
    return {
        {QStringLiteral("rev"), record.Value(QStringLiteral("rev"), QStringLiteral("1"))},
        {QStringLiteral("locked"), record.Value(QStringLiteral("locked"), QStringLiteral("1"))},
        {QStringLiteral("userid"), record.Value(QStringLiteral("userid"))},
        {QStringLiteral("filetime"), record.Value(QStringLiteral("filetime"))},
    };
}

// The document as the request sent it (the data element's content) with the `kept` values
// in place of the sent ones: the answer a client loads back into itself.
QByteArray DocumentAnswer(const QString& body, const QHash<QString, QString>& kept) {
    QString text = body;
    // A leading XML declaration is cut off up to its "?>" before the text is parsed.
    if (text.startsWith(QLatin1String("<?xml")))
        text = text.mid(text.indexOf(QLatin1String("?>")) + 2);
    QXmlStreamReader reader(text);
    QByteArray inner;
    QXmlStreamWriter writer(&inner);
    int depth = 0;  // below the data element
    bool inData = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Everything up to and including the first element named Data (in any case) is skipped, so
        // a body without one answers empty.
        if (!inData) {
            if (token == QXmlStreamReader::StartElement &&
                reader.name().compare(QLatin1String("Data"), Qt::CaseInsensitive) == 0) {
                inData = true;
            }
            continue;
        }
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            // Only direct children of Data are replaced. The sent element and all of its content
            // are skipped, and one text element with the kept value is written under the sent
            // name's spelling. Kept keys missing from the request are not added.
            if (depth == 0 && kept.contains(name.toLower())) {
                reader.skipCurrentElement();
                writer.writeTextElement(name, kept.value(name.toLower()));
                continue;
            }
            ++depth;
            writer.writeStartElement(name);
        } else if (token == QXmlStreamReader::EndElement) {
            // The end tag at depth 0 closes Data. Content after it is ignored, and the Data tags
            // themselves are never written.
            if (depth == 0) break;  // the data element ends
            --depth;
            writer.writeEndElement();
        } else if (token == QXmlStreamReader::Characters) {
            // Only elements and text are copied; attributes, comments and processing instructions
            // are dropped.
            writer.writeCharacters(reader.text().toString());
        }
    }
    return inner;
}

// A lock of 2 held by the same user, with names compared without case, does not count, so a user
// may check out again what they already hold.
bool HeldByOther(const DocumentRecord& record, const QString& user) {
    return record.Value(QStringLiteral("locked")) == QLatin1String("2") &&
           record.Value(QStringLiteral("userid")).compare(user, Qt::CaseInsensitive) != 0;
}

QByteArray LockedByOther(const QString& docId, const DocumentRecord& record) {
    return ServiceErrorAnswer(QStringLiteral("Document %1 is checked out by %2.")
                                  .arg(docId, record.Value(QStringLiteral("userid"))),
                              kErrorLockedByOther, 2);
}

QByteArray NoDocument(const QString& docId) {
    return ServiceErrorAnswer(QStringLiteral("There is no document %1.").arg(docId),
                              kErrorNoDocument, 2);
}

class DocumentService {
  public:
    explicit DocumentService(const QDir& data) : data_(data) {}

    QByteArray Checkout(const QString& user, const QString& body) {
        const QString docId = Field(body, QStringLiteral("docid")).trimmed();
        // The main document comes first, and both records.first() and i == 0 depend on that order.
        // An empty docid finds no record and answers NoDocument.
        QStringList ids{docId};
        ids += SubDrawingIds(body);
        QList<DocumentRecord> records;
        // Every id is checked before anything is written, so a missing or foreign-held record
        // refuses the whole checkout with no record changed.
        for (const QString& id : ids) {
            const DocumentRecord record = ReadDocumentRecord(data_, id);
            if (record.IsEmpty()) return NoDocument(id);
            if (HeldByOther(record, user)) return LockedByOther(id, record);
            records << record;
        }
        for (qsizetype i = 0; i < ids.size(); ++i) {
            records[i].Set(QStringLiteral("locked"), QStringLiteral("2"));
            records[i].Set(QStringLiteral("userid"), user);
            // Only the main document records the request's location.
            if (i == 0) records[i].Set(QStringLiteral("location"), Field(body, "location"));
            // A failed write stops at that id; records earlier in the list have already been
            // written locked.
            if (!WriteDocumentRecord(data_, ids[i], records[i])) return NotStored(ids[i]);
        }
        return ServiceDataAnswer(DocumentAnswer(body, KeptValues(records.first())));
    }

    QByteArray UndoCheckout(const QString& user, const QString& body) {
        const QString docId = Field(body, QStringLiteral("docid")).trimmed();
        DocumentRecord record = ReadDocumentRecord(data_, docId);
        if (record.IsEmpty()) return NoDocument(docId);
        if (HeldByOther(record, user)) return LockedByOther(docId, record);
        // Applies to the main document only; sub-drawings locked by checkout stay locked.
        Unlock(record);
        if (!WriteDocumentRecord(data_, docId, record)) return NotStored(docId);
        return ServiceDataAnswer(DocumentAnswer(body, KeptValues(record)));
    }

    QByteArray Checkin(const QString& user, const QString& body) {
        const QString docId = Field(body, QStringLiteral("docid")).trimmed();
        DocumentRecord record = ReadDocumentRecord(data_, docId);
        if (record.IsEmpty()) return NoDocument(docId);
        if (HeldByOther(record, user)) return LockedByOther(docId, record);
        // Flag 2 stores a new revision and flag 3 overwrites the current file; any other flag is
        // refused before the upload is looked at.
        const QString flag = Field(body, QStringLiteral("flag")).trimmed();
        if (flag != QLatin1String("2") && flag != QLatin1String("3")) {
            return ServiceErrorAnswer(QStringLiteral("Nothing to check in (Flag %1).").arg(flag),
                                      kErrorNoUpload, 2);
        }
        const QDir files(data_.filePath(QStringLiteral("fileman")));
        const std::optional<QString> upload =
            DataPath(files, Field(body, QStringLiteral("tmpfilename")).trimmed());
        QFile uploaded(upload.value_or(QString()));
        if (!upload || !uploaded.open(QIODevice::ReadOnly)) {
            return ServiceErrorAnswer(
                QStringLiteral("The file of document %1 was not uploaded.").arg(docId),
                kErrorNoUpload, 2);
        }
        const QByteArray content = uploaded.readAll();
        // The CRC of the uploaded bytes is compared as decimal text, so the request must spell it
        // exactly as QString::number does, with no sign or leading zeros it would not write.
        if (QString::number(SignedCrc32(content)) !=
            Field(body, QStringLiteral("crc32")).trimmed()) {
            return ServiceErrorAnswer(
                QStringLiteral("The uploaded file of document %1 differs from its CRC-32.")
                    .arg(docId),
                kErrorNoUpload, 2);
        }
        // Example: the record has rev 3 and tmpfilename doc7.r3. Flag 2 gives rev 4 and stores
        // doc7.r4. Flag 3 keeps rev 3 and overwrites doc7.r3. Flag 3 with no tmpfilename yet
        // stores doc7.r3 without raising rev.
        int rev = record.Value(QStringLiteral("rev"), QStringLiteral("1")).toInt();
        QString stored = record.Value(QStringLiteral("tmpfilename"));
        if (flag == QLatin1String("2") || stored.isEmpty()) {
            if (flag == QLatin1String("2")) ++rev;
            stored = QStringLiteral("doc%1.r%2").arg(docId).arg(rev);
        }
        const QString storedPath = files.filePath(stored);
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        QFile::remove(storedPath);
        if (!QFile::copy(*upload, storedPath)) return NotStored(docId);
        record.Set(QStringLiteral("tmpfilename"), stored);
        // Dropping crc32 makes FileElements compute the CRC from the new file rather than answer
        // the old value.
        record.Remove(QStringLiteral("crc32"));
        record.Set(QStringLiteral("rev"), QString::number(rev));
        // Only 2 is kept as sent; any other value is stored as 0.
        record.Set(QStringLiteral("isziped"),
                   Field(body, QStringLiteral("isziped")).trimmed() == QLatin1String("2")
                       ? QStringLiteral("2")
                       : QStringLiteral("0"));
        // Local time in this fixed text format.
        record.Set(QStringLiteral("filetime"),
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // revlabel and updatereason are always written, and are empty when the request lacks them.
        for (const char* field : {"revlabel", "updatereason"}) {
            record.Set(QLatin1String(field), Field(body, QLatin1String(field)));
        }
        // Locked 2 in the request keeps the lock for this user; any other value releases it.
        if (Field(body, QStringLiteral("locked")).trimmed() == QLatin1String("2")) {
            record.Set(QStringLiteral("locked"), QStringLiteral("2"));
            record.Set(QStringLiteral("userid"), user);
        } else {
            Unlock(record);
        }
        if (!WriteDocumentRecord(data_, docId, record)) return NotStored(docId);
        return ServiceDataAnswer(DocumentAnswer(body, KeptValues(record)));
    }

    // Answers the document with the record's values; a document without a record as before
    // (an empty answer).
    QByteArray Select(const QString&, const QString& body) {
        const DocumentRecord record =
            ReadDocumentRecord(data_, Field(body, QStringLiteral("docid")).trimmed());
        if (record.IsEmpty()) return ServiceDataAnswer(QByteArray());
        // Only keys present in the record are put in; the other elements stay as the request sent
        // them. The user argument is not used, and select runs without a login.
        QHash<QString, QString> values;
        for (const char* key :
             {"docname", "rev", "locked", "userid", "location", "filetime", "isziped"}) {
            if (record.Has(QLatin1String(key))) {
                values.insert(QLatin1String(key), record.Value(QLatin1String(key)));
            }
        }
        return ServiceDataAnswer(DocumentAnswer(body, values));
    }

    QByteArray Insert(const QString& user, const QString& body) {
        // The new id is one past the highest numeric file name in documents/, starting at 1. Names
        // that are not numbers count as 0, so 1.txt, 4.txt and notes.txt give 5.
        int next = 1;
        const QDir documents(data_.filePath(QStringLiteral("documents")));
        for (const QFileInfo& info :
             documents.entryInfoList({QStringLiteral("*.txt")}, QDir::Files)) {
            next = std::max(next, info.completeBaseName().toInt() + 1);
        }
        const QString docId = QString::number(next);
        DocumentRecord record;
        record.Set(QStringLiteral("docname"), Field(body, QStringLiteral("docname")));
        record.Set(QStringLiteral("rev"), QStringLiteral("1"));
        record.Set(QStringLiteral("isziped"),
                   Field(body, QStringLiteral("isziped")).trimmed() == QLatin1String("2")
                       ? QStringLiteral("2")
                       : QStringLiteral("0"));
        // The new record gets a creator but no locked or userid line, so it starts unlocked.
        record.Set(QStringLiteral("creator"), user);
        if (!WriteDocumentRecord(data_, docId, record)) return NotStored(docId);
        // The request is echoed with DocId and Rev replaced, but only where it already has those
        // elements.
        return ServiceDataAnswer(DocumentAnswer(
            body,
            {{QStringLiteral("docid"), docId}, {QStringLiteral("rev"), QStringLiteral("1")}}));
    }

  private:
    // Writes locked 1 and keeps userid as an empty line rather than removing it.
    static void Unlock(DocumentRecord& record) {
        record.Set(QStringLiteral("locked"), QStringLiteral("1"));
        record.Set(QStringLiteral("userid"), QString());
    }
    static QByteArray NotStored(const QString& docId) {
        return ServiceErrorAnswer(QStringLiteral("Document %1 could not be stored.").arg(docId),
                                  kErrorNotStored, 2);
    }

    QDir data_;
};

using Action = QByteArray (DocumentService::*)(const QString& user, const QString& body);

// The handler keeps a pointer to the cloud, so the cloud must outlive the registration. Each call
// builds a fresh DocumentService from the cloud's data folder.
void AddAction(LocalCloud& cloud, const char* action, Action run, bool needsLogin = true) {
    const LocalCloud* c = &cloud;
    const QString name = QLatin1String(action);
    cloud.AddServiceAction(
        QStringLiteral("docman"), name,
        [c, name, run, needsLogin](const ServicePost& post, const QString& body) -> QByteArray {
            // An answer file, when there is one, answers as for any service; other classes
            // than documents have only those.
            const std::optional<QString> canned =
                DataPath(QDir(c->data().filePath(QStringLiteral("services/docman"))),
                         post.classId + u'.' + name + QStringLiteral(".xml"));
            // When services/docman/<classid>.<action>.xml exists, its bytes are the answer as they
            // stand, before any class, login or lock check.
            QFile file(canned.value_or(QString()));
            if (canned && file.open(QIODevice::ReadOnly)) return file.readAll();
            // Classes other than rnvdoc with no answer file get an empty data answer.
            if (post.classId != QLatin1String("rnvdoc")) return ServiceDataAnswer(QByteArray());
            if (needsLogin && post.user.isEmpty()) {
                return ServiceErrorAnswer(QStringLiteral("The login is not known."),
                                          kErrorNotLoggedIn, 1);
            }
            // The lock is held for the whole action, file copies included, so document actions run
            // one at a time.
            QMutexLocker lock(&DocumentMutex());
            DocumentService service(c->data());
            return std::invoke(run, service, post.user, body);
        });
}

}  // namespace

void AddDocumentService(LocalCloud& cloud) {
    AddAction(cloud, "checkout", &DocumentService::Checkout);
    AddAction(cloud, "undocheckout", &DocumentService::UndoCheckout);
    AddAction(cloud, "checkin", &DocumentService::Checkin);
    AddAction(cloud, "insert", &DocumentService::Insert);
    // select is the only action registered without the login check.
    AddAction(cloud, "select", &DocumentService::Select, false);
}

}  // namespace portlex::cloud
