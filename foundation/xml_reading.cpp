#include "foundation/xml_reading.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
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

// Lets `parse` read a document with `parser`, which refuses a document type declaration before
// any of it is read and prints nothing; the document, or null with `failure` and `message` set.
template <class Parse>
xmlDoc* ReadWith(xmlParserCtxt* parser, XmlReadFailure& failure, QString& message, Parse parse) {
    failure = XmlReadFailure::None;
    message.clear();
    if (!parser) {
        failure = XmlReadFailure::NotWellFormed;
        message = QStringLiteral("out of memory");
        return nullptr;
    }
    const QuietXmlErrors quiet;
    metDocumentType = false;
    readingParser = parser;
    parser->sax->internalSubset = RefuseDocumentType;
    parser->sax->externalSubset = RefuseDocumentType;
    xmlDoc* doc = parse();
    readingParser = nullptr;
    if (metDocumentType || (doc && (doc->intSubset || doc->extSubset))) {
        if (doc) xmlFreeDoc(doc);
        failure = XmlReadFailure::HasDocumentType;
        message = QStringLiteral("a document type declaration is not accepted");
        return nullptr;
    }
    // A parse that refused the document itself has said why.
    if (!doc && message.isEmpty()) {
        failure = XmlReadFailure::NotWellFormed;
        const xmlError* error = xmlCtxtGetLastError(parser);
        message = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                          : QStringLiteral("not XML");
        if (error && error->line > 0) message += QStringLiteral(" (line %1)").arg(error->line);
    }
    return doc;
}

// The pieces a parser that reads in pieces takes at a time.
constexpr qsizetype kPiece = 64 * 1024;

// How far `parser` has read its input.
unsigned long ParsedBytes(const xmlParserCtxt* parser) {
    const xmlParserInput* input = parser->input;
    return input == nullptr ? 0 : input->consumed + (input->cur - input->base);
}

// Set when the parser of this thread met an element nested deeper than kMaxXmlNestingDepth;
// the handler it had for a start tag.
thread_local bool tooDeep = false;
thread_local startElementNsSAX2Func startElement = nullptr;

void StartElementWithinDepth(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    // The parser counts the element's ancestors until the handler returns.
    if (parser->nameNr >= kMaxXmlNestingDepth) {
        tooDeep = true;
        xmlStopParser(parser);
        return;
    }
    startElement(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                 defaultedCount, attributes);
}

}  // namespace

QuietXmlErrors::QuietXmlErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, Silent);
}

QuietXmlErrors::~QuietXmlErrors() { xmlSetGenericErrorFunc(context_, handler_); }

bool XmlReadAsUtf8(QByteArrayView xml) {
    // Where libxml2 converts, its first bytes or its declaration say so, at the start: read
    // up to the declaration's end, however far blanks put it.
    constexpr qsizetype kStartBytes = 4096;
    qsizetype start = std::min(xml.size(), kStartBytes);
    if (xml.startsWith("<?xml") || xml.startsWith("\xEF\xBB\xBF<?xml")) {
        const qsizetype declarationEnd = xml.indexOf("?>");
        start = declarationEnd < 0 ? xml.size() : std::max(start, declarationEnd + 2);
    }
    xmlSAXHandler nothing{};  // reads the start only: no tree, no entity, no subset
    const std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreatePushParserCtxt(&nothing, nullptr, nullptr, 0, nullptr));
    if (!parser) return false;
    const QuietXmlErrors quiet;
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseChunk(parser.get(), xml.data(), int(std::min(start, qsizetype(INT_MAX))), 0);
    const xmlParserInput* input = parser->input;
    return input != nullptr && input->buf != nullptr && input->buf->encoder == nullptr;
}

_xmlDoc* ReadOutsideXml(const QByteArray& bytes, const char* encoding, XmlReadFailure& failure,
                        QString& message, int extraOptions) {
    if (bytes.size() > INT_MAX) {
        failure = XmlReadFailure::NotWellFormed;
        message = QStringLiteral("too large");
        return nullptr;
    }
    const std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    return ReadWith(parser.get(), failure, message, [&] {
        return xmlCtxtReadMemory(
            parser.get(), bytes.constData(), static_cast<int>(bytes.size()), nullptr, encoding,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions);
    });
}

bool ParseInPieces(_xmlParserCtxt* parser, QByteArrayView bytes,
                   const std::function<bool()>& stop) {
    // The parser looks at a token it has not seen the end of again with every piece (and may
    // take only a little of it each time, as of a long CDATA section or value), so while it
    // takes less than half of what it holds the pieces grow, keeping the work in proportion
    // to the document.
    qsizetype piece = kPiece;
    for (qsizetype at = 0; at < bytes.size();) {
        if (stop()) return false;
        const int size = int(std::min({piece, bytes.size() - at, qsizetype(INT_MAX)}));
        const unsigned long before = ParsedBytes(parser);
        const qint64 held = at - qint64(before) + size;  // fed and not yet read
        if (xmlParseChunk(parser, bytes.data() + at, size, 0) != 0) return false;
        at += size;
        const qint64 taken = qint64(ParsedBytes(parser) - before);
        piece = 2 * taken < held ? 2 * piece : kPiece;
    }
    if (stop()) return false;
    return xmlParseChunk(parser, nullptr, 0, 1) == 0;
}

_xmlDoc* ReadOutsideXmlInPieces(QByteArrayView bytes, XmlReadFailure& failure, QString& message,
                                int extraOptions) {
    const std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    return ReadWith(parser.get(), failure, message, [&]() -> xmlDoc* {
        xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                            XML_PARSE_IGNORE_ENC | extraOptions);
        // UTF-8 whatever the first bytes look like (the parser would guess from them).
        xmlSwitchEncoding(parser.get(), XML_CHAR_ENCODING_UTF8);
        // Nesting is bounded even where the options lift libxml2's own bound.
        tooDeep = false;
        startElement = parser->sax->startElementNs;
        parser->sax->startElementNs = StartElementWithinDepth;
        ParseInPieces(parser.get(), bytes, [] { return metDocumentType || tooDeep; });
        xmlDoc* doc = parser->myDoc;
        parser->myDoc = nullptr;
        if (doc && (!parser->wellFormed || tooDeep)) {
            xmlFreeDoc(doc);
            doc = nullptr;
        }
        if (tooDeep) {
            failure = XmlReadFailure::NotWellFormed;
            message = XmlTooDeepMessage();
        }
        return doc;
    });
}

}  // namespace portlex
