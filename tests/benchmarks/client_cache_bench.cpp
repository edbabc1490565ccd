#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <chrono>

#include "business/catalogue/business_classes.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/login/cache_serializer.h"
#include "business/login/login_user.h"
#include "business/sax_loader.h"
#include "tests/common/child_peak_memory.h"

// A client cache of 100,000 rows (the system's modules list): writing and reading the
// column-wise binary form, beside the same rows as a login answer loaded through the SAX
// loader. Each reports its bytes. Then cache files at the reader's bounds: the peak memory of
// reading them, and files of many records read in time by their size.
namespace portlex {
namespace {

constexpr int kRows = 100000;

void FillUser(TLoginUser& user) {
    for (int i = 0; i < kRows; ++i) {
        auto mod = std::make_unique<TRNVMod>();
        mod->Modid = i + 1;
        mod->ModCode = QStringLiteral("M%1").arg(i);
        mod->Modname = QStringLiteral("模块 %1 documents").arg(i * 7919 % 1000003);
        mod->Flag = i % 3;
        mod->Imageindex = i % 40;
        user.ModOfSys->Add(std::move(mod));
    }
    user.UserId = QStringLiteral("ann");
}

QByteArray MakeAnswer() {
    QByteArray answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><userid>ann</userid>"
        "<modofsyss>";
    for (int i = 0; i < kRows; ++i) {
        answer += "<mod><modid>" + QByteArray::number(i + 1) + "</modid><modcode>M" +
                  QByteArray::number(i) + "</modcode><modname>" +
                  QStringLiteral("模块 %1 documents").arg(i * 7919 % 1000003).toUtf8() +
                  "</modname><flag>" + QByteArray::number(i % 3) + "</flag><imageindex>" +
                  QByteArray::number(i % 40) + "</imageindex></mod>";
    }
    return answer + "</modofsyss></Data></Response>";
}

void Registered() {
    static const bool done = [] {
        RegisterBusinessClasses();
        return true;
    }();
    (void)done;
}

void BM_CacheWrite(benchmark::State& state) {
    Registered();
    TLoginUser user;
    FillUser(user);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray image = SaveUserCacheBinary(user);
        bytes = image.size();
        benchmark::DoNotOptimize(image.constData());
    }
    state.counters["bytes"] = double(bytes);
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond);

void BM_CacheRead(benchmark::State& state) {
    Registered();
    TLoginUser user;
    FillUser(user);
    const QByteArray image = SaveUserCacheBinary(user);
    for (auto _ : state) {
        TLoginUser read;
        LoadUserCacheBinary(read, image);
        benchmark::DoNotOptimize(read.ModOfSys->Count());
    }
    state.counters["bytes"] = double(image.size());
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CacheRead)->Unit(benchmark::kMillisecond);

// The plain serialisation: the rows as the login answer, written and read through the SAX
// loader.
void BM_XmlAnswerWrite(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray answer = MakeAnswer();
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_XmlAnswerWrite)->Unit(benchmark::kMillisecond);

void BM_XmlAnswerRead(benchmark::State& state) {
    Registered();
    const QByteArray answer = MakeAnswer();
    for (auto _ : state) {
        TLoginUser read;
        TXmlToBizObj(read, kKindSelect).Parse(answer);
        benchmark::DoNotOptimize(read.ModOfSys->Count());
    }
    state.counters["bytes"] = double(answer.size());
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_XmlAnswerRead)->Unit(benchmark::kMillisecond);

constexpr double kMiB = 1024.0 * 1024.0;

void ReportPeak(benchmark::State& state, const test::ChildPeakMemory& peak, qint64 fileBytes) {
    if (!peak.ok) state.SkipWithError("the load in the child failed");
    state.counters["file_MiB"] = double(fileBytes) / kMiB;
    state.counters["peak_MiB"] = double(peak.peakBytes) / kMiB;
    state.counters["growth_MiB"] = double(peak.Growth()) / kMiB;
}

// The modules list as a scrambled XML cache file of just under 256 MiB: the peak memory of a
// login reading it (in a child, so that nothing else counts).
void BM_ScrambledCacheLoadPeak(benchmark::State& state) {
    Registered();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cache.dat"));
    qint64 fileBytes = 0;
    int rows = 0;
    {
        QString plain = QStringLiteral(
            "<?xml version=\"1.0\"?><Response><Data><userid>ann</userid>"
            "<modofsyss>");
        const qsizetype units = (qsizetype(256) << 20) / 2 - 4096;
        plain.reserve(units + 4096);
        while (plain.size() < units - 200) {
            plain += QStringLiteral(
                         "<mod><modid>%1</modid><modcode>M%1</modcode><modname>模块 %2 "
                         "documents: drawings, parts lists and their revisions of "
                         "the product line</modname><flag>%3</flag><imageindex>%4</imageindex>"
                         "</mod>")
                         .arg(rows + 1)
                         .arg(rows * 7919 % 1000003)
                         .arg(rows % 3)
                         .arg(rows % 40);
            ++rows;
        }
        plain += QStringLiteral("</modofsyss></Data></Response>");
        for (QChar& c : plain) c = QChar(char16_t(c.unicode() + 7));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        QByteArray bytes(plain.size() * 2, Qt::Uninitialized);
        qToLittleEndian<quint16>(plain.utf16(), plain.size(), bytes.data());
        out.write(bytes);
        fileBytes = bytes.size();
    }
    test::ChildPeakMemory peak;
    for (auto _ : state) {
        peak = test::PeakMemoryInChild([&] {
            TLoginUser user;
            user.CacheFolder = dir.path() + u'/';
            user.CacheFile = file;
            user.LoadClientCache(kKindSelect, true);
            return user.CachedUser != nullptr && user.CachedUser->ModOfSys->Count() == rows;
        });
    }
    ReportPeak(state, peak, fileBytes);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ScrambledCacheLoadPeak)->Unit(benchmark::kSecond)->Iterations(1);

// A login of 100,000 documents with a note of 1,400 characters each, as the streaming road
// loads it: its cache file (about 300 MB) written, then read by the next login (in a child):
// the file's size and the reading's peak memory.
void BM_LargeLoginCachePeak(benchmark::State& state) {
    Registered();
    QTemporaryDir dir;
    constexpr int kDocuments = 100000;
    qint64 fileBytes = 0;
    {
        TLoginUser user;
        user.UserId = QStringLiteral("ann");
        user.CacheFolder = dir.path() + u'/';
        user.CacheFile = dir.filePath(QStringLiteral("cache.dat"));
        auto mod = std::make_unique<TRNVMod>();
        mod->Modid = 1;
        user.ModOfSys->Add(std::move(mod));
        if (user.DocOfCADTemplate == nullptr) user.DocOfCADTemplate = std::make_unique<TBizList>();
        for (int i = 0; i < kDocuments; ++i) {
            auto doc = std::make_unique<TRNVDoc>();
            doc->DocId = i + 1;
            doc->Rev = 1 + i % 5;
            doc->DocName = QStringLiteral("drawing-%1.dwg").arg(i);
            doc->Code = QStringLiteral("DWG-%1").arg(i, 7, 10, QLatin1Char('0'));
            doc->Creator = QStringLiteral("designer%1").arg(i % 40);
            doc->CreateTime = QStringLiteral("2024-05-06 07:08:10");
            doc->Note = QString(1400, QChar(u'a' + i % 26));
            user.DocOfCADTemplate->Add(std::move(doc));
        }
        user.SaveClientCache();
        fileBytes = QFileInfo(user.CacheFile).size();
    }
    test::ChildPeakMemory peak;
    for (auto _ : state) {
        peak = test::PeakMemoryInChild([&] {
            TLoginUser user;
            user.CacheFolder = dir.path() + u'/';
            user.CacheFile = dir.filePath(QStringLiteral("cache.dat"));
            user.LoadClientCache(kKindSelect, false);
            return user.CachedUser != nullptr &&
                   user.CachedUser->DocOfCADTemplate->Count() == kDocuments;
        });
    }
    ReportPeak(state, peak, fileBytes);
}
BENCHMARK(BM_LargeLoginCachePeak)->Unit(benchmark::kSecond)->Iterations(1);

void Append32(QByteArray& bytes, qint32 value) {
    char raw[4];
    qToLittleEndian<qint32>(value, raw);
    bytes.append(raw, 4);
}

// A list of one document, then what the argument asks for: nested list records that claim
// 2^31-1 covered items and carry no columns.
QByteArray NestedRecordsImage(qsizetype size, int records) {
    QByteArray body(
        "\x08"
        "docofdll"
        "\x05",
        10);
    Append32(body, 1);
    body.append(
        "\x01\x00\x05"
        "DocId"
        "\x00",
        9);
    Append32(body, 7);
    for (int i = 0; i < records && body.size() + 24 < size; ++i) {
        body.append(
            "\x0e"
            "docattachofdoc"
            "\x06",
            16);
        Append32(body, 0x7FFFFFFF);
        body.append("\x00\x00", 2);
    }
    // Filled up with texts of a record that names no property, 1 MiB at most each.
    while (body.size() + 12 < size) {
        const qsizetype text = std::min<qsizetype>(size - body.size() - 7, 1 << 20);
        body.append("\x01x\x03", 3);
        Append32(body, qint32(text));
        body.append(QByteArray(text, 'x'));
    }
    QByteArray image;
    Append32(image, qint32(body.size()));
    return image + body;
}

// A file of just under 256 MiB whose one nested record claims 2^31-1 items: the peak memory of
// reading it.
void BM_NestedRecordClaimPeak(benchmark::State& state) {
    Registered();
    const QByteArray image = NestedRecordsImage((qsizetype(256) << 20) - 64, 1);
    test::ChildPeakMemory peak;
    for (auto _ : state) {
        peak = test::PeakMemoryInChild([&] {
            TLoginUser user;
            LoadUserCacheBinary(user, image);
            return user.DocOfDll->Count() == 1;
        });
    }
    ReportPeak(state, peak, image.size());
}
BENCHMARK(BM_NestedRecordClaimPeak)->Unit(benchmark::kSecond)->Iterations(1);

// Files made of nested records only: the time per byte stays the same as files grow.
void BM_NestedRecordsRead(benchmark::State& state) {
    Registered();
    const QByteArray image = NestedRecordsImage(qsizetype(state.range(0)), 1 << 30);
    for (auto _ : state) {
        TLoginUser user;
        LoadUserCacheBinary(user, image);
        benchmark::DoNotOptimize(user.DocOfDll->Count());
    }
    state.SetBytesProcessed(state.iterations() * image.size());
}
BENCHMARK(BM_NestedRecordsRead)
    ->Arg(100 << 10)
    ->Arg(200 << 10)
    ->Arg(400 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace portlex
