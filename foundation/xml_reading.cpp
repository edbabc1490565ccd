#include "foundation/xml_reading.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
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

}  // namespace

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
