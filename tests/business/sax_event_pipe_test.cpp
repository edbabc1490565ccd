#include <gtest/gtest.h>

#include <stdexcept>

#include "business/sax_event_pipe.h"
#include "business/sax_push_parse.h"

// The parser thread beside the caller: events arrive in order and whole, and every way out
// stops the parser and joins the thread.
namespace portlex {
namespace {

// Writes the events down; stops or throws at the `limit`-th element when asked.
class TraceSink : public SaxEventSink {
  public:
    enum class AtLimit { Nothing, Stop, Throw };
    explicit TraceSink(AtLimit atLimit = AtLimit::Nothing, int limit = 0)
        : atLimit_(atLimit), limit_(limit) {}

    void StartElement(const void*, const char* localName) override {
        ++elements;
        trace += '<';
        trace += localName;
        trace += '>';
        if (elements != limit_) return;
        if (atLimit_ == AtLimit::Stop) Stop();
        if (atLimit_ == AtLimit::Throw) throw std::runtime_error("sink failed");
    }
    void EndElement() override { trace += '/'; }
    void Characters(const char* text, int length) override { trace.append(text, length); }

    std::string trace;
    int elements = 0;

  private:
    AtLimit atLimit_;
    int limit_;
};

// Several MB of items, one text longer than a batch, then `tail`.
QByteArray BigAnswer(const QByteArray& tail) {
    QByteArray body = "<r>";
    for (int i = 0; i < 60000; ++i) {
        body += "<item><n>" + QByteArray::number(i) + "</n><t>a &amp; b" +
                QByteArray(i == 500 ? 400 * 1024 : i % 40, 'x') + "</t></item>";
    }
    return body + tail;
}

TEST(SaxEventPipeTest, EventsMatchTheDirectParse) {
    for (const QByteArray& answer :
         {BigAnswer("</r>"), BigAnswer("<broken"), QByteArray("<r><![CDATA[x]]>&#50;</r>"),
          QByteArray(), QByteArray("<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>")}) {
        TraceSink direct;
        const SaxParseOutcome expected = SaxPushParse(direct).Run(answer);
        TraceSink beside;
        const SaxParseOutcome outcome = ParseBesideSink(answer, beside);
        EXPECT_EQ(beside.trace, direct.trace) << answer.left(60).toStdString();
        EXPECT_EQ(outcome.wellFormed, expected.wellFormed);
        EXPECT_EQ(outcome.metDocumentType, expected.metDocumentType);
        EXPECT_EQ(outcome.parserMessage, expected.parserMessage);
    }
}

// A sink that stops early stops the parser: it never reaches the fault at the end, which is
// several MB further than the few batches that may wait.
TEST(SaxEventPipeTest, StoppingTheSinkStopsTheParser) {
    TraceSink sink(TraceSink::AtLimit::Stop, 10);
    const SaxParseOutcome outcome = ParseBesideSink(BigAnswer("<broken"), sink);
    EXPECT_TRUE(outcome.wellFormed);
    EXPECT_LT(sink.elements, 60000);
}

// A sink that throws leaves with its exception once the parser thread has ended, even while
// that thread waits for room in a full queue.
TEST(SaxEventPipeTest, AThrowingSinkEndsTheParserThread) {
    TraceSink sink(TraceSink::AtLimit::Throw, 5000);
    EXPECT_THROW(ParseBesideSink(BigAnswer("</r>"), sink), std::runtime_error);
    EXPECT_EQ(sink.elements, 5000);
}

}  // namespace
}  // namespace portlex
