#include "foundation/xml_reading.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace portlex {
namespace {

struct ParserFree {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

void Silent(void*, const char*, ...) {}

// Set when the parser of this thread met a document type declaration (the parser resets its
// own user fields when it starts reading).
thread_local bool metDocumentType = false;
thread_local xmlParserCtxt* readingParser = nullptr;

void RefuseDocumentType(void*, const xmlChar*, const xmlChar*, const xmlChar*) {
    metDocumentType = true;
    if (readingParser) xmlStopParser(readingParser);
}

// The first `c` from `from` on, or `end`.
const char* Find(const char* from, const char* end, char c) {
    const void* found = std::memchr(from, c, size_t(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// Just after the first `c` from `from` on, or `end`.
const char* After(const char* from, const char* end, char c) {
    const char* found = Find(from, end, c);
    return found == end ? end : found + 1;
}

}  // namespace

TXmlNodeEstimate EstimateXmlNodes(QByteArrayView xml) {
    TXmlNodeEstimate estimate;
    const char* const end = xml.data() + xml.size();
    const char* at = xml.data();
    while (at < end) {
        const char* const tag = Find(at, end, '<');
        if (tag == end) break;
        const bool textBefore = tag > at;
        // Every tag counts once: an element, a comment or the like, or an end tag, which
        // stands for the text before it.
        ++estimate.nodes;
        at = tag + 1;
        if (at < end && *at == '/') {
            at = After(at, end, '>');
            continue;
        }
        // A text before an element, a comment or the like is a node of its own.
        if (textBefore) ++estimate.nodes;
        if (at < end && (*at == '!' || *at == '?')) {
            at = After(at, end, '>');
            continue;
        }
        // A start tag: an attribute and its value for each "=" outside a quoted value.
        char quote = 0;
        for (; at < end; ++at) {
            const char c = *at;
            if (c == '<') break;  // never inside a value: a quote before it opened none
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '>') {
                ++at;
                break;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                estimate.nodes += 2;
                ++estimate.attributes;
            }
        }
    }
    return estimate;
}

QuietXmlErrors::QuietXmlErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, Silent);
}

QuietXmlErrors::~QuietXmlErrors() { xmlSetGenericErrorFunc(context_, handler_); }

_xmlDoc* ReadOutsideXml(const QByteArray& bytes, const char* encoding, XmlReadFailure& failure,
                        QString& message, int extraOptions) {
    failure = XmlReadFailure::None;
    message.clear();
    const QuietXmlErrors quiet;
    const std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser || bytes.size() > INT_MAX) {
        failure = XmlReadFailure::NotWellFormed;
        message = parser ? QStringLiteral("too large") : QStringLiteral("out of memory");
        return nullptr;
    }
    metDocumentType = false;
    readingParser = parser.get();
    parser->sax->internalSubset = RefuseDocumentType;
    parser->sax->externalSubset = RefuseDocumentType;
    xmlDoc* doc = xmlCtxtReadMemory(
        parser.get(), bytes.constData(), static_cast<int>(bytes.size()), nullptr, encoding,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions);
    readingParser = nullptr;
    if (metDocumentType || (doc && (doc->intSubset || doc->extSubset))) {
        if (doc) xmlFreeDoc(doc);
        failure = XmlReadFailure::HasDocumentType;
        message = QStringLiteral("a document type declaration is not accepted");
        return nullptr;
    }
    if (!doc) {
        failure = XmlReadFailure::NotWellFormed;
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        message = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                          : QStringLiteral("not XML");
        if (error && error->line > 0) message += QStringLiteral(" (line %1)").arg(error->line);
    }
    return doc;
}

}  // namespace portlex
