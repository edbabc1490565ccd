#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <functional>
#include <memory>

#include "business/biz_object.h"
#include "business/catalogue/business_classes.h"
#include "business/login/login_user.h"
#include "business/object_budget.h"
#include "business/sax_loader.h"
#include "cloud/local_cloud.h"
#include "foundation/data_packet.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "platform/settings.h"
#include "tests/common/data_packets.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/usual_documents.h"

// Peak memory of loads whose answers cost far more than their size: data packets of Chinese
// text (driven directly and on the select road through the local cloud) and a DOM answer of
// empty elements each followed by a text. Each load runs in a child process of its own; a run
// reports how far the peak resident size grew while it loaded ("peak_growth_MB") and how it
// ended ("loaded", "refused_by_budget" or "refused"; the budget in MiB, 0 = the default).
namespace portlex {
namespace {

enum class Result { Loaded, RefusedByBudget, Refused };

struct Outcome {
    Result result = Result::Refused;
    long growthKb = 0;
    long chargedKb = 0;  // what the load charged to its budget, where it says
};

// What the load in this child charged.
long chargedKb = 0;

// The settings folder of this process and its children.
const QTemporaryDir& ConfigDir() {
    static const QTemporaryDir dir;
    static const bool set = qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    (void)set;
    return dir;
}

void UseBudget(long mib) {
    QDir().mkpath(ConfigDir().filePath(QStringLiteral("portlex")));
    QFile file(platform::SettingsFilePath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (mib > 0) {
        file.write("[business]\nmax_answer_object_bytes=" + QByteArray::number(mib << 20) + "\n");
    }
    file.close();
    platform::ReloadSettings();
}

long StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

Result ResultOf(const std::function<void()>& load) {
    try {
        load();
        return Result::Loaded;
    } catch (const Error& error) {
        return error.text().contains(QLatin1String(kMaxAnswerObjectBytes.key))
                   ? Result::RefusedByBudget
                   : Result::Refused;
    }
}

// Runs the load in a child process with the budget set; the peak's growth from the size the
// child had when the load began.
Outcome InChild(long budgetMib, const std::function<void()>& load) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        UseBudget(budgetMib);
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        clear.close();
        const long before = StatusKb("VmHWM:");
        Outcome outcome;
        outcome.result = ResultOf(load);
        outcome.growthKb = StatusKb("VmHWM:") - before;
        outcome.chargedKb = chargedKb;
        (void)!::write(pipe[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(pipe[1]);
    Outcome outcome;
    if (::read(pipe[0], &outcome, sizeof outcome) != sizeof outcome) outcome.growthKb = -1;
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return outcome;
}

void Report(benchmark::State& state, const Outcome& outcome, long budgetMib) {
    state.counters["peak_growth_MB"] = double(outcome.growthKb) / 1024.0;
    if (outcome.chargedKb > 0) state.counters["charged_MB"] = double(outcome.chargedKb) / 1024.0;
    state.counters["budget_MiB"] = double(budgetMib);
    state.SetLabel(outcome.result == Result::Loaded            ? "loaded"
                   : outcome.result == Result::RefusedByBudget ? "refused_by_budget"
                                                               : "refused");
}

// Data packets of 32 and 64 MB loaded directly, as the post road loads them.
void BM_DataPacketPeak(benchmark::State& state) {
    const qint64 mb = state.range(0);
    const bool manyRows = state.range(1) != 0;
    const long budget = long(state.range(2));
    const QByteArray packet = test::ChineseTextPacket(mb << 20, manyRows);
    Outcome outcome;
    for (auto _ : state) {
        outcome = InChild(budget, [&packet] {
            // As LoadDataPacketAnswer does it, noting the charges.
            const TObjectBudget open;
            qint64 charged = 0;
            TDataPacketTable table;
            LoadDataPacket(packet, table, [&charged](qint64 bytes) {
                charged += bytes;
                chargedKb = long(charged >> 10);
                TObjectBudget::ChargeBytes(bytes);
            });
        });
    }
    Report(state, outcome, budget);
}
BENCHMARK(BM_DataPacketPeak)
    ->ArgNames({"MB", "rows", "budget"})
    ->ArgsProduct({{32, 64}, {0, 1}, {0, 32}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A class of a business package whose answers are data packets.
#define PORTLEX_BENCH_REPORT_PROPS(P, A) \
    P(ReportId, Integer)                 \
    P(DataPacketFlag, Integer)

class TRptBenchReport : public TBizObject {
    PORTLEX_BIZ_CLASS(TRptBenchReport, TBizObject, PORTLEX_BENCH_REPORT_PROPS)
  public:
    TRptBenchReport() {
        ServiceWord = QStringLiteral("rptman");
        ClassId = QStringLiteral("report");
    }
};
PORTLEX_BIZ_DEFINE_CLASS(TRptBenchReport, TBizObject, PORTLEX_BENCH_REPORT_PROPS)

// The local cloud, serving in this process for its children.
struct Cloud {
    Cloud() : cloud(dir.path()) {
        QDir().mkpath(dir.filePath(QStringLiteral("services/rptman")));
        cloud.Start();
    }
    void Serve(const QByteArray& packet) {
        QFile answer(dir.filePath(QStringLiteral("services/rptman/report.select.xml")));
        answer.open(QIODevice::WriteOnly | QIODevice::Truncate);
        answer.write(packet);
    }
    QTemporaryDir dir;
    cloud::LocalCloud cloud;
};

// A data packet of 8.5 MB (argument in tenths of MB) on the select road, on the DOM and the
// streaming road of the answer's own parse.
void BM_DataPacketSelectPeak(benchmark::State& state) {
    static Cloud cloud;
    const bool manyRows = state.range(1) != 0;
    const bool sax = state.range(2) != 0;
    const long budget = long(state.range(3));
    cloud.Serve(test::ChineseTextPacket(state.range(0) * (qint64(1) << 20) / 10, manyRows));
    Outcome outcome;
    for (auto _ : state) {
        outcome = InChild(budget, [&] {
            int argc = 1;
            char name[] = "bench";
            char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            ServerUrl = cloud.cloud.BaseUrl();
            LoggedIn = false;
            DataTransferForm =
                new TDataTransferForm(nullptr, std::make_unique<test::FakeTransferWaitUi>());
            TRptBenchReport report;
            report.UseSax = sax;
            report.DataPacketFlag = 2;
            report.Select();
        });
    }
    Report(state, outcome, budget);
}
BENCHMARK(BM_DataPacketSelectPeak)
    ->ArgNames({"tenthMB", "rows", "sax", "budget"})
    ->ArgsProduct({{85}, {0, 1}, {0, 1}, {0, 32}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 6,500,000 empty elements each followed by a character (45 MB) on the DOM road.
void BM_DomTextRunsPeak(benchmark::State& state) {
    RegisterBusinessClasses();
    const long budget = long(state.range(0));
    const QByteArray answer = "<?xml version=\"1.0\"?><Response><Data>" +
                              QByteArray("<doc/>x").repeated(6500000) + "</Data></Response>";
    Outcome outcome;
    for (auto _ : state) {
        outcome = InChild(budget, [&answer] {
            TLoginUser user;
            user.UseSax = false;
            user.RequestKind = kKindSelect;
            user.ParseAnswer(answer);
            user.LoadResponse(kKindSelect);
        });
    }
    Report(state, outcome, budget);
}
BENCHMARK(BM_DomTextRunsPeak)
    ->ArgName("budget")
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The most usual documents (to a thousand) a login answer may hold and still load within the
// default budget, on the DOM road (0), the streaming road (1) and the streaming road with the
// parse on a thread of its own (2), as the README states them.
void BM_DocumentsTheDefaultBudgetHolds(benchmark::State& state) {
    RegisterBusinessClasses();
    const int road = int(state.range(0));
    UseBudget(0);
    const qsizetype threadedFrom = SaxThreadedFromBytes();
    SetSaxThreadedFromBytes(road == 2 ? 0 : qsizetype(1) << 40);
    const auto loads = [road](int documents) {
        const QByteArray answer = test::LoginAnswer(test::UsualDocuments(100001, documents));
        return ResultOf([&answer, road] {
                   TLoginUser user;
                   user.UseSax = road != 0;
                   user.RequestKind = kKindSelect;
                   user.ParseAnswer(answer);
                   user.LoadResponse(kKindSelect);
               }) == Result::Loaded;
    };
    int loaded = 0;
    for (auto _ : state) {
        int refused = 50000;
        while (loads(refused)) refused *= 2;
        loaded = refused / 2;
        while (refused - loaded > 1000) {
            const int middle = (loaded + refused) / 2;
            (loads(middle) ? loaded : refused) = middle;
        }
    }
    SetSaxThreadedFromBytes(threadedFrom);
    state.counters["documents"] = loaded;
}
BENCHMARK(BM_DocumentsTheDefaultBudgetHolds)
    ->ArgName("road")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace portlex
