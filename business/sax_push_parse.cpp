#include "business/sax_push_parse.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "foundation/error.h"
#include "foundation/xml_reading.h"

namespace portlex {
namespace {

constexpr QByteArrayView kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Hands an event to the sink and stops the parser once the sink has had enough.
template <typename Deliver>
void Dispatch(void* context, Deliver deliver) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    auto* sink = static_cast<SaxEventSink*>(ctxt->_private);
    deliver(*sink);
    if (sink->Stopped()) xmlStopParser(ctxt);
}

void OnStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
             const xmlChar**, int, int, const xmlChar**) {
    Dispatch(context, [localName](SaxEventSink& sink) {
        sink.StartElement(localName, reinterpret_cast<const char*>(localName));
    });
}

void OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Dispatch(context, [](SaxEventSink& sink) { sink.EndElement(); });
}

void OnCharacters(void* context, const xmlChar* text, int length) {
    Dispatch(context, [text, length](SaxEventSink& sink) {
        sink.Characters(reinterpret_cast<const char*>(text), length);
    });
}

void OnDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
}

void Silent(void*, const char*, ...) {}

}  // namespace

SaxPushParse::SaxPushParse(SaxEventSink& sink) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStart;
    sax.endElementNs = OnEnd;
    sax.characters = OnCharacters;
    sax.cdataBlock = OnCharacters;
    sax.internalSubset = OnDocumentType;
    sax.externalSubset = OnDocumentType;
    sax.error = Silent;
    sax.warning = Silent;
    sax.fatalError = Silent;

    const QuietXmlErrors quiet;
    ctxt_ = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (ctxt_ == nullptr) throw Error(QStringLiteral("the XML parser could not start"));
    ctxt_->_private = &sink;
    // Values and texts may be longer than libxml2's usual bound: the answer's size and the
    // objects' budget bound them, and its nesting is checked before the parse.
    xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                 XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
    xmlSwitchEncoding(ctxt_, XML_CHAR_ENCODING_UTF8);
}

SaxPushParse::~SaxPushParse() { xmlFreeParserCtxt(ctxt_); }

SaxParseOutcome SaxPushParse::Run(const QByteArray& answer) {
    const QuietXmlErrors quiet;  // the error handler is the calling thread's own
    const auto* sink = static_cast<const SaxEventSink*>(ctxt_->_private);
    SaxParseOutcome outcome;
    // A UTF-8 byte-order mark is no part of the document (the parser, set to UTF-8 before the
    // first byte, would take it for text before the root).
    const qsizetype offset = answer.startsWith(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    ParseInPieces(ctxt_, QByteArrayView(answer).sliced(offset), [this, sink, &outcome] {
        if (ctxt_->myDoc == nullptr && ctxt_->intSubName != nullptr) {
            outcome.metDocumentType = true;
        }
        return sink->Stopped() || ctxt_->disableSAX != 0;
    });
    outcome.wellFormed = ctxt_->wellFormed != 0;
    const xmlError* error = xmlCtxtGetLastError(ctxt_);
    if (error != nullptr && error->message != nullptr) {
        outcome.parserMessage = QString::fromUtf8(error->message).trimmed();
    }
    outcome.metDocumentType = outcome.metDocumentType || ctxt_->intSubName != nullptr;
    return outcome;
}

}  // namespace portlex
