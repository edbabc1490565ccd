#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>

#include <QByteArray>
#include <QtEndian>

#include "foundation/answer_framing.h"
#include "foundation/zip_streams.h"

// Unframing and unpacking a 50 MB service answer, beside plain zlib inflating the same
// deflated bytes in the same run; the answer's run reports its time as a multiple of
// zlib's (run the two together).
namespace {

constexpr qsizetype kAnswerSize = 50 * 1024 * 1024;

struct Answer {
    Answer() {
        // XML-like text with varying numbers: compresses about as well as real answers.
        content.reserve(kAnswerSize + 128);
        for (qint64 i = 0; content.size() < kAnswerSize; ++i) {
            content += "<Item><id>" + QByteArray::number(i * 7919 % 1000003) + "</id><name>doc" +
                       QByteArray::number(i) + "</name><size>" +
                       QByteArray::number(i * 31 % 65536) + "</size></Item>";
        }
        content.truncate(kAnswerSize);
        QByteArray zipped = content;
        portlex::ZipStream(zipped);
        framed = QByteArray("HTTP preamble\x03\x02") + zipped + "\x03";
        // The entry's raw deflate data: after the local header, its name and extra field.
        const uchar* header = reinterpret_cast<const uchar*>(zipped.constData());
        const qsizetype start =
            30 + qFromLittleEndian<quint16>(header + 26) + qFromLittleEndian<quint16>(header + 28);
        const qsizetype compressedSize = qFromLittleEndian<quint32>(header + 18);
        deflated = zipped.mid(start, compressedSize);
    }
    QByteArray content;
    QByteArray framed;
    QByteArray deflated;
};

Answer& Data() {
    static Answer answer;
    return answer;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Plain zlib: the entry's deflate data inflated into a new buffer; the seconds it took.
double ZlibInflate(const Answer& a, bool& ok) {
    const auto start = Clock::now();
    QByteArray out(kAnswerSize, Qt::Uninitialized);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(a.deflated.constData()));
    z.avail_in = uInt(a.deflated.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    const double seconds = Seconds(start);
    ok = result == Z_STREAM_END && out == a.content;
    return seconds;
}

void BM_ZlibInflate(benchmark::State& state) {
    Answer& a = Data();
    for (auto _ : state) {
        bool ok = false;
        ZlibInflate(a, ok);
        if (!ok) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(state.iterations() * kAnswerSize);
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Each iteration also runs plain zlib (outside the timing), so that the two are compared
// under the same load: `times_zlib` is the best time of the answer over the best of zlib.
void BM_FramedAnswerUnzip(benchmark::State& state) {
    Answer& a = Data();
    double best = 1e9, bestZlib = 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = false;
        bestZlib = std::min(bestZlib, ZlibInflate(a, ok));
        QByteArray answer = a.framed;
        answer.detach();
        state.ResumeTiming();
        const auto start = Clock::now();
        bool compressed = false;
        QString error;
        portlex::ExtractFramedAnswer(false, answer, compressed, error);
        ok = ok && error.isEmpty() && compressed && portlex::UnzipStream(answer);
        best = std::min(best, Seconds(start));
        if (!ok || answer != a.content) state.SkipWithError("unframing failed");
    }
    state.SetBytesProcessed(state.iterations() * kAnswerSize);
    state.counters["times_zlib"] = best / bestZlib;
}
BENCHMARK(BM_FramedAnswerUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

}  // namespace
