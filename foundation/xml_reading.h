#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct _xmlDoc;

// Reading XML that comes from outside (server answers, lists, data packets).
namespace portlex {

enum class XmlReadFailure { None, NotWellFormed, HasDocumentType };

// Parses `bytes` without network access, refusing a document type declaration before any of
// it is read (so no entity is declared, let alone expanded), and printing nothing: libxml2
// reports some errors, such as bytes that do not fit the encoding, straight to standard
// error otherwise. `encoding` null lets the document name its own; `extraOptions` adds
// libxml2 parser options (XML_PARSE_NOBLANKS, ...). Returns the document (the caller frees it
// with xmlFreeDoc) or null with `failure` and `message` set.
_xmlDoc* ReadOutsideXml(const QByteArray& bytes, const char* encoding, XmlReadFailure& failure,
                        QString& message, int extraOptions = 0);

// As ReadOutsideXml with the document naming its own encoding, the parser taking the bytes in
// pieces as from a stream: it keeps no copy of them all, and it reads a document whose values
// hold many references, which it refuses beyond 10,000,000 bytes when it has them all at once.
_xmlDoc* ReadOutsideXmlInPieces(QByteArrayView bytes, XmlReadFailure& failure, QString& message,
                                int extraOptions = 0);

// The nodes a parse of the document builds, counted from its bytes before it is parsed; never
// fewer than a well-formed document makes.
struct TXmlNodeEstimate {
    // Elements, text runs, comments and the like, attributes and their values.
    qint64 nodes = 0;
    qint64 attributes = 0;
};
TXmlNodeEstimate EstimateXmlNodes(QByteArrayView xml);

// Routes the thread's libxml2 generic error output to nowhere while it lives (for parsers
// driven directly, such as a SAX parse).
class QuietXmlErrors {
  public:
    QuietXmlErrors();
    ~QuietXmlErrors();
    QuietXmlErrors(const QuietXmlErrors&) = delete;
    QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

  private:
    void (*handler_)(void*, const char*, ...);
    void* context_;
};

}  // namespace portlex
