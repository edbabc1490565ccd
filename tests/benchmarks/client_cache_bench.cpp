#include <benchmark/benchmark.h>

#include <QByteArray>

#include "business/catalogue/business_classes.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/login/cache_serializer.h"
#include "business/login/login_user.h"
#include "business/sax_loader.h"

// A client cache of 100,000 rows (the system's modules list): writing and reading the
// column-wise binary form, beside the same rows as a login answer loaded through the SAX
// loader. Each reports its bytes.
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

}  // namespace
}  // namespace portlex
