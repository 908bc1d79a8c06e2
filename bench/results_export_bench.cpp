// The three exports of a results list of a million rows: the text file, the clipboard text and the
// workbook; and filling the list itself, which the window does once per counting run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "results/results_workbook.h"
#include "results/clipboard_text.h"
#include "results/results_list.h"
#include "results/spreadsheet_table.h"
#include "results/text_export.h"

namespace {

using kestrium::ResultRow;
using kestrium::results::ResultsList;

// Row count shared by every benchmark here: both the generated rows and the list built from them
// hold this many.
constexpr std::size_t kRows = 1000000;

// Phrases of two to five words like those a count finds, each row distinct, in ascending
// frequency as the list shows them.
std::vector<ResultRow> countedRows() {
    // Sixteen words, so each word picks one base-16 digit of the row's index.
    static const std::array<const char*, 16> words = {
        "the",     "customer", "service", "was", "very",    "good",    "and",   "delivery",
        "arrived", "on",       "time",    "but", "package", "damaged", "would", "recommend"};
    std::vector<ResultRow> rows;
    rows.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        // Lengths cycle 2, 3, 4, 5 with the index.
        const int length = 2 + static_cast<int>(i % 4);
        std::string phrase;
        std::size_t digits = i;
        // Each word is the next base-16 digit of i, lowest first: i = 17 has length 3 and gives
        // "customer customer the" before its number is added.
        for (int w = 0; w < length; ++w) {
            if (w) phrase.push_back(' ');
            phrase += words[digits % words.size()];
            digits /= words.size();
        }
        // The index at the end keeps each phrase distinct even when the digit words repeat.
        phrase += ' ' + std::to_string(i);
        // The number counts as one more word, hence length + 1; the frequency 2 + i / 1000 rises
        // by one every thousand rows, from 2 up to 1001, so the rows come in ascending order.
        rows.push_back(ResultRow{phrase, length + 1, 2 + i / 1000});
    }
    return rows;
}

const ResultsList& millionRows() {
    // Built once on first call and shared by the export benchmarks, so filling the list is never
    // inside their timing.
    static const ResultsList list = [] {
        ResultsList l;
        l.reserve(kRows);
        for (const ResultRow& row : countedRows()) l.append(row, true);
        return l;
    }();
    return list;
}

// A folder in /tmp for the files written, removed at exit.
const std::filesystem::path& scratch() {
    static const struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern = "/tmp/kestrium-bench-XXXXXX";
            // mkdtemp replaces the XXXXXX in the buffer itself with a unique name and creates that
            // folder.
            path = ::mkdtemp(pattern.data());
        }
        // The static runs its destructor at program exit, taking the written files with it.
        ~Folder() { std::filesystem::remove_all(path); }
    } folder;
    return folder.path;
}

void BM_FillResultsList(benchmark::State& state) {
    // The rows are generated before the loop; each iteration times only the reserve and append
    // into a fresh list.
    const std::vector<ResultRow> rows = countedRows();
    for (auto _ : state) {
        ResultsList list;
        list.reserve(rows.size());
        for (const ResultRow& row : rows) list.append(row);
        benchmark::DoNotOptimize(list.rowCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_FillResultsList)->Unit(benchmark::kMillisecond);

void BM_SaveTextExport(benchmark::State& state) {
    const ResultsList& list = millionRows();
    const auto file = scratch() / "phrases.txt";
    for (auto _ : state) kestrium::results::saveTextExport(list, file);
    // Every iteration rewrites the same file, so its size after the loop serves as the bytes
    // written per iteration.
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * std::filesystem::file_size(file)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.rowCount()));
}
BENCHMARK(BM_SaveTextExport)->Unit(benchmark::kMillisecond);

void BM_ClipboardText(benchmark::State& state) {
    const ResultsList& list = millionRows();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto text = kestrium::results::clipboardText(list);
        // The text's size is the same in each iteration; the last one's is kept for the byte rate.
        bytes = text->size();
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.rowCount()));
}
BENCHMARK(BM_ClipboardText)->Unit(benchmark::kMillisecond);

void BM_WriteResultsWorkbook(benchmark::State& state) {
    const ResultsList& list = millionRows();
    const auto file = scratch() / "results.xlsx";
    for (auto _ : state) {
        kestrium::results::writeResultsWorkbook(file, kestrium::results::SpreadsheetTable(list));
    }
    state.counters["xlsx_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.rowCount()));
}
// A fixed three iterations.
BENCHMARK(BM_WriteResultsWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
