// The counting core alone: phrase updates per second and bytes per distinct phrase, on generated
// text held in memory (no reading, no parsing). Run: bench/phrase_tally_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "counting/keyness.h"
#include "counting/phrase_tally.h"
#include "text_generator.h"

namespace {

const std::vector<std::string>& sampleRows(size_t megabytes) {
    static std::vector<std::vector<std::string>> cache(1025);
    auto& rows = cache[megabytes];
    if (rows.empty()) rows = kestrium::bench::TextGenerator(42).rows(megabytes << 20);
    return rows;
}

// Times the counting alone: the tally is taken apart, and its results listed, after the timed
// loop (freeing millions of result strings makes the allocator tidy up during the next free
// of a large block, which would land in the timing). `toldSize`: the tally is told the input's
// size beforehand, as the command line tells it for a text file, and sizes its tables early.
void countRows(benchmark::State& state, std::vector<int> lengths, bool toldSize = true) {
    const auto megabytes = static_cast<size_t>(state.range(0));
    const auto& rows = sampleRows(megabytes);
    uint64_t updates = 0;
    uint64_t bytes = 0;
    for (const std::string& row : rows) bytes += row.size();
    std::vector<std::unique_ptr<kestrium::PhraseTally>> tallies;
    for (auto _ : state) {
        auto tally = std::make_unique<kestrium::PhraseTally>(lengths);
        if (toldSize) tally->expectBytes(bytes);
        std::vector<std::string_view> batch;
        for (const std::string& row : rows) {
            batch.push_back(row);
            if (batch.size() == 4096) {
                tally->addLines(batch.data(), batch.size());
                batch.clear();
            }
        }
        tally->addLines(batch.data(), batch.size());
        updates += tally->phraseUpdates();
        tallies.push_back(std::move(tally));
    }
    const kestrium::PhraseTally& tally = *tallies.back();
    uint64_t textBytes = 0;
    for (const auto& row : tally.resultRows(1)) textBytes += row.phrase.size();
    const auto phrases = tally.distinctPhrases();
    state.counters["updates_per_s"] = benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kIsRate);
    state.counters["distinct_phrases"] = static_cast<double>(phrases);
    state.counters["table_bytes_per_phrase"] = phrases ? static_cast<double>(tally.memoryBytes()) / phrases : 0;
    state.counters["text_bytes_per_phrase"] = phrases ? static_cast<double>(textBytes) / phrases : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(megabytes << 20));
}

void BM_Lengths23(benchmark::State& state) { countRows(state, {2, 3}); }
// The same without the size: the tables grow by doubling, copying themselves each time.
void BM_Lengths23Untold(benchmark::State& state) { countRows(state, {2, 3}, false); }
void BM_Lengths2to6(benchmark::State& state) { countRows(state, {2, 3, 4, 5, 6}); }

void BM_MergeTwoHalves(benchmark::State& state) {
    const auto& rows = sampleRows(static_cast<size_t>(state.range(0)));
    kestrium::PhraseTally a({2, 3}), b({2, 3});
    for (size_t i = 0; i < rows.size(); ++i) (i % 2 ? a : b).addLine(rows[i]);
    for (auto _ : state) {
        state.PauseTiming();
        kestrium::PhraseTally target({2, 3});
        target.merge(a);
        state.ResumeTiming();
        target.merge(b);
        benchmark::DoNotOptimize(target.distinctPhrases());
    }
}

// A tally merged into an empty one, as a worker's first file with range, or the explorer's
// whole tally from its groups' first: the phrases arrive in the order of the empty tally's own
// home slots.
void BM_MergeIntoEmpty(benchmark::State& state) {
    const auto& rows = sampleRows(static_cast<size_t>(state.range(0)));
    kestrium::PhraseTally a({2, 3});
    for (const std::string& row : rows) a.addLine(row);
    for (auto _ : state) {
        kestrium::PhraseTally target({2, 3});
        target.merge(a);
        benchmark::DoNotOptimize(target.distinctPhrases());
        state.PauseTiming();
        target = kestrium::PhraseTally();
        state.ResumeTiming();
    }
    state.counters["phrases"] = static_cast<double>(a.distinctPhrases());
}

void BM_ResultRows(benchmark::State& state) {
    const auto& rows = sampleRows(static_cast<size_t>(state.range(0)));
    kestrium::PhraseTally tally({2, 3});
    for (const std::string& row : rows) tally.addLine(row);
    size_t n = 0;
    for (auto _ : state) n = tally.resultRows().size();
    state.counters["result_rows"] = static_cast<double>(n);
}

// Keyness after a count against the rest: one row in ten is the group's, lengths 1 to 4, every
// phrase listed (minimum frequency 1), as `--keyness` lists them.
void BM_KeyPhrases(benchmark::State& state) {
    const auto& rows = sampleRows(static_cast<size_t>(state.range(0)));
    kestrium::PhraseTally group({1, 2, 3, 4}), rest({1, 2, 3, 4});
    for (size_t i = 0; i < rows.size(); ++i) (i % 10 == 0 ? group : rest).addLine(rows[i]);
    size_t n = 0;
    for (auto _ : state) n = kestrium::keyPhrases(group, rest, 1).size();
    state.counters["key_phrases"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_Lengths23)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Lengths23Untold)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Lengths2to6)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeTwoHalves)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeIntoEmpty)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ResultRows)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeyPhrases)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
