#include <benchmark/benchmark.h>

#include <QByteArray>

#include "business/data_packet_answer.h"
#include "foundation/data_packet.h"

// Data packets that hold one long token of each kind libxml2 reads (an attribute value, a
// text, a CDATA section, a comment, a processing instruction) of 8 to 64 MB, loaded with the
// default budget: the time should grow in proportion to the packet.
namespace portlex {
namespace {

enum Kind { kAttributeValue, kText, kCData, kComment, kInstruction };

const char* const kKindNames[] = {"attribute_value", "text", "cdata", "comment",
                                  "processing_instruction"};

QByteArray PacketWithToken(Kind kind, qint64 bytes) {
    const QByteArray filler = QByteArray("abcdefgh").repeated(qsizetype(bytes / 8));
    QByteArray token;
    switch (kind) {
        case kAttributeValue:
            token = "<ROW NOTE=\"" + filler + "\"/>";
            break;
        case kText:
            token = "<ROW NOTE=\"a\"/>" + filler;
            break;
        case kCData:
            token = "<![CDATA[" + filler + "]]>";
            break;
        case kComment:
            token = "<!--" + filler + "-->";
            break;
        case kInstruction:
            token = "<?note " + filler + "?>";
            break;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA>"
           "<FIELDS><FIELD attrname=\"NOTE\" fieldtype=\"string\" width=\"20\"/></FIELDS>"
           "</METADATA><ROWDATA>" +
           token + "<ROW NOTE=\"last\"/></ROWDATA></DATAPACKET>";
}

void BM_DataPacketLongToken(benchmark::State& state) {
    const auto kind = Kind(state.range(0));
    const qint64 megabytes = state.range(1);
    const QByteArray packet = PacketWithToken(kind, megabytes << 20);  // before the clock
    state.SetLabel(kKindNames[kind]);
    for (auto _ : state) {
        TDataPacketTable table;
        LoadDataPacketAnswer(packet, table);
        if (table.Value(table.RowCount() - 1, QStringLiteral("NOTE")) != QLatin1String("last")) {
            state.SkipWithError("the packet did not load whole");
            break;
        }
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(state.iterations() * packet.size());
}
BENCHMARK(BM_DataPacketLongToken)
    ->ArgsProduct({{kAttributeValue, kText, kCData, kComment, kInstruction}, {8, 16, 32, 64}})
    ->ArgNames({"kind", "MB"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace portlex
