#include <benchmark/benchmark.h>

#include <QByteArray>

#include "business/biz_object.h"
#include "business/data_packet_answer.h"
#include "business/object_budget.h"
#include "foundation/data_packet.h"
#include "foundation/error.h"
#include "foundation/xml_prescan.h"
#include "tests/common/data_packets.h"

// The costliest answers within the bounds every road checks before parsing (rows as wide as
// allowed, as many distinct names as allowed, both at once, one value of the whole size) beside an
// ordinary packet of rows of 128 columns, at two sizes, on each road that reads them: the packet
// road, the DOM and the streaming road of an answer, and the select road (the answer's own parse,
// then the packet). The time per MB should stay within a small factor of the ordinary packet's and
// grow with the size no faster than the size.
namespace portlex {
namespace {

#define PORTLEX_BOUNDS_BENCH_REPORT_PROPS(P, A) \
    P(ReportId, Integer)                        \
    P(DataPacketFlag, Integer)

class TRptBoundsReport : public TBizObject {
    PORTLEX_BIZ_CLASS(TRptBoundsReport, TBizObject, PORTLEX_BOUNDS_BENCH_REPORT_PROPS)
  public:
    TRptBoundsReport() { ServiceWord = QStringLiteral("rptman"); }
};
PORTLEX_BIZ_DEFINE_CLASS(TRptBoundsReport, TBizObject, PORTLEX_BOUNDS_BENCH_REPORT_PROPS)

enum Shape { kOrdinary, kWidestRows, kDistinctNames, kWidestRowsOfDistinctNames, kLongValue };
const char* const kShapeNames[] = {"ordinary_128_columns", "widest_rows", "distinct_names",
                                   "widest_rows_of_distinct_names", "one_long_value"};

enum Road { kPacketRoad, kDomRoad, kSaxRoad, kSelectRoad };
const char* const kRoadNames[] = {"packet", "dom", "sax", "select"};

QByteArray PacketOf(Shape shape, qint64 bytes) {
    if (shape == kLongValue) return test::LongValuePacket(bytes);
    const int widest = int(kMaxXmlAttributes);
    const int names = int(kMaxXmlNames) - test::kColumnsPacketOwnNames;
    const int columns = shape == kOrdinary || shape == kDistinctNames ? 128 : widest;
    const int named = shape == kOrdinary ? 128 : shape == kWidestRows ? widest : names;
    // About 15 bytes a value ( C1234="12345").
    return test::ColumnsPacket(bytes / (qint64(columns) * 15), columns, named);
}

// What the road builds of the packet; false when it did not load whole.
bool LoadOn(Road road, const QByteArray& packet, qsizetype rows) {
    if (road == kPacketRoad) {
        TDataPacketTable table;
        LoadDataPacketAnswer(packet, table);
        return table.RowCount() == rows;
    }
    TRptBoundsReport report;
    report.UseSax = road == kSaxRoad;
    report.RequestKind = kKindSelect;
    report.ParseAnswer(packet);
    if (road == kSelectRoad) {
        // As the post road goes on: the packet shares the budget with the document kept.
        TDataPacketTable table;
        const TObjectBudget budget;
        if (report.DataNode()) TObjectBudget::ChargeDocumentNodes(NodeCount(report.DataNode().doc));
        LoadDataPacketAnswer(packet, table);
        if (table.RowCount() != rows) return false;
    }
    report.LoadResponse(kKindSelect);
    return true;
}

void BM_AnswerWithinBounds(benchmark::State& state) {
    const auto shape = Shape(state.range(0));
    const auto road = Road(state.range(1));
    const QByteArray packet = PacketOf(shape, state.range(2) << 20);  // before the clock
    const qsizetype rows = packet.count("<ROW ");
    state.SetLabel(std::string(kShapeNames[shape]) + "/" + kRoadNames[road]);
    for (auto _ : state) {
        try {
            if (!LoadOn(road, packet, rows)) {
                state.SkipWithError("the packet did not load whole");
                break;
            }
        } catch (const Error& error) {
            state.SkipWithError(error.text().toStdString().c_str());
            break;
        }
    }
    state.counters["MB"] = double(packet.size()) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * packet.size());
}
BENCHMARK(BM_AnswerWithinBounds)
    ->ArgsProduct({{kOrdinary, kWidestRows, kDistinctNames, kWidestRowsOfDistinctNames, kLongValue},
                   {kPacketRoad, kDomRoad, kSaxRoad, kSelectRoad},
                   {4, 8}})
    ->ArgNames({"shape", "road", "MB"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace portlex
