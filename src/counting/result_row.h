// One row of the results: a phrase met at least twice, with its word count and frequency.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decimal.h"

namespace kestrium {

// In how many rows (lines of a sheet or text file) and in how many files a phrase occurs.
struct PhraseRange {
    uint64_t rows = 0;
    uint64_t files = 0;

    bool operator==(const PhraseRange&) const = default;
};

struct ResultRow {
    std::string phrase;  // lower-cased, words separated by single spaces
    int words = 0;
    uint64_t frequency = 0;
    // Both 0 unless the count was asked for them.
    uint64_t rows = 0;
    uint64_t files = 0;
    // The summed columns' totals over the rows holding the phrase, in the columns' order; empty
    // unless the count sums columns.
    std::vector<Decimal> sums = {};

    // The two numbers as the results show them.
    std::string wordsText() const { return std::to_string(words); }
    std::string frequencyText() const { return std::to_string(frequency); }

    bool operator==(const ResultRow&) const = default;
};

enum class ResultOrder {
    Ascending,   // the results list's order: lowest frequency first, ties by phrase
    Descending,  // highest frequency first, ties by phrase
};

}  // namespace kestrium
