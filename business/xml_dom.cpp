/*
 * Wraps libxml2 for service answers: parsing into a shared document that frees itself with
 * xmlFreeDoc, null-tolerant node helpers, a finder that collects named children in one pass, node
 * counting, and building and serializing documents of our own. Nodes are raw libxml2 pointers and
 * stay valid only while a share of their document is held. Saving writes the declaration by hand
 * and the tree through a save context, then encodes the text as the document declares.
 */
#include "business/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstring>

#include "business/from_data.h"
#include "foundation/error.h"
#include "foundation/xml_reading.h"
#include "platform/code_page.h"

namespace portlex {

TXmlDocPtr ParseXmlDocument(const QByteArray& bytes, bool readOnly, bool longValues) {
    // An empty answer fails here with its own message, before the parser sees it.
    if (bytes.isEmpty()) throw Error(QStringLiteral("the answer is empty"));
    XmlReadFailure failure = XmlReadFailure::None;
    QString message;
    // NOBLANKS drops whitespace-only text nodes; COMPACT stores short texts inside the node; HUGE
    // lifts the length bound.
    xmlDocPtr doc = ReadOutsideXml(bytes, nullptr, failure, message,
                                   XML_PARSE_NOBLANKS | (readOnly ? XML_PARSE_COMPACT : 0) |
                                       (longValues ? XML_PARSE_HUGE : 0));
    if (doc == nullptr) throw Error(message);
    return TXmlDocPtr(doc, xmlFreeDoc);
}

_xmlNode* RootElement(const TXmlDocPtr& doc) {
    return doc ? xmlDocGetRootElement(doc.get()) : nullptr;
}

_xmlNode* FirstChildNode(_xmlNode* node) { return node != nullptr ? node->children : nullptr; }

_xmlNode* NextSiblingNode(_xmlNode* node) { return node != nullptr ? node->next : nullptr; }

bool IsElementNode(_xmlNode* node) { return node != nullptr && node->type == XML_ELEMENT_NODE; }

// Text, comment and CDATA nodes get DOM-style names; every other node gives its own name, with the
// namespace prefix only for elements.
QString NodeName(_xmlNode* node) {
    if (node == nullptr) return {};
    if (node->type == XML_TEXT_NODE) return QStringLiteral("#text");
    if (node->type == XML_COMMENT_NODE) return QStringLiteral("#comment");
    if (node->type == XML_CDATA_SECTION_NODE) return QStringLiteral("#cdata-section");
    const QString local = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    if (node->type == XML_ELEMENT_NODE && node->ns != nullptr && node->ns->prefix != nullptr) {
        return QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + u':' + local;
    }
    return local;
}

namespace {

// The places among a node's children whose names a finder remembers (more than an item has
// children).
constexpr size_t kRecentPlaces = 1024;

std::string_view LocalName(const xmlNode* element) {
    return reinterpret_cast<const char*>(element->name);
}

const char* PrefixOf(const xmlNode* element) {
    return element->ns != nullptr && element->ns->prefix != nullptr
               ? reinterpret_cast<const char*>(element->ns->prefix)
               : nullptr;
}

// True when the element has a prefix and "prefix:local" is `name`.
bool HasQualifiedName(const xmlNode* element, QByteArrayView name) {
    // An unprefixed element never matches here; its local name is compared by the caller.
    const char* prefix = PrefixOf(element);
    if (prefix == nullptr) return false;
    const std::string_view local = LocalName(element);
    const qsizetype prefixLength = qsizetype(std::strlen(prefix));
    // The length check comes first, so the three part checks cannot overlap: prefix "soap" and
    // local "Body" need a name of exactly 4+1+4 = 9 bytes.
    return name.size() == prefixLength + 1 + qsizetype(local.size()) &&
           name.startsWith(QByteArrayView(prefix, prefixLength)) && name[prefixLength] == ':' &&
           name.endsWith(QByteArrayView(local.data(), qsizetype(local.size())));
}

}  // namespace

_xmlNode* ChildElement(_xmlNode* node, const QString& name) {
    if (node == nullptr) return nullptr;
    const QByteArray utf8Name = name.toUtf8();
    const std::string_view wanted(utf8Name.constData(), size_t(utf8Name.size()));
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        // A prefixed child matches by its local name too, so "Body" finds <soap:Body>.
        if (LocalName(child) == wanted || HasQualifiedName(child, utf8Name)) return child;
    }
    return nullptr;
}

TChildElementFinder::TChildElementFinder(const QStringList& names)
    : nextIndex_(size_t(names.size()), -1) {
    names_.reserve(size_t(names.size()));
    for (const QString& name : names) names_.push_back(name.toUtf8());
    // Chained from the last index of a name back to its first.
    for (int i = int(names_.size()) - 1; i >= 0; --i) {
        const std::string_view name(names_[size_t(i)].constData(),
                                    size_t(names_[size_t(i)].size()));
        // For names ["a","b","a"]: i=2 stores a=2; i=1 stores b=1; i=0 finds "a", sets
        // nextIndex[0]=2 and makes 0 its first, giving the chain 0 -> 2 -> -1.
        const auto [first, added] = firstIndex_.try_emplace(name, i);
        if (!added) {
            nextIndex_[size_t(i)] = first->second;
            first->second = i;
        }
    }
}

int TChildElementFinder::FirstIndexOf(std::string_view name) const {
    const auto first = firstIndex_.find(name);
    return first != firstIndex_.end() ? first->second : -1;
}

void TChildElementFinder::Note(int first, _xmlNode* child, TFoundChildren& children) const {
    // Every index of a repeated name gets the same child; an index already holding an earlier
    // child keeps it, so the first match wins.
    for (int i = first; i >= 0; i = nextIndex_[size_t(i)]) {
        if (children.byName[size_t(i)] == nullptr) {
            children.byName[size_t(i)] = child;
            children.found.push_back(i);
        }
    }
}

void TChildElementFinder::Find(_xmlNode* node, TFoundChildren& children) const {
    // Reusing the result clears only the indices found last time instead of the whole vector.
    if (children.byName.size() != names_.size()) {
        children.byName.assign(names_.size(), nullptr);
    } else {
        for (const int i : children.found) children.byName[size_t(i)] = nullptr;
    }
    children.found.clear();
    if (node == nullptr) return;
    std::string qualified;
    size_t place = 0;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        // Only the first 1024 element places are cached; later children look their name up each
        // time.
        if (place < kRecentPlaces) {
            if (place == recent_.size()) recent_.emplace_back(nullptr, -1);
            auto& [name, first] = recent_[place++];
            // Names are compared by pointer: the same pointer at the same place as last call means
            // the hash lookup is skipped.
            if (name != child->name) {
                name = child->name;
                first = FirstIndexOf(LocalName(child));
            }
            Note(first, child, children);
        } else {
            Note(FirstIndexOf(LocalName(child)), child, children);
        }
        // A prefixed child is noted again under "prefix:local", so it can fill both its local and
        // its qualified entry.
        if (const char* prefix = PrefixOf(child)) {
            qualified.assign(prefix).append(1, ':').append(LocalName(child));
            Note(FirstIndexOf(qualified), child, children);
        }
    }
}

QByteArrayView OnlyTextOf(_xmlNode* node) {
    const xmlNode* only = node != nullptr ? node->children : nullptr;
    // Any second child, a non-text child, or a non-element node gives a null view.
    if (node == nullptr || node->type != XML_ELEMENT_NODE || only == nullptr ||
        only->next != nullptr ||
        (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE) ||
        only->content == nullptr) {
        return {};
    }
    // The view points into the node's content, so it is only valid while the document lives and
    // the node is unchanged.
    return QByteArrayView(reinterpret_cast<const char*>(only->content));
}

QString NodeText(_xmlNode* node) {
    if (node == nullptr) return {};
    // An element of one text, as most values are, without a copy of it.
    if (const QByteArrayView only = OnlyTextOf(node); !only.isNull()) {
        return QString::fromUtf8(only);
    }
    // The general case concatenates the text of all descendants into a buffer that libxml2
    // allocates and that must be released with xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr) return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

bool HasChildNodes(_xmlNode* node) { return node != nullptr && node->children != nullptr; }

qint64 NodeCount(const TXmlDocPtr& doc) {
    qint64 count = 0;
    // Walks the tree in preorder without recursion, counting each node, each attribute and each
    // attribute value node.
    xmlNodePtr node = doc ? doc->children : nullptr;
    while (node != nullptr) {
        ++count;
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
                ++count;
                for (xmlNodePtr value = attr->children; value != nullptr; value = value->next) {
                    ++count;
                }
            }
        }
        // An entity reference's children belong to the entity's declaration, so they are not
        // descended into and counted.
        if (node->children != nullptr && node->type != XML_ENTITY_REF_NODE) {
            node = node->children;
            continue;
        }
        // Climbs until an ancestor has a next sibling; reaching the document node ends the walk.
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node != nullptr && node->type == XML_DOCUMENT_NODE) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    return count;
}

bool IsTextElement(_xmlNode* node) {
    // An element without children is not a text element, even though it has no non-text child.
    if (!IsElementNode(node) || node->children == nullptr) return false;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) return false;
    }
    return true;
}

_xmlNode* AddChildElement(_xmlNode* parent, const QString& name, const QString& text) {
    const QByteArray utf8Name = name.toUtf8();
    const QByteArray utf8Text = text.toUtf8();
    // xmlNewTextChild escapes the text.
    return xmlNewTextChild(
        parent, nullptr, reinterpret_cast<const xmlChar*>(utf8Name.constData()),
        text.isEmpty() ? nullptr : reinterpret_cast<const xmlChar*>(utf8Text.constData()));
}

void SetXmlEncoding(const TXmlDocPtr& doc, const char* encoding) {
    // The old encoding string belongs to the document and is freed before a copy of the new one
    // replaces it.
    if (doc->encoding != nullptr) xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding));
}

QString XmlDocumentText(const TXmlDocPtr& doc) {
    QString text =
        QStringLiteral("<?xml version=\"%1\"")
            .arg(QString::fromUtf8(
                doc->version != nullptr ? reinterpret_cast<const char*>(doc->version) : "1.0"));
    if (doc->encoding != nullptr) {
        text += QStringLiteral(" encoding=\"%1\"")
                    .arg(QString::fromUtf8(reinterpret_cast<const char*>(doc->encoding)));
    }
    text += QStringLiteral("?>\r\n");
    if (xmlNodePtr root = xmlDocGetRootElement(doc.get())) {
        const std::unique_ptr<xmlBuffer, void (*)(xmlBuffer*)> buffer(xmlBufferCreate(),
                                                                      xmlBufferFree);
        // XML_SAVE_NO_DECL leaves the declaration out because it is written by hand above; the
        // tree is serialized as UTF-8 whatever encoding is declared.
        xmlSaveCtxtPtr context = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
        if (context == nullptr) throw Error(QStringLiteral("the XML document cannot be written"));
        // Only the document element is written, so comments or instructions beside it are left
        // out.
        xmlSaveTree(context, root);
        xmlSaveClose(context);
        text += QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                                  xmlBufferLength(buffer.get()));
        text += QStringLiteral("\r\n");
    }
    return text;
}

QByteArray SaveXmlDocument(const TXmlDocPtr& doc) {
    const QString text = XmlDocumentText(doc);
    // A document without a declared encoding is saved as UTF-8.
    const QByteArray encoding = doc->encoding != nullptr
                                    ? QByteArray(reinterpret_cast<const char*>(doc->encoding))
                                    : QByteArray("UTF-8");
    // UTF-16 in any letter case goes to RequestStream; every other name goes to EncodeText.
    if (encoding.compare("UTF-16", Qt::CaseInsensitive) == 0) {
        return RequestStream(text);
    }
    return platform::EncodeText(text, encoding.constData());
}

}  // namespace portlex
