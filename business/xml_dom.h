#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

// A small libxml2 DOM for service answers: parsed without network access, without a
// document type definition (refused) and without entity expansion, blank text dropped.
namespace portlex {

// Nesting deeper than this fails a parse, on both loading roads (the streaming road counts;
// the DOM road has libxml2's own limit of the same depth, as it is parsed without XML_PARSE_HUGE).
inline constexpr int kMaxAnswerDepth = 256;

using TXmlDocPtr = std::shared_ptr<_xmlDoc>;

// A node together with a share of its document, so the node stays valid as long as the
// reference is held.
struct TXmlNodeRef {
    TXmlDocPtr doc;
    _xmlNode* node = nullptr;

    explicit operator bool() const { return node != nullptr; }
    void Reset() {
        node = nullptr;
        doc.reset();
    }
};

// Parses the bytes (the document's own encoding declaration is followed). Raises Error with
// the parser's message when they are not a well-formed document or declare a DTD.
TXmlDocPtr ParseXmlDocument(const QByteArray& bytes);

// Node helpers; a null node gives empty answers.
_xmlNode* RootElement(const TXmlDocPtr& doc);
_xmlNode* FirstChildNode(_xmlNode* node);   // any node type
_xmlNode* NextSiblingNode(_xmlNode* node);  // any node type
QString NodeName(_xmlNode* node);           // qualified name ("#text" for text)
bool IsElementNode(_xmlNode* node);
// The first element child whose qualified or local name is exactly `name`.
_xmlNode* ChildElement(_xmlNode* node, const QString& name);
// The text of the node and its descendants.
QString NodeText(_xmlNode* node);
bool HasChildNodes(_xmlNode* node);
// The nodes of the document: elements, texts and the like, attributes and their values.
qint64 NodeCount(const TXmlDocPtr& doc);
// An element whose children are all text (and that has some).
bool IsTextElement(_xmlNode* node);

// Building and saving documents of our own.
//
// A child element holding the text (escaped; none when empty), appended to the parent.
_xmlNode* AddChildElement(_xmlNode* parent, const QString& name, const QString& text = QString());
// Sets the encoding the declaration names (and SaveXmlDocument writes).
void SetXmlEncoding(const TXmlDocPtr& doc, const char* encoding);
// The document as text: its declaration (version and encoding as set), CR LF, the document
// element, CR LF.
QString XmlDocumentText(const TXmlDocPtr& doc);
// The document's text as bytes of the encoding it declares: UTF-16 (any letter case)
// little-endian after the byte-order mark FF FE, any other through iconv (a character the
// encoding lacks becomes "?").
QByteArray SaveXmlDocument(const TXmlDocPtr& doc);

}  // namespace portlex
