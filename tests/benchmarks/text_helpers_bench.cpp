/*
 * Times one split of a 1000-item semicolon-separated string into a reused list, with DoNotOptimize
 * keeping the result live.
 */
#include <benchmark/benchmark.h>

#include "foundation/text_helpers.h"

namespace {

void BM_SplitToList(benchmark::State& state) {
    QString text;
    for (int i = 0; i < 1000; ++i) text += QStringLiteral("item%1;").arg(i);
    QStringList list;
    for (auto _ : state) {
        portlex::SplitToList(text, QStringLiteral(";"), list, false);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_SplitToList);

}  // namespace
