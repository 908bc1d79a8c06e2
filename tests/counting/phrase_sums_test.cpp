// The tally's per-phrase totals against a plain reference: every line adds its numbers once to
// each distinct phrase it holds, whatever the lengths, the punctuation rule, and however the
// lines are split among tallies that are merged.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "counting/phrase_sums.h"
#include "counting/phrase_tally.h"

namespace kestrium {
namespace {

constexpr size_t kColumns = 2;

struct Line {
    std::string text;
    Decimal values[kColumns];
};

// Lines of a few words from a small vocabulary, so that phrases repeat within a line and across
// lines; numbers in cents, some zero, some negative.
std::vector<Line> randomLines(unsigned variant, size_t count) {
    const char* words[] = {"good", "value", "Good", "money", "for", "the", "a", "value."};
    std::mt19937 rng(variant);
    std::vector<Line> lines(count);
    for (Line& line : lines) {
        const int n = 1 + static_cast<int>(rng() % 9);
        for (int i = 0; i < n; ++i) {
            if (i) line.text += ' ';
            line.text += words[rng() % std::size(words)];
        }
        for (Decimal& value : line.values) {
            const int cents = static_cast<int>(rng() % 4) == 0 ? 0 : static_cast<int>(rng() % 20001) - 5000;
            value = Decimal::fromParts(cents, 2);
        }
    }
    return lines;
}

// The reference: words split at spaces and lowered (the vocabulary is ASCII), punctuation at a
// word's end closing its run when it is set apart.
std::map<std::string, std::vector<Decimal>> referenceSums(const std::vector<Line>& lines,
                                                          const std::vector<int>& lengths,
                                                          Punctuation punctuation) {
    std::map<std::string, std::vector<Decimal>> sums;
    for (const Line& line : lines) {
        std::vector<std::vector<std::string>> runs(1);
        size_t start = 0;
        while (start < line.text.size()) {
            size_t end = line.text.find(' ', start);
            if (end == std::string::npos) end = line.text.size();
            std::string word = line.text.substr(start, end - start);
            for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            bool closes = false;
            if (punctuation == Punctuation::Split && word.back() == '.') {
                word.pop_back();
                closes = true;
            }
            runs.back().push_back(word);
            if (closes) runs.emplace_back();
            start = end + 1;
        }
        std::set<std::string> distinct;
        for (const int n : lengths) {
            for (const auto& run : runs) {
                for (size_t i = 0; i + static_cast<size_t>(n) <= run.size(); ++i) {
                    std::string phrase;
                    for (int j = 0; j < n; ++j) phrase += (j ? " " : "") + run[i + static_cast<size_t>(j)];
                    distinct.insert(phrase);
                }
            }
        }
        for (const std::string& phrase : distinct) {
            auto& totals = sums[phrase];
            totals.resize(kColumns);
            for (size_t c = 0; c < kColumns; ++c) EXPECT_TRUE(totals[c].add(line.values[c]));
        }
    }
    return sums;
}

void addLines(PhraseTally& tally, const std::vector<Line>& lines, size_t from, size_t to) {
    std::vector<std::string_view> views;
    std::vector<Decimal> values;
    for (size_t i = from; i < to; ++i) {
        views.push_back(lines[i].text);
        values.insert(values.end(), lines[i].values, lines[i].values + kColumns);
    }
    tally.addLines(views.data(), views.size(), values.data());
}

TEST(PhraseSums, MatchReferenceWholeAndMergedTwoWays) {
    const std::vector<Line> lines = randomLines(7, 3000);
    for (const Punctuation punctuation : {Punctuation::Keep, Punctuation::Split}) {
        for (const std::vector<int>& lengths : {std::vector<int>{1, 2, 3}, std::vector<int>{2, 5}}) {
            const auto expected = referenceSums(lines, lengths, punctuation);
            // One tally; the lines in two halves merged; in three uneven parts merged the other
            // way round.
            std::vector<std::vector<size_t>> splits = {{0, lines.size()},
                                                       {0, lines.size() / 2, lines.size()},
                                                       {0, 17, 1900, lines.size()}};
            for (size_t s = 0; s < splits.size(); ++s) {
                const auto& cut = splits[s];
                std::vector<PhraseTally> parts;
                for (size_t p = 0; p + 1 < cut.size(); ++p) {
                    parts.emplace_back(lengths, true, punctuation, kColumns);
                    addLines(parts.back(), lines, cut[p], cut[p + 1]);
                }
                PhraseTally total = std::move(parts.back());
                for (size_t p = parts.size() - 1; p-- > 0;) total.merge(parts[p]);
                const std::vector<ResultRow> rows = total.resultRows(1, ResultOrder::Descending);
                ASSERT_EQ(rows.size(), expected.size());
                for (const ResultRow& row : rows) {
                    const auto it = expected.find(row.phrase);
                    ASSERT_NE(it, expected.end()) << row.phrase;
                    ASSERT_EQ(row.sums.size(), kColumns);
                    for (size_t c = 0; c < kColumns; ++c) {
                        EXPECT_EQ(row.sums[c].toString(), it->second[c].toString())
                            << row.phrase << " split " << s;
                    }
                }
                // Looked up one phrase at a time by its text, as the explorer's comparison does.
                for (const auto& [phrase, totals] : expected) {
                    const Decimal* found = total.sums(phrase);
                    ASSERT_NE(found, nullptr);
                    for (size_t c = 0; c < kColumns; ++c) {
                        EXPECT_EQ(found[c].toString(), totals[c].toString()) << phrase;
                    }
                }
                const Decimal* unseen = total.sums("never seen");
                ASSERT_NE(unseen, nullptr);
                EXPECT_EQ(unseen[0].toString(), "0");
            }
        }
    }
    EXPECT_EQ(PhraseTally({1}).sums("good"), nullptr);
}

// A total that outgrows what a decimal holds stops the count instead of wrapping.
TEST(PhraseSums, OverflowIsRefusedNotWrapped) {
    PhraseTally tally({1}, true, Punctuation::Keep, 1);
    const Decimal huge = *Decimal::fromPlainText("99999999999999999999999999999999999999");
    const std::string_view line = "word";
    tally.addLines(&line, 1, &huge);
    EXPECT_THROW(tally.addLines(&line, 1, &huge), SumOverflow);
}

}  // namespace
}  // namespace kestrium
