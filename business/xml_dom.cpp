#include "business/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/error.h"
#include "foundation/xml_reading.h"

namespace portlex {

TXmlDocPtr ParseXmlDocument(const QByteArray& bytes) {
    if (bytes.isEmpty()) throw Error(QStringLiteral("the answer is empty"));
    XmlReadFailure failure = XmlReadFailure::None;
    QString message;
    xmlDocPtr doc = ReadOutsideXml(bytes, nullptr, failure, message, XML_PARSE_NOBLANKS);
    if (doc == nullptr) throw Error(message);
    return TXmlDocPtr(doc, xmlFreeDoc);
}

_xmlNode* RootElement(const TXmlDocPtr& doc) {
    return doc ? xmlDocGetRootElement(doc.get()) : nullptr;
}

_xmlNode* FirstChildNode(_xmlNode* node) { return node != nullptr ? node->children : nullptr; }

_xmlNode* NextSiblingNode(_xmlNode* node) { return node != nullptr ? node->next : nullptr; }

bool IsElementNode(_xmlNode* node) { return node != nullptr && node->type == XML_ELEMENT_NODE; }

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

_xmlNode* ChildElement(_xmlNode* node, const QString& name) {
    if (node == nullptr) return nullptr;
    const QByteArray wanted = name.toUtf8();
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (wanted == reinterpret_cast<const char*>(child->name) || NodeName(child) == name) {
            return child;
        }
    }
    return nullptr;
}

QString NodeText(_xmlNode* node) {
    if (node == nullptr) return {};
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr) return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

bool HasChildNodes(_xmlNode* node) { return node != nullptr && node->children != nullptr; }

bool IsTextElement(_xmlNode* node) {
    if (!IsElementNode(node) || node->children == nullptr) return false;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) return false;
    }
    return true;
}

}  // namespace portlex
