#include "business/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include "foundation/error.h"

namespace portlex {
namespace {

struct ParseState {
    bool dtdRefused = false;
};

// A document type declaration stops the parse: its entities and external subsets are
// never looked at.
void RefuseInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    static_cast<ParseState*>(ctxt->_private)->dtdRefused = true;
    xmlStopParser(ctxt);
}

void Silent(void*, const char*, ...) {}

QString LastErrorText(xmlParserCtxtPtr ctxt) {
    const xmlError* error = xmlCtxtGetLastError(ctxt);
    if (error == nullptr || error->message == nullptr) {
        return QStringLiteral("the answer is not a well-formed XML document");
    }
    return QString::fromUtf8(error->message).trimmed();
}

}  // namespace

TXmlDocPtr ParseXmlDocument(const QByteArray& bytes) {
    if (bytes.isEmpty()) throw Error(QStringLiteral("the answer is empty"));
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size()));
    if (ctxt == nullptr) throw Error(QStringLiteral("the XML parser could not start"));
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->internalSubset = RefuseInternalSubset;
    ctxt->sax->error = Silent;
    ctxt->sax->warning = Silent;
    ctxt->vctxt.error = Silent;
    ctxt->vctxt.warning = Silent;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    xmlParseDocument(ctxt);
    const bool ok = ctxt->wellFormed && !state.dtdRefused && ctxt->myDoc != nullptr;
    const QString error = state.dtdRefused
                              ? QStringLiteral("document type definitions are not accepted")
                              : LastErrorText(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (!ok) {
        if (doc != nullptr) xmlFreeDoc(doc);
        throw Error(error);
    }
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
