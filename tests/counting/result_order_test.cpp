// The order and texts of the result rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "counting/phrase_tally.h"
#include "counting/result_order.h"
#include "counting/result_row.h"
#include "counting/unicode_text.h"

namespace {

using kestrium::PhraseTally;
using kestrium::ResultOrder;
using kestrium::ResultRow;

std::vector<ResultRow> rowsOf(const std::vector<std::string>& lines, std::vector<int> lengths) {
    PhraseTally tally(std::move(lengths));
    for (const std::string& line : lines) tally.addLine(line);
    return tally.resultRows();
}

std::vector<std::string> repeat(const std::string& line, int times) { return std::vector<std::string>(times, line); }

TEST(ResultOrder, AscendingFrequencyThenPhrase) {
    std::vector<std::string> lines;
    for (const auto& [line, times] : std::vector<std::pair<std::string, int>>{
             {"big dog", 3}, {"a cat", 3}, {"ten times", 10}, {"nine times", 9}, {"two times", 2}, {"only once", 1}}) {
        const auto more = repeat(line, times);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    const std::vector<ResultRow> expected = {
        {"two times", 2, 2}, {"a cat", 2, 3}, {"big dog", 2, 3}, {"nine times", 2, 9}, {"ten times", 2, 10}};
    EXPECT_EQ(rowsOf(lines, {2}), expected);
}

TEST(ResultOrder, LengthsAreMixedAndOrderedByFrequencyAlone) {
    std::vector<std::string> lines = repeat("one two three", 5);
    const auto more = repeat("four five", 4);
    lines.insert(lines.end(), more.begin(), more.end());
    const auto rows = rowsOf(lines, {2, 3});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (ResultRow{"four five", 2, 4}));
    EXPECT_EQ(rows[1], (ResultRow{"one two", 2, 5}));
    EXPECT_EQ(rows[2], (ResultRow{"one two three", 3, 5}));
    EXPECT_EQ(rows[3], (ResultRow{"two three", 2, 5}));
}

TEST(ResultOrder, NothingMetTwiceGivesNoRows) {
    EXPECT_TRUE(rowsOf({"all different words", "here and there"}, {2}).empty());
}

TEST(ResultOrder, RowNumbersAsDecimalTexts) {
    const ResultRow row{"big dog", 2, 12};
    EXPECT_EQ(row.wordsText(), "2");
    EXPECT_EQ(row.frequencyText(), "12");
}

TEST(ResultOrder, TiesFollowUtf16CodeUnitOrder) {
    // Code point order would put U+FF21 before U+1F600; UTF-16 puts the surrogate pair first.
    const std::string fullwidth = "\xEF\xBC\xA1";
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::vector<ResultRow> rows = {{fullwidth, 1, 2}, {emoji, 1, 2}, {"z", 1, 2}, {"Z", 1, 2}, {"za", 1, 2}};
    kestrium::sortResultRows(rows, ResultOrder::Ascending);
    std::vector<std::string> phrases;
    for (const auto& r : rows) phrases.push_back(r.phrase);
    EXPECT_EQ(phrases, (std::vector<std::string>{"Z", "z", "za", emoji, fullwidth}));
}

TEST(ResultOrder, DescendingKeepsPhraseOrderWithinAFrequency) {
    std::vector<ResultRow> rows = {{"b", 1, 2}, {"a", 1, 2}, {"c", 1, 7}};
    kestrium::sortResultRows(rows, ResultOrder::Descending);
    EXPECT_EQ(rows, (std::vector<ResultRow>{{"c", 1, 7}, {"a", 1, 2}, {"b", 1, 2}}));
}

// Sorting compares most phrases by their first bytes alone; random phrases that share long
// prefixes and mix characters whose UTF-8 and UTF-16 orders differ must still come out exactly as
// a plain comparison of whole texts orders them.
TEST(ResultOrder, SortAgreesWithWholeTextComparison) {
    std::mt19937 rng(5);
    const std::vector<std::string> pieces = {"a", "b", "the best", "the best of", "\xC3\xA9", "\xEE\x80\x80",
                                             "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", " ", std::string(1, '\0'), "zz"};
    std::vector<ResultRow> rows;
    // Past 65,536 rows the sort runs on two threads and merges.
    for (int i = 0; i < 90000; ++i) {
        std::string phrase;
        const int parts = 1 + static_cast<int>(rng() % 6);
        for (int p = 0; p < parts; ++p) phrase += pieces[rng() % pieces.size()];
        // Mostly a few small frequencies, so that ties on the phrase's first bytes are many;
        // some that differ only in a higher byte of the frequency.
        constexpr uint64_t frequencies[] = {
            2, 3, 4, 2, 3, 4, 255, 256, 257, 65537, (uint64_t{1} << 40) + 3};
        rows.push_back(ResultRow{phrase, 2, frequencies[rng() % std::size(frequencies)]});
    }
    for (const ResultOrder order : {ResultOrder::Ascending, ResultOrder::Descending}) {
        std::vector<ResultRow> expected = rows;
        std::stable_sort(expected.begin(), expected.end(), [&](const ResultRow& a, const ResultRow& b) {
            if (a.frequency != b.frequency) {
                return order == ResultOrder::Ascending ? a.frequency < b.frequency : a.frequency > b.frequency;
            }
            return kestrium::compareUtf16(a.phrase, b.phrase) < 0;
        });
        std::vector<ResultRow> sorted = rows;
        kestrium::sortResultRows(sorted, order);
        EXPECT_EQ(sorted, expected);
    }
}

// The list is ordered as a comparison of (frequency, text) orders it, on one thread and two,
// either way: sixty phrases met 4,096 to 4,155 times (listed in one run, the frequencies past
// those listed a run each: the sort must not take it for a run of one frequency), their texts in
// the opposite order to their frequencies; and tens of thousands met a few times, whose texts
// share their first sixteen bytes and more, with words of two and three bytes in UTF-8 and one
// outside the Basic Multilingual Plane.
TEST(ResultOrder, ListOrderedAsAComparisonOrdersIt) {
    std::map<std::string, uint64_t> counts;
    for (int k = 0; k < 60; ++k) counts["h" + std::to_string(10 + k) + " often"] = 4155 - k;
    const std::string words[] = {"caf\xC3\xA9", "cafe", "\xEF\xBD\x81", "\xF0\x9F\x98\x80", "z"};
    std::mt19937 variant(5);
    for (int i = 0; i < 90000; ++i) {
        const std::string phrase = "shared-sixteen-bytes-" + words[variant() % 5] + std::to_string(i % 997) +
                                   " " + words[variant() % 5] + std::to_string(i);
        counts[phrase] = 1 + variant() % 4;
    }
    std::vector<std::string> lines;
    for (const auto& [phrase, times] : counts) lines.insert(lines.end(), times, phrase);
    std::shuffle(lines.begin(), lines.end(), variant);
    PhraseTally tally({2});
    for (const std::string& line : lines) tally.addLine(line);
    for (const ResultOrder order : {ResultOrder::Ascending, ResultOrder::Descending}) {
        std::vector<ResultRow> expected;
        for (const auto& [phrase, times] : counts) {
            if (times >= 2) expected.push_back({phrase, 2, times});
        }
        std::sort(expected.begin(), expected.end(), [&](const ResultRow& a, const ResultRow& b) {
            if (a.frequency != b.frequency) {
                return order == ResultOrder::Ascending ? a.frequency < b.frequency : a.frequency > b.frequency;
            }
            return kestrium::compareUtf16(a.phrase, b.phrase) < 0;
        });
        ASSERT_GT(tally.distinctPhrases(), kestrium::kParallelRows);
        for (const unsigned threads : {1u, 2u}) {
            EXPECT_TRUE(tally.resultRows(2, order, threads) == expected) << threads;
        }
    }
}

// Past 65,536 phrases the list is merged on two threads, its second half kept aside while the
// first is handed on: what a visitor is handed, in order, with each phrase's range and totals,
// is the list one thread makes; so are the two halves handed on at once. A phrase larger than the
// blocks the second half's texts are kept in (a 5 MiB word, met in two rows) falls in that half.
TEST(ResultOrder, VisitingTheListOnTwoThreadsHandsOnTheRowsInOrder) {
    const std::string giant = "z" + std::string(5 << 20, 'q');
    std::vector<std::string> lines;
    std::vector<kestrium::Decimal> values;
    std::mt19937 rng(11);
    for (int i = 0; i < 90000; ++i) {
        std::string line =
            "w" + std::to_string(rng() % 40000) + " w" + std::to_string(rng() % 40000);
        if (i % 45000 == 7) line += " " + giant;
        lines.push_back(line);
        values.push_back(kestrium::Decimal::fromParts(static_cast<int64_t>(rng() % 10000), 2));
    }
    PhraseTally tally({1, 2}, true, kestrium::Punctuation::Keep, 1);
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    tally.addLines(views.data(), views.size(), values.data());
    ASSERT_GT(tally.distinctPhrases(), kestrium::kParallelRows);
    for (const ResultOrder order : {ResultOrder::Ascending, ResultOrder::Descending}) {
        const std::vector<ResultRow> expected = tally.resultRows(2, order, 1);
        ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [&](const ResultRow& row) { return row.phrase == giant; }));
        // A visitor that keeps what it is handed as rows.
        auto keepIn = [](std::vector<ResultRow>& rows) {
            return [&rows](std::string_view phrase, int words, uint64_t frequency,
                           kestrium::PhraseRange range, const kestrium::Decimal* sums) {
                rows.push_back({std::string(phrase), words, frequency, range.rows, range.files});
                rows.back().sums.assign(sums, sums + 1);
            };
        };
        std::vector<ResultRow> visited;
        tally.visitResults(PhraseTally::SumVisitor(keepIn(visited)), 2, order, 2);
        EXPECT_EQ(visited, expected);

        // In halves: the first here and the rest on another thread, at once, which together
        // are the list.
        std::vector<ResultRow> first, second;
        bool secondElsewhere = true;
        const std::thread::id here = std::this_thread::get_id();
        tally.visitResultsInHalves(
            keepIn(first),
            [&, keep = keepIn(second)](auto... row) {
                if (std::this_thread::get_id() == here) secondElsewhere = false;
                keep(row...);
            },
            2, order, 2);
        EXPECT_EQ(first.size(), expected.size() / 2);
        EXPECT_TRUE(secondElsewhere);
        first.insert(first.end(), second.begin(), second.end());
        EXPECT_EQ(first, expected);
        // On one thread the first visitor is handed the whole list.
        std::vector<ResultRow> alone;
        tally.visitResultsInHalves(
            keepIn(alone),
            [&](std::string_view, int, uint64_t, kestrium::PhraseRange, const kestrium::Decimal*) {
                ADD_FAILURE() << "a list on one thread has no second half";
            },
            2, order, 1);
        EXPECT_EQ(alone, expected);
    }
}

TEST(Utf16Order, ComparesLikeCodeUnits) {
    using kestrium::compareUtf16;
    EXPECT_LT(compareUtf16("a", "b"), 0);
    EXPECT_LT(compareUtf16("ab", "abc"), 0);
    EXPECT_EQ(compareUtf16("abc", "abc"), 0);
    EXPECT_LT(compareUtf16("\xED\x9F\xBF", "\xF0\x90\x80\x80"), 0);   // U+D7FF < U+10000
    EXPECT_GT(compareUtf16("\xEE\x80\x80", "\xF0\x90\x80\x80"), 0);   // U+E000 > U+10000
}

}  // namespace
