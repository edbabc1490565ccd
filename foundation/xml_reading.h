#pragma once

#include <QByteArray>
#include <QString>

struct _xmlDoc;

// Reading XML that comes from outside (server answers, lists, data packets).
namespace portlex {

enum class XmlReadFailure { None, NotWellFormed, HasDocumentType };

// Parses `bytes` without network access, refusing a document type declaration before any of
// it is read (so no entity is declared, let alone expanded), and printing nothing: libxml2
// reports some errors, such as bytes that do not fit the encoding, straight to standard
// error otherwise. `encoding` null lets the document name its own. Returns the document (the
// caller frees it with xmlFreeDoc) or null with `failure` and `message` set.
_xmlDoc* ReadOutsideXml(const QByteArray& bytes, const char* encoding, XmlReadFailure& failure,
                        QString& message);

}  // namespace portlex
