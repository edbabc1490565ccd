// Packs and extracts 200 MiB of mixed data (eight files: text, structured binary, random,
// sparse) through the zlb archive and, in the same iterations, runs zlib's own deflate and
// inflate over the same data at the same level, in memory. The counters give both
// throughputs and the time ratio (archive / zlib).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

#include "foundation/zlb_archive.h"

namespace {

using portlex::TFileCompressionLevel;
using portlex::TZLBArchive;

// Every generator returns exactly this many bytes. The one kFileSize buffer in the extract
// benchmarks therefore fits any file.
constexpr qsizetype kFileSize = 25 * 1024 * 1024;  // eight files: 200 MiB

// Draws words uniformly from kWords until kFileSize is reached. Each word is followed by a newline
// one time in eight and a space otherwise. The final resize cuts the last word so the size is
// exact.
QByteArray TextLike(QRandomGenerator& random) {
    static const char* const kWords[] = {
        "drawing", "revision", "vault",   "document", "check-in",   "part",     "assembly",
        "0.125",   "steel",    "layer",   "bolt",     "M8x20",      "the",      "and",
        "of",      "<item>",   "</item>", "id=",      "2024-05-17", "approved", "\r\n"};
    QByteArray text;
    text.reserve(kFileSize);
    while (text.size() < kFileSize) {
        text += kWords[random.bounded(int(std::size(kWords)))];
        text += random.bounded(8) == 0 ? '\n' : ' ';
    }
    text.resize(kFileSize);
    return text;
}

// Fills 16-byte records of four 32-bit fields in host byte order: a running counter, a value in
// 1000..1015, a constant and a value in 0..3. kFileSize is a multiple of 16, so the loop fills
// every byte.
QByteArray StructuredBinary(QRandomGenerator& random) {
    QByteArray data(kFileSize, '\0');
    quint32 counter = 0;
    for (qsizetype at = 0; at + 16 <= kFileSize; at += 16) {
        const quint32 fields[4] = {counter++, 1000 + random.bounded(16u), 0x40490fdb,
                                   random.bounded(4u)};
        memcpy(data.data() + at, fields, sizeof fields);
    }
    return data;
}

QByteArray RandomData(QRandomGenerator& random) {
    QByteArray data(kFileSize, '\0');
    // Writes kFileSize / 4 32-bit words, which covers every byte because kFileSize is a multiple
    // of 4.
    random.fillRange(reinterpret_cast<quint32*>(data.data()), kFileSize / 4);
    return data;
}

QByteArray Sparse(QRandomGenerator& random) {
    QByteArray data(kFileSize, '\0');
    // Zero bytes with one random byte placed every 4096 to 8191 bytes. That is about one non-zero
    // byte in 6144 on average.
    for (qsizetype at = 0; at < kFileSize; at += 4096 + random.bounded(4096)) {
        data[at] = static_cast<char>(random.bounded(256));
    }
    return data;
}

// Built once. `data` keeps each file's bytes in memory for the zlib side and gives each inflate
// its output size. `files` holds the matching paths in the same order, and `bytes` their total of
// 8 × 25 MiB.
struct Corpus {
    QTemporaryDir dir;
    QStringList files;
    std::vector<QByteArray> data;
    qint64 bytes = 0;

    Corpus() {
        // A fixed seed makes the corpus identical on every run.
        QRandomGenerator random(20240517);
        QDir().mkpath(dir.filePath(QStringLiteral("src")));
        using Maker = QByteArray (*)(QRandomGenerator&);
        const Maker makers[] = {TextLike,         TextLike,   TextLike,   StructuredBinary,
                                StructuredBinary, RandomData, RandomData, Sparse};
        int index = 0;
        for (Maker make : makers) {
            data.push_back(make(random));
            const QString path = dir.filePath(QStringLiteral("src/file%1.dat").arg(index++));
            QFile file(path);
            // A file that cannot be written ends the run, since every benchmark needs all eight.
            if (!file.open(QIODevice::WriteOnly)) abort();
            file.write(data.back());
            files << path;
            bytes += data.back().size();
        }
    }
};

// The first call comes before any benchmark's timing loop, so generating and writing the corpus is
// never timed.
Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// zlib's deflate of one buffer as one stream, as the archive would store it.
QByteArray ZlibDeflate(const QByteArray& input, int level) {
    z_stream z{};
    deflateInit(&z, level);
    // deflateBound gives an output large enough for one Z_FINISH call to finish the stream, so
    // deflate needs no loop. The output is then shrunk to total_out.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, input.size())), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// The caller gives an output buffer of at least the original size, so one Z_FINISH call covers the
// whole stream.
void ZlibInflate(const QByteArray& input, char* output, qsizetype size) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(output);
    z.avail_out = static_cast<uInt>(size);
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
}

// zlib's inflate of every stream into one buffer.
void InflateAll(const std::vector<QByteArray>& streams, char* buffer) {
    for (size_t i = 0; i < streams.size(); ++i) {
        // The streams were built in corpus order, so the i-th stream's output size is the i-th
        // file's size. Every stream reuses the same buffer.
        ZlibInflate(streams[i], buffer, TheCorpus().data[i].size());
        benchmark::DoNotOptimize(buffer);
    }
}

void Report(benchmark::State& state, double archiveSeconds, double zlibSeconds) {
    // Both the megabytes and the seconds are totals over all iterations. For example, 3 iterations
    // of 209715200 bytes give about 629 MB. A time_ratio above 1 means the archive took longer
    // than zlib.
    const double megabytes = double(TheCorpus().bytes) * state.iterations() / 1e6;
    state.counters["zlb_MB/s"] = megabytes / archiveSeconds;
    state.counters["zlib_MB/s"] = megabytes / zlibSeconds;
    state.counters["time_ratio"] = archiveSeconds / zlibSeconds;
}

// Runs the archive's work and zlib's own work once per iteration, each timed on its own after
// `prepare` (untimed); the iteration's time is the archive's, and both rates are reported.
template <typename Prepare, typename ArchiveWork, typename ZlibWork>
void TimeBesideZlib(benchmark::State& state, Prepare prepare, ArchiveWork archiveWork,
                    ZlibWork zlibWork) {
    double archiveSeconds = 0;
    double zlibSeconds = 0;
    for (auto _ : state) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        archiveWork();
        // The archive's time is taken before zlib starts. zlib's work therefore never enters the
        // iteration time given to the framework.
        const double archiveTime = Seconds(start);
        start = std::chrono::steady_clock::now();
        zlibWork();
        zlibSeconds += Seconds(start);
        archiveSeconds += archiveTime;
        // This only takes effect because Levels sets UseManualTime on every benchmark in this
        // file.
        state.SetIterationTime(archiveTime);
    }
    // Counts the whole corpus once per iteration.
    state.SetBytesProcessed(TheCorpus().bytes * state.iterations());
    Report(state, archiveSeconds, zlibSeconds);
}

// Archives sit in the corpus's temporary directory beside src, one per source index.
QString ArchiveOf(int index) {
    return TheCorpus().dir.filePath(QStringLiteral("file%1.zlb").arg(index));
}

// Each file into an archive of its own, as a document is packed for check-in.
void BM_Pack(benchmark::State& state) {
    // The argument is a TFileCompressionLevel value chosen in Levels. ZlibLevel maps it to the
    // level handed to zlib, so both sides compress alike.
    const auto level = static_cast<TFileCompressionLevel>(state.range(0));
    Corpus& corpus = TheCorpus();
    TimeBesideZlib(
        state, [] {},
        [&] {
            for (int i = 0; i < corpus.files.size(); ++i)
                portlex::PackFileToZlb(corpus.files[i], ArchiveOf(i), false, level);
        },
        [&] {
            for (const QByteArray& data : corpus.data)
                benchmark::DoNotOptimize(ZlibDeflate(data, portlex::ZlibLevel(level)));
        });
}

// Each archive unpacked, as a downloaded document is.
void BM_Extract(benchmark::State& state) {
    const auto level = static_cast<TFileCompressionLevel>(state.range(0));
    Corpus& corpus = TheCorpus();
    const QString out = corpus.dir.filePath(QStringLiteral("out"));
    std::vector<QByteArray> streams;
    // Archives and zlib streams are built once before the loop, so only unpacking is timed.
    for (int i = 0; i < corpus.files.size(); ++i) {
        portlex::PackFileToZlb(corpus.files[i], ArchiveOf(i), false, level);
        streams.push_back(ZlibDeflate(corpus.data[i], portlex::ZlibLevel(level)));
    }
    // The buffer is left uninitialised because inflate overwrites it. Its size of kFileSize fits
    // any corpus file.
    auto buffer = std::make_unique_for_overwrite<char[]>(kFileSize);
    TimeBesideZlib(
        state, [&] { QDir(out).removeRecursively(); },
        [&] {
            for (int i = 0; i < corpus.files.size(); ++i) {
                QString name;
                // An extraction that fails ends the run, so a broken archive is never timed as
                // fast. `name` receives the extracted name and is not used.
                if (!portlex::ExtractFirstFromZlb(ArchiveOf(i), out, name)) abort();
            }
        },
        [&] { InflateAll(streams, buffer.get()); });
}

// All files into one archive. Every addition rewrites the archive so far into a new file
// and syncs it before it replaces the old one, which zlib alone never does.
void BM_PackOneArchive(benchmark::State& state) {
    const auto level = static_cast<TFileCompressionLevel>(state.range(0));
    Corpus& corpus = TheCorpus();
    const QString archivePath = corpus.dir.filePath(QStringLiteral("all.zlb"));
    TimeBesideZlib(
        state, [&] { QFile::remove(archivePath); },
        [&] {
            // The archive is destroyed at the end of the lambda, inside the timed span, so closing
            // it counts toward the archive's time.
            TZLBArchive archive;
            archive.CompressionLevel = level;
            archive.CreateArchive(archivePath);
            for (const QString& file : corpus.files) archive.AddFile(file);
        },
        [&] {
            for (const QByteArray& data : corpus.data)
                benchmark::DoNotOptimize(ZlibDeflate(data, portlex::ZlibLevel(level)));
        });
}

// The archive of all files, opened and unpacked.
void BM_ExtractOneArchive(benchmark::State& state) {
    const auto level = static_cast<TFileCompressionLevel>(state.range(0));
    Corpus& corpus = TheCorpus();
    const QString archivePath = corpus.dir.filePath(QStringLiteral("all.zlb"));
    const QString out = corpus.dir.filePath(QStringLiteral("out"));
    // The archive is built once. The enclosing scope destroys the writer before the timed loop
    // opens the archive again.
    QFile::remove(archivePath);
    {
        TZLBArchive archive;
        archive.CompressionLevel = level;
        archive.CreateArchive(archivePath);
        for (const QString& file : corpus.files) archive.AddFile(file);
    }
    std::vector<QByteArray> streams;
    for (const QByteArray& data : corpus.data) {
        streams.push_back(ZlibDeflate(data, portlex::ZlibLevel(level)));
    }
    auto buffer = std::make_unique_for_overwrite<char[]>(kFileSize);
    TimeBesideZlib(
        state, [&] { QDir(out).removeRecursively(); },
        [&] {
            TZLBArchive archive;
            archive.OpenArchive(archivePath);
            archive.ExtractFiles(out);
        },
        [&] { InflateAll(streams, buffer.get()); });
}

// Runs at the fastest and default levels, three iterations each, with manual timing in
// milliseconds.
void Levels(benchmark::internal::Benchmark* bench) {
    bench->ArgName("level")
        ->Arg(int(TFileCompressionLevel::fcFastest))
        ->Arg(int(TFileCompressionLevel::fcDefault))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

BENCHMARK(BM_Pack)->Apply(Levels);
BENCHMARK(BM_Extract)->Apply(Levels);
BENCHMARK(BM_PackOneArchive)->Apply(Levels);
BENCHMARK(BM_ExtractOneArchive)->Apply(Levels);

}  // namespace
