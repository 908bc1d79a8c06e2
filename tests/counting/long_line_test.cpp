// The tally on very long lines (a book in one cell): what it holds beyond the line stays near a
// part's size however long the line, phrases across the parts it is read in are counted once,
// and a long phrase costs a small record whatever its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "counting/phrase_tally.h"
#include "counting/unicode_text.h"

// Every allocation of this test program through operator new is counted, with the most held at
// once since the last reset: a line's scratch space is what the tally allocates while reading
// it. (The large tables come straight from the kernel and are not counted here; their size is
// memoryBytes().)
namespace {

std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};
constexpr size_t kHeader = 16;  // keeps the block's size, and new's alignment

void* countedAlloc(size_t size) {
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const int64_t held = g_held.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = g_peak.load();
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void countedFree(void* p) noexcept {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    g_held.fetch_sub(static_cast<int64_t>(*static_cast<size_t*>(block)));
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    return countedAlloc(size);
}
void* operator new[](size_t size) {
    return countedAlloc(size);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
    countedFree(p);
}
// The forms that return null rather than throw (std::stable_sort's buffer takes one) must come
// from here too: a sanitizer's runtime otherwise hands out a block this delete does not know.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}

namespace {

using kestrium::Decimal;
using kestrium::PhraseTally;
using kestrium::Punctuation;
using kestrium::ResultRow;

// The most held at once while `work` runs, beyond what was held when it started.
template <typename F>
int64_t peakDuring(F&& work) {
    const int64_t before = g_held.load();
    g_peak.store(before);
    work();
    return g_peak.load() - before;
}

// A line of `words` words, "good value for money" over and over: few phrases, many windows.
std::string repeatedLine(size_t words) {
    const char* const cycle[] = {"good", "value", "for", "money"};
    std::string line;
    for (size_t i = 0; i < words; ++i) {
        line += cycle[i % 4];
        line += ' ';
    }
    return line;
}

// Read a part at a time, a line of millions of words takes a few megabytes beside itself, the
// same for many lengths, with range and with punctuation set apart (it took fifteen times the
// line before: its lowered text twice, 32 bytes a word, and 16 bytes a window of each length).
TEST(LongLine, HoldsAboutAPartBesideTheLineHoweverLong) {
    const std::string line = repeatedLine(2'400'000);
    struct Setting {
        const char* name;
        std::vector<int> lengths;
        bool range;
        Punctuation punctuation;
    };
    const Setting settings[] = {
        {"lengths 2 and 3", {2, 3}, false, Punctuation::Keep},
        {"lengths 1 to 6, range, punctuation split", {1, 2, 3, 4, 5, 6}, true, Punctuation::Split},
    };
    for (const Setting& s : settings) {
        PhraseTally tally(s.lengths, s.range, s.punctuation);
        const int64_t peak = peakDuring([&] { tally.addLine(line); });
        EXPECT_LT(peak, int64_t{24} << 20) << s.name << ", a line of " << line.size() << " bytes";
        EXPECT_EQ(tally.frequency("good value"), 600'000u) << s.name;
        if (s.range) {
            EXPECT_EQ(tally.range("value for money good").rows, 1u) << s.name;
        }
    }
}

// Runs of words from a small vocabulary, in any case, some closed by punctuation.
std::vector<std::vector<std::string>> randomRuns(unsigned variant, size_t words) {
    std::mt19937 rng(variant);
    const char* const vocabulary[] = {"good", "Value", "for", "MONEY", "so", "très", "x"};
    std::vector<std::vector<std::string>> runs(1);
    for (size_t i = 0; i < words; ++i) {
        runs.back().push_back(vocabulary[rng() % 7]);
        if (rng() % 50 == 0) runs.emplace_back();
    }
    return runs;
}

// The plain phrases of each run, by joining strings: a reference for the tally.
std::map<std::string, uint64_t> referenceCounts(const std::vector<std::vector<std::string>>& runs,
                                                const std::vector<int>& lengths) {
    std::map<std::string, uint64_t> counts;
    for (const auto& run : runs) {
        for (const int n : lengths) {
            for (size_t k = 0; k + n <= run.size(); ++k) {
                std::string phrase;
                for (int j = 0; j < n; ++j) {
                    phrase += (j ? " " : "") + kestrium::toLowerCase(run[k + j]);
                }
                ++counts[phrase];
            }
        }
    }
    return counts;
}

// A line of 150,000 words is counted in parts; every window, those across a part's border
// included, counts once, for lengths from 1 to 9: as the same words in short lines when
// punctuation ends runs, and as the reference otherwise. As one row, each phrase is in one row
// and adds the row's number once.
TEST(LongLine, CountsEveryWindowOnceAcrossItsParts) {
    const std::vector<int> lengths = {1, 2, 3, 4, 6, 9};
    const auto runs = randomRuns(5, 150'000);
    std::string longLine;   // the runs one after another, each closed by a comma when split
    std::string plainLine;  // the same words without commas
    std::vector<std::string> shortLines;
    for (const auto& run : runs) {
        std::string text;
        for (const std::string& word : run) text += word + " ";
        if (!run.empty()) text.back() = ',';
        longLine += text + " ";
        shortLines.push_back(text);
        for (const std::string& word : run) plainLine += word + "\t";
    }
    const Decimal three = Decimal::fromInteger(3);
    for (const Punctuation punctuation : {Punctuation::Keep, Punctuation::Split}) {
        const bool split = punctuation == Punctuation::Split;
        SCOPED_TRACE(split ? "punctuation split" : "punctuation kept");
        PhraseTally tally(lengths, true, punctuation, 1);
        const std::string_view line = split ? longLine : plainLine;
        tally.addLines(&line, 1, &three);
        std::map<std::string, uint64_t> expected;
        if (split) {
            PhraseTally inShortLines(lengths, punctuation);
            for (const std::string& s : shortLines) inShortLines.addLine(s);
            for (const ResultRow& row : inShortLines.resultRows(1)) {
                expected[row.phrase] = row.frequency;
            }
            EXPECT_EQ(tally.phraseUpdates(), inShortLines.phraseUpdates());
        } else {
            std::vector<std::string> all;
            for (const auto& run : runs) all.insert(all.end(), run.begin(), run.end());
            expected = referenceCounts({all}, lengths);
        }
        const std::vector<ResultRow> rows = tally.resultRows(1);
        ASSERT_EQ(rows.size(), expected.size());
        for (const ResultRow& row : rows) {
            ASSERT_EQ(row.frequency, expected[row.phrase]) << row.phrase;
            ASSERT_EQ(row.rows, 1u) << row.phrase;
            ASSERT_EQ(row.sums, std::vector<Decimal>{three}) << row.phrase;
        }
        for (size_t k = 0; k < lengths.size(); ++k) {
            uint64_t occurrences = 0;
            for (const auto& [phrase, n] : expected) {
                if (std::count(phrase.begin(), phrase.end(), ' ') + 1 == lengths[k]) {
                    occurrences += n;
                }
            }
            EXPECT_EQ(tally.occurrences(lengths[k]), occurrences) << "length " << lengths[k];
        }
    }
}

// With words cut by the dictionary, the pieces that are no word ("。") end runs in a long line
// as in short ones, across the borders of its parts too.
TEST(LongLine, DictionaryRunEndsHoldAcrossItsParts) {
    const char* const sentences[] = {"我们的服务很好。", "价格太贵了。", "质量不错，值得购买。",
                                     "服务很好，价格不贵。", "下次还会再来。"};
    std::mt19937 rng(3);
    std::string longLine;
    std::vector<std::string> shortLines;
    for (int i = 0; i < 40'000; ++i) {
        const std::string sentence = sentences[rng() % 5];
        longLine += sentence + " ";
        shortLines.push_back(sentence);
    }
    const std::vector<int> lengths = {1, 2, 3, 5};
    PhraseTally tally(lengths, true, Punctuation::Keep, 0, kestrium::WordRule::Dictionary);
    tally.addLine(longLine);
    PhraseTally inShortLines(lengths, false, Punctuation::Keep, 0, kestrium::WordRule::Dictionary);
    for (const std::string& line : shortLines) inShortLines.addLine(line);
    const std::vector<ResultRow> rows = tally.resultRows(1);
    const std::vector<ResultRow> expected = inShortLines.resultRows(1);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].phrase, expected[i].phrase);
        ASSERT_EQ(rows[i].frequency, expected[i].frequency) << rows[i].phrase;
        ASSERT_EQ(rows[i].rows, 1u) << rows[i].phrase;
    }
}

// Every length from 2 to 120 over one cell of 3,000 distinct words: some 350,000 distinct long
// phrases, which took their length in ids each (over 200 bytes on average) and now take a small
// record and its slot. Merged and listed, they are the same phrases as one tally's.
TEST(LongLine, ALongPhraseCostsASmallRecordWhateverItsLength) {
    std::vector<int> lengths;
    for (int n = 2; n <= 120; ++n) lengths.push_back(n);
    std::string cell;
    for (int i = 0; i < 3000; ++i) cell += "w" + std::to_string(i) + " ";
    PhraseTally tally(lengths);
    tally.addLine(cell);
    const uint64_t phrases = tally.distinctPhrases();
    ASSERT_GT(phrases, 340'000u);
    // A record of 16 bytes, a slot of 8 at least 30% empty, and one 4 MiB block each of records
    // and of the cell's words not yet full, beside the short tables and the dictionary.
    EXPECT_LT(tally.memoryBytes(), 40 * phrases + (uint64_t{16} << 20));

    PhraseTally first(lengths), second(lengths), whole(lengths);
    const std::string other = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 x y z";
    first.addLine(cell);
    second.addLine(other);
    second.addLine(cell);
    whole.addLine(cell);
    whole.addLine(other);
    whole.addLine(cell);
    first.merge(second);
    EXPECT_EQ(first.resultRows(1), whole.resultRows(1));
    EXPECT_EQ(first.frequency("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11"), 3u);
}

}  // namespace
