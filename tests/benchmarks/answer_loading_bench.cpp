#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QByteArray>
#include <QFile>

#include <malloc.h>

#include <chrono>

#include "business/catalogue/business_classes.h"
#include "business/catalogue/vault_classes.h"
#include "business/login/login_user.h"
#include "business/sax_loader.h"
#include "tests/common/usual_documents.h"

// Loading service answers of vault documents with their usual values into the real business
// classes (TRNVDoc). A 50 MB select-all answer on the streaming (SAX) and DOM roads, each run
// reporting its time as a multiple of libxml2's own SAX parse of the same bytes measured in
// the same run and the growth of the peak resident size while it ran; and a login's template
// documents at three sizes, per document, on each road beside libxml2's bare parses of the
// same answer.
namespace portlex {
namespace {

constexpr qsizetype kAnswerSize = 50 * 1024 * 1024;

// An answer of about 50 MB: one group of documents for a select-all, or (`ignored`) a group
// that a select passes over, so that nothing is made and only parsing costs.
QByteArray MakeAnswer(bool ignored) {
    QByteArray answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data>";
    answer += ignored ? "<group>" : "<docs>";
    for (int id = 1; answer.size() < kAnswerSize; ++id) answer += test::UsualDocument(id);
    answer += ignored ? "</group>" : "</docs>";
    return answer + "</Data></Response>";
}

const QByteArray& Answer(bool ignored) {
    static const QByteArray items = MakeAnswer(false);
    static const QByteArray notes = MakeAnswer(true);
    return ignored ? notes : items;
}

// A login answer of that many template documents (about 560 bytes each).
QByteArray LoginAnswer(int documents) {
    return test::LoginAnswer(test::UsualDocuments(100001, documents));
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

// libxml2's parse of the bytes into a tree, as the DOM road has it built, and its freeing.
double LibXml2Tree(const QByteArray& bytes) {
    const auto start = Clock::now();
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (doc == nullptr) std::abort();
    xmlFreeDoc(doc);
    return Seconds(start);
}

enum class Road { Dom, Sax, ThreadedSax };

// Answers of at least this size are parsed on a thread beside the loading.
void UseRoad(TBizObject& owner, Road road) {
    SetSaxThreadedFromBytes(road == Road::ThreadedSax ? 0 : qsizetype(1) << 40);
    owner.UseSax = road != Road::Dom;
}

// One answer loaded on a road as a workspace's select-all (or, `ignored`, a select); the
// seconds it took and the items made.
double LoadSelectAll(const QByteArray& bytes, Road road, bool ignored, int& items) {
    const quint8 kind = ignored ? kKindSelect : kKindSelectAll;
    TRNVWorkSpace owner;
    UseRoad(owner, road);
    owner.RequestKind = kind;
    const auto start = Clock::now();
    owner.ParseAnswer(bytes);
    owner.LoadResponse(kind);
    const double seconds = Seconds(start);
    items = owner.ResultList() ? owner.ResultList()->Count() : 0;
    return seconds;
}

// Seconds of CPU this process has used, on all its threads.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The login answer of that many documents loaded into a login user on a road; the seconds of
// CPU it took. Each load starts with the memory freed by earlier ones given back, as the first
// load of a process does.
double LoadLogin(const QByteArray& answer, int documents, Road road) {
    malloc_trim(0);
    TLoginUser user;
    UseRoad(user, road);
    user.RequestKind = kKindSelect;
    const double start = CpuSeconds();
    user.ParseAnswer(answer);
    user.LoadResponse(kKindSelect);
    const double seconds = CpuSeconds() - start;
    if (user.DocOfTemplate->Count() != documents) std::abort();
    return seconds;
}

void Run(benchmark::State& state, Road road, bool ignored) {
    RegisterBusinessClasses();
    const qsizetype threadedFrom = SaxThreadedFromBytes();
    const QByteArray& bytes = Answer(ignored);
    double baselineTotal = 0, roadTotal = 0, growthMb = 0;
    int items = 0;
    for (auto _ : state) {
        baselineTotal += LibXml2Sax(bytes);
        ResetPeak();
        const long before = PeakKb();
        const double seconds = LoadSelectAll(bytes, road, ignored, items);
        growthMb = double(PeakKb() - before) / 1024.0;
        state.SetIterationTime(seconds);
        roadTotal += seconds;
    }
    SetSaxThreadedFromBytes(threadedFrom);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["x_libxml2_sax"] = roadTotal / baselineTotal;
    state.counters["peak_growth_MB"] = growthMb;
    state.counters["items"] = items;
}

void BM_AnswerSaxRoad(benchmark::State& state) { Run(state, Road::ThreadedSax, false); }
void BM_AnswerDomRoad(benchmark::State& state) { Run(state, Road::Dom, false); }
// An answer that makes no objects: what parsing alone costs.
void BM_AnswerSaxRoadParseOnly(benchmark::State& state) { Run(state, Road::ThreadedSax, true); }
void BM_AnswerDomRoadParseOnly(benchmark::State& state) { Run(state, Road::Dom, true); }

// The SAX road with the heap already grown by an earlier load and kept: the loader's own
// work, without the kernel's first touch of the memory the objects take (which the runs
// above pay, as the first load of a process does).
void BM_AnswerSaxRoadWarmHeap(benchmark::State& state) {
    RegisterBusinessClasses();
    const qsizetype threadedFrom = SaxThreadedFromBytes();
    const QByteArray& bytes = Answer(false);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);  // freed objects' memory stays with the process
    int items = 0;
    LoadSelectAll(bytes, Road::ThreadedSax, false, items);
    double baselineTotal = 0, roadTotal = 0;
    for (auto _ : state) {
        baselineTotal += LibXml2Sax(bytes);
        const double seconds = LoadSelectAll(bytes, Road::ThreadedSax, false, items);
        state.SetIterationTime(seconds);
        roadTotal += seconds;
    }
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);  // the default
    malloc_trim(0);
    SetSaxThreadedFromBytes(threadedFrom);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["x_libxml2_sax"] = roadTotal / baselineTotal;
    state.counters["items"] = items;
}

BENCHMARK(BM_AnswerSaxRoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerDomRoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerSaxRoadParseOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerDomRoadParseOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerSaxRoadWarmHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Per document of a login answer of 1,000, 10,000 and 100,000 documents (built before the
// clock starts): each road's CPU time ("per_doc", on all threads), as a multiple of libxml2's
// SAX parse of the same answer and, for the DOM road, of the SAX road, all measured in the
// same run.
void RunLogin(benchmark::State& state, Road road) {
    RegisterBusinessClasses();
    const qsizetype threadedFrom = SaxThreadedFromBytes();
    const int documents = int(state.range(0));
    const QByteArray answer = LoginAnswer(documents);
    double baselineTotal = 0, saxTotal = 0, roadTotal = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        LibXml2Sax(answer);
        baselineTotal += CpuSeconds() - start;
        if (road == Road::Dom) saxTotal += LoadLogin(answer, documents, Road::Sax);
        const double seconds = LoadLogin(answer, documents, road);
        state.SetIterationTime(seconds);
        roadTotal += seconds;
    }
    SetSaxThreadedFromBytes(threadedFrom);
    state.counters["per_doc"] = benchmark::Counter(
        documents, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_libxml2_sax"] = roadTotal / baselineTotal;
    if (road == Road::Dom) state.counters["x_sax_road"] = roadTotal / saxTotal;
}

// libxml2 alone on the same answer, per document.
void RunLoginLibXml2(benchmark::State& state, double (*parse)(const QByteArray&)) {
    const int documents = int(state.range(0));
    const QByteArray answer = LoginAnswer(documents);
    for (auto _ : state) {
        const double start = CpuSeconds();
        parse(answer);
        state.SetIterationTime(CpuSeconds() - start);
    }
    state.counters["per_doc"] = benchmark::Counter(
        documents, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoginDocumentsDomRoad(benchmark::State& state) { RunLogin(state, Road::Dom); }
void BM_LoginDocumentsSaxRoad(benchmark::State& state) { RunLogin(state, Road::Sax); }
void BM_LoginDocumentsThreadedSaxRoad(benchmark::State& state) {
    RunLogin(state, Road::ThreadedSax);
}
void BM_LoginDocumentsLibXml2Sax(benchmark::State& state) { RunLoginLibXml2(state, LibXml2Sax); }
void BM_LoginDocumentsLibXml2Tree(benchmark::State& state) { RunLoginLibXml2(state, LibXml2Tree); }

void LoginSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("documents")
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
}
BENCHMARK(BM_LoginDocumentsDomRoad)->Apply(LoginSizes);
BENCHMARK(BM_LoginDocumentsSaxRoad)->Apply(LoginSizes);
BENCHMARK(BM_LoginDocumentsThreadedSaxRoad)->Apply(LoginSizes);
BENCHMARK(BM_LoginDocumentsLibXml2Sax)->Apply(LoginSizes);
BENCHMARK(BM_LoginDocumentsLibXml2Tree)->Apply(LoginSizes);

}  // namespace
}  // namespace portlex
