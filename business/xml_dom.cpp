#include "business/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "business/from_data.h"
#include "foundation/error.h"
#include "foundation/xml_reading.h"
#include "platform/code_page.h"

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

qint64 NodeCount(const TXmlDocPtr& doc) {
    qint64 count = 0;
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
        if (node->children != nullptr && node->type != XML_ENTITY_REF_NODE) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node != nullptr && node->type == XML_DOCUMENT_NODE) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    return count;
}

bool IsTextElement(_xmlNode* node) {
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
        xmlSaveCtxtPtr context = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
        if (context == nullptr) throw Error(QStringLiteral("the XML document cannot be written"));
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
    const QByteArray encoding = doc->encoding != nullptr
                                    ? QByteArray(reinterpret_cast<const char*>(doc->encoding))
                                    : QByteArray("UTF-8");
    if (encoding.compare("UTF-16", Qt::CaseInsensitive) == 0) {
        return RequestStream(text);
    }
    return platform::EncodeText(text, encoding.constData());
}

}  // namespace portlex
