#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

// A small libxml2 DOM for service answers: parsed without network access, without a
// document type definition (refused) and without entity expansion, blank text dropped.
namespace portlex {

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
// the parser's message when they are not a well-formed document or declare a DTD. A document
// that is only read (`readOnly`) keeps short texts inside their nodes: it takes less memory,
// and its texts must never be changed. `longValues` lifts libxml2's bound on the length of a
// value or text (10 MB), for an answer whose size its budget bounds.
TXmlDocPtr ParseXmlDocument(const QByteArray& bytes, bool readOnly = false,
                            bool longValues = false);

// Node helpers; a null node gives empty answers.
_xmlNode* RootElement(const TXmlDocPtr& doc);
_xmlNode* FirstChildNode(_xmlNode* node);   // any node type
_xmlNode* NextSiblingNode(_xmlNode* node);  // any node type
QString NodeName(_xmlNode* node);           // qualified name ("#text" for text)
bool IsElementNode(_xmlNode* node);
// The first element child whose qualified or local name is exactly `name`.
_xmlNode* ChildElement(_xmlNode* node, const QString& name);

// What a TChildElementFinder found among a node's children: by index of its names, the first
// element child of that name or null; and the indices it found, in the order of the children.
struct TFoundChildren {
    std::vector<_xmlNode*> byName;
    std::vector<int> found;
};

// For each of a fixed list of names, the first element child of a node whose qualified or
// local name is exactly that name: the names are indexed once, and a node's children are
// looked at once each, their names compared as bytes.
class TChildElementFinder {
  public:
    explicit TChildElementFinder(const QStringList& names);
    // Replaces what `children` holds by what `node`'s children give.
    void Find(_xmlNode* node, TFoundChildren& children) const;

  private:
    // The first index of the name, or -1.
    int FirstIndexOf(std::string_view name) const;
    // Gives the child to each index of the name that `first` begins, where none is found yet.
    void Note(int first, _xmlNode* child, TFoundChildren& children) const;

    std::vector<QByteArray> names_;
    std::unordered_map<std::string_view, int> firstIndex_;
    // The next index of the same name, or -1 (a name may be listed more than once).
    std::vector<int> nextIndex_;
    // By place among the children: the name met there last and its first index. A parsed
    // document keeps one copy of each name, so the items of a list, which name their children
    // alike, mostly find them here; the finder must not outlive the documents it looks at.
    mutable std::vector<std::pair<const void*, int>> recent_;
};

// The text of the node and its descendants.
QString NodeText(_xmlNode* node);
// The UTF-8 text of an element that holds one text and nothing else; a null view otherwise.
QByteArrayView OnlyTextOf(_xmlNode* node);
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
