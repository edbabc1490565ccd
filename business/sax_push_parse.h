#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

struct _xmlParserCtxt;

// libxml2's SAX2 push parser over one answer, with the settings every answer gets: UTF-8
// whatever the declaration says, no network, no DTD, no messages on the console.
namespace portlex {

// Receives the SAX events of one parse.
class SaxEventSink {
  public:
    virtual ~SaxEventSink() = default;
    // `key` identifies the name within one parse: the parser's interned copy of `localName`,
    // valid while the parser lives.
    virtual void StartElement(const void* key, const char* localName) = 0;
    virtual void EndElement() = 0;
    virtual void Characters(const char* text, int length) = 0;

    // Asks for no further events: the parser stops at the next one. Any thread may ask.
    void Stop() { stopped_.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> stopped_{false};
};

// What the parser made of the bytes.
struct SaxParseOutcome {
    bool wellFormed = true;
    bool metDocumentType = false;
    QString parserMessage;  // the parser's last error, if any
};

// One parse. The parser (and the names it interned) lives as long as this object, so the
// events' keys stay valid after Run returns; Run may be called on another thread than the one
// that made and frees the object, once.
class SaxPushParse {
  public:
    explicit SaxPushParse(SaxEventSink& sink);
    ~SaxPushParse();
    SaxPushParse(const SaxPushParse&) = delete;
    SaxPushParse& operator=(const SaxPushParse&) = delete;

    SaxParseOutcome Run(const QByteArray& answer);

  private:
    _xmlParserCtxt* ctxt_;
};

}  // namespace portlex
