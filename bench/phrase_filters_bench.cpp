// The filters over listed rows on about a million phrases of lengths 2 to 4 listed from generated
// text: folding nested phrases, and leaving out phrases with a stop word at an edge.
// Run: bench/phrase_filters_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "counting/phrase_filters.h"
#include "counting/phrase_tally.h"
#include "text_generator.h"

namespace {

using kestrium::ResultRow;

// Every phrase met at least once in 3 MB of text, most frequent first: about a million rows,
// nearly all of them met once, so that many of them fold.
const std::vector<ResultRow>& listedRows() {
    static const std::vector<ResultRow> rows = [] {
        kestrium::PhraseTally tally({2, 3, 4});
        for (const std::string& row : kestrium::bench::TextGenerator(42).rows(3 << 20))
            tally.addLine(row);
        return tally.resultRows(1, kestrium::ResultOrder::Descending);
    }();
    return rows;
}

// The rows are copied outside the timing: the filters change the list they are given.
template <typename Filter>
void filterRows(benchmark::State& state, Filter filter) {
    const std::vector<ResultRow>& listed = listedRows();
    size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ResultRow> rows = listed;
        state.ResumeTiming();
        filter(rows);
        kept = rows.size();
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.counters["listed"] = static_cast<double>(listed.size());
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * listed.size()));
}

void BM_FoldNested(benchmark::State& state) {
    filterRows(state, [](std::vector<ResultRow>& rows) { kestrium::foldNested(rows); });
}
BENCHMARK(BM_FoldNested)->Unit(benchmark::kMillisecond);

void BM_DropEdgeStopWords(benchmark::State& state) {
    const kestrium::EdgeStopWords english = kestrium::EdgeStopWords::english();
    filterRows(state,
               [&](std::vector<ResultRow>& rows) { kestrium::dropEdgeStopWords(rows, english); });
}
BENCHMARK(BM_DropEdgeStopWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
