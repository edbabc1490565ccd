#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

#include "foundation/xml_prescan.h"

struct _xmlDoc;
struct _xmlParserCtxt;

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

// As ReadOutsideXml with the bytes read as UTF-8 whatever their first bytes and their
// declaration say, the parser taking them in pieces as from a stream: it keeps no copy of
// them all, and it reads a document whose values hold many references, which it refuses
// beyond 10,000,000 bytes when it has them all at once. Elements nested deeper than
// kMaxXmlNestingDepth fail it.
_xmlDoc* ReadOutsideXmlInPieces(QByteArrayView bytes, XmlReadFailure& failure, QString& message,
                                int extraOptions = 0);

// Feeds `bytes` to the push parser and ends the document, in pieces that grow while the
// parser takes less than half of what it holds, so a long token costs in proportion to its
// length. Asks `stop` before each piece and before the end: true stops there. False when it
// stopped or the parser refused the bytes.
bool ParseInPieces(_xmlParserCtxt* parser, QByteArrayView bytes, const std::function<bool()>& stop);

// Whether libxml2 reads the document's bytes as the UTF-8 they are; false where its first bytes
// or its declaration make libxml2 convert them (UTF-16, a legacy code page), when a text may
// take up to kMostUtf8BytesPerByte times its bytes once parsed. libxml2 itself is asked, from
// the document's start through its declaration.
bool XmlReadAsUtf8(QByteArrayView xml);
inline constexpr qint64 kMostUtf8BytesPerByte = 3;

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
