#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QByteArray>
#include <QFile>

#include <malloc.h>

#include <chrono>

#include "business/biz_class_registry.h"
#include "business/biz_object.h"

// Loading a 50 MB service answer: the streaming (SAX) road beside libxml2's own SAX parse of
// the same bytes, and the DOM road beside both. Each run reports its time as a multiple of
// libxml2's parse measured in the same run, and the growth of the peak resident size while
// it ran.
namespace portlex {
namespace {

#define PORTLEX_BENCH_ITEM_PROPS(P, A) \
    P(DocId, Integer)                  \
    P(DocName, WideString)             \
    P(Rev, Integer)                    \
    P(Weight, Float)                   \
    P(Path, WideString)

class TRNVBenchDoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVBenchDoc, TBizObject, PORTLEX_BENCH_ITEM_PROPS)
};
PORTLEX_BIZ_DEFINE_CLASS(TRNVBenchDoc, TBizObject, PORTLEX_BENCH_ITEM_PROPS)

#define PORTLEX_BENCH_OWNER_PROPS(P, A) P(OwnerId, Integer)

class TRNVBenchOwner : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVBenchOwner, TBizObject, PORTLEX_BENCH_OWNER_PROPS)
};
PORTLEX_BIZ_DEFINE_CLASS(TRNVBenchOwner, TBizObject, PORTLEX_BENCH_OWNER_PROPS)

constexpr qsizetype kAnswerSize = 50 * 1024 * 1024;

// An answer of about 50 MB: one group of bench documents for a select-all, or (`ignored`)
// a group that a select passes over, so that nothing is made and only parsing costs.
QByteArray MakeAnswer(bool ignored) {
    QByteArray answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data>";
    answer += ignored ? "<group>" : "<benchdocs>";
    const QByteArray path(160, 'p');
    for (qint64 i = 0; answer.size() < kAnswerSize; ++i) {
        answer += ignored ? "<note>" : "<benchdoc>";
        answer += "<docid>" + QByteArray::number(i) + "</docid><docname>plan " +
                  QByteArray::number(i * 7919 % 1000003) + " &amp; notes</docname><rev>" +
                  QByteArray::number(i % 17) + "</rev><weight>" + QByteArray::number(i % 1000) +
                  ".25</weight><path>" + path + "</path>";
        answer += ignored ? "</note>" : "</benchdoc>";
    }
    answer += ignored ? "</group>" : "</benchdocs>";
    return answer + "</Data></Response>";
}

const QByteArray& Answer(bool ignored) {
    static const QByteArray items = MakeAnswer(false);
    static const QByteArray notes = MakeAnswer(true);
    return ignored ? notes : items;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Peak resident size (kB); ResetPeak starts a new peak from the current size.
long PeakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}
void ResetPeak() {
    malloc_trim(0);  // freed memory of earlier runs must not hide this run's growth
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

void Ignore(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
            const xmlChar**) {}
void IgnoreEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void IgnoreText(void*, const xmlChar*, int) {}

// libxml2's own SAX2 parse of the bytes, with callbacks that do nothing.
double LibXml2Sax(const QByteArray& bytes) {
    const auto start = Clock::now();
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Ignore;
    sax.endElementNs = IgnoreEnd;
    sax.characters = IgnoreText;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    for (qsizetype offset = 0; offset < bytes.size(); offset += 64 * 1024) {
        const int length = int(qMin<qsizetype>(64 * 1024, bytes.size() - offset));
        xmlParseChunk(ctxt, bytes.constData() + offset, length, 0);
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    if (!ctxt->wellFormed) std::abort();
    xmlFreeParserCtxt(ctxt);
    return Seconds(start);
}

// One answer loaded on a road as an action of that kind; the seconds it took and the items
// made.
double LoadRoad(const QByteArray& bytes, bool sax, quint8 kind, int& items) {
    TRNVBenchOwner owner;
    owner.UseSax = sax;
    owner.RequestKind = kind;
    const auto start = Clock::now();
    owner.ParseAnswer(bytes);
    owner.LoadResponse(kind);
    const double seconds = Seconds(start);
    items = owner.ResultList() ? owner.ResultList()->Count() : 0;
    return seconds;
}

void Register() {
    RegisterBizClass(TRNVBenchDoc::StaticClassInfo());
    RegisterBizClass(TRNVBenchOwner::StaticClassInfo());
}

void Run(benchmark::State& state, bool sax, bool ignored) {
    Register();
    const QByteArray& bytes = Answer(ignored);
    double baselineTotal = 0, roadTotal = 0, growthMb = 0;
    int items = 0;
    for (auto _ : state) {
        baselineTotal += LibXml2Sax(bytes);
        ResetPeak();
        const long before = PeakKb();
        const double seconds = LoadRoad(bytes, sax, ignored ? kKindSelect : kKindSelectAll, items);
        growthMb = double(PeakKb() - before) / 1024.0;
        state.SetIterationTime(seconds);
        roadTotal += seconds;
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["x_libxml2_sax"] = roadTotal / baselineTotal;
    state.counters["peak_growth_MB"] = growthMb;
    state.counters["items"] = items;
}

void BM_AnswerSaxRoad(benchmark::State& state) { Run(state, true, false); }
void BM_AnswerDomRoad(benchmark::State& state) { Run(state, false, false); }
// An answer that makes no objects: what parsing alone costs.
void BM_AnswerSaxRoadParseOnly(benchmark::State& state) { Run(state, true, true); }
void BM_AnswerDomRoadParseOnly(benchmark::State& state) { Run(state, false, true); }

// The SAX road with the heap already grown by an earlier load and kept: the loader's own
// work, without the kernel's first touch of the memory the objects take (which the runs
// above pay, as the first load of a process does).
void BM_AnswerSaxRoadWarmHeap(benchmark::State& state) {
    Register();
    const QByteArray& bytes = Answer(false);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);  // freed objects' memory stays with the process
    int items = 0;
    LoadRoad(bytes, true, kKindSelectAll, items);
    double baselineTotal = 0, roadTotal = 0;
    for (auto _ : state) {
        baselineTotal += LibXml2Sax(bytes);
        const double seconds = LoadRoad(bytes, true, kKindSelectAll, items);
        state.SetIterationTime(seconds);
        roadTotal += seconds;
    }
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);  // the default
    malloc_trim(0);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["x_libxml2_sax"] = roadTotal / baselineTotal;
    state.counters["items"] = items;
}

BENCHMARK(BM_AnswerSaxRoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerDomRoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerSaxRoadParseOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerDomRoadParseOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerSaxRoadWarmHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace portlex
