// Words found ahead of the count, on another thread: the same counts as the tally's own reading.
#include "counting/line_scanner.h"
#include "counting/phrase_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using kestrium::Decimal;
using kestrium::LineScanner;
using kestrium::PhraseTally;
using kestrium::Punctuation;
using kestrium::ScannedLines;

// Lines whose words end everywhere a word's first eight bytes are read: short words last in the
// line (fewer than eight bytes left), words that lower into more bytes than they had (the lowered
// text moves as it grows), punctuation at either edge, CR LF and lone CRs, tabs, empty lines, and
// now and then a line longer than the tally reads at once.
std::vector<std::string> awkwardLines(size_t count) {
    std::mt19937 variant(20261214);
    // Beyond ASCII: İstanbul (its capital lowers into more bytes), ÉTÉ, an em dash (punctuation
    // alone), café both ways, ΣΟΣ, an emoji.
    const char* const words[] = {"a",
                                 "to",
                                 "the",
                                 "Cat",
                                 "SAT",
                                 "mat.",
                                 "(note)",
                                 "\"quoted\"",
                                 "eight888",
                                 "EIGHT888",
                                 "ninechars",
                                 "i",
                                 "\xC4\xB0stanbul",
                                 "\xC3\x89T\xC3\x89",
                                 "\xE2\x80\x94",
                                 "x\ry",
                                 "--",
                                 "caf\xC3\xA9",
                                 "Caf\xC3\x89",
                                 "z",
                                 "42",
                                 "\xCE\xA3\xCE\x9F\xCE\xA3",
                                 "supercalifragilistic",
                                 "Supercalifragilistic!",
                                 "\xF0\x9F\x98\x80"};
    const char* separators[] = {" ", " ", " ", "\t", "  ", "\r\n", " \r\n\t"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        std::string line = variant() % 9 == 0 ? " " : "";
        const size_t n = i % 997 == 500 ? 16000 : variant() % 12;
        for (size_t w = 0; w < n; ++w) {
            // Mostly a few words, so that phrases repeat.
            line += words[variant() % 4 ? variant() % 8 : variant() % std::size(words)];
            if (w + 1 < n || variant() % 3 == 0) line += separators[variant() % 7];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

struct Config {
    const char* name;
    Punctuation punctuation;
    bool range;
    size_t sums;
    std::vector<int> lengths;
};

TEST(LineScanner, CountsWhatTheTallyCountsReadingTheLinesItself) {
    // Each line in a buffer of its own size, so that a read past a line's end is one the address
    // sanitizer sees.
    const std::vector<std::string> lines = awkwardLines(6000);
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<std::string_view> views;
    for (const std::string& line : lines) {
        buffers.push_back(std::make_unique<char[]>(line.size()));
        std::copy(line.begin(), line.end(), buffers.back().get());
        views.emplace_back(buffers.back().get(), line.size());
    }
    std::vector<Decimal> values;
    for (size_t i = 0; i < 2 * lines.size(); ++i) {
        values.push_back(Decimal::fromInteger(static_cast<int64_t>(i % 13) - 3));
    }
    const Config configs[] = {
        {"words as they stand", Punctuation::Keep, false, 0, {2, 3}},
        {"punctuation set apart", Punctuation::Split, false, 0, {1, 2, 3}},
        {"every table, with range", Punctuation::Keep, true, 0, {1, 2, 3, 4, 7}},
        {"set apart, with range and two sums", Punctuation::Split, true, 2, {1, 2, 4}},
    };
    for (const Config& c : configs) {
        SCOPED_TRACE(c.name);
        PhraseTally own(c.lengths, c.range, c.punctuation, c.sums);
        PhraseTally scannedAhead(c.lengths, c.range, c.punctuation, c.sums);
        const std::optional<LineScanner> scanner = scannedAhead.lineScanner();
        ASSERT_TRUE(scanner);
        ScannedLines scanned;
        for (size_t at = 0; at < views.size(); at += 500) {
            const size_t n = std::min<size_t>(500, views.size() - at);
            const Decimal* v = c.sums ? values.data() + at * c.sums : nullptr;
            own.addLines(views.data() + at, n, v);
            scanner->scan(views.data() + at, n, scanned);
            scannedAhead.addScannedLines(views.data() + at, n, scanned, v);
        }
        EXPECT_EQ(scannedAhead.lines(), own.lines());
        EXPECT_EQ(scannedAhead.distinctWords(), own.distinctWords());
        EXPECT_EQ(scannedAhead.distinctPhrases(), own.distinctPhrases());
        EXPECT_EQ(scannedAhead.resultRows(1), own.resultRows(1));
    }
}

TEST(LineScanner, IsNoneWhereTheTallyCutsWordsItself) {
    EXPECT_FALSE(PhraseTally(std::vector<int>{}).lineScanner());
    EXPECT_FALSE(PhraseTally({2}, false, Punctuation::Keep, 0, kestrium::WordRule::Dictionary)
                     .lineScanner());
    EXPECT_TRUE(PhraseTally({2}).lineScanner());
}

}  // namespace
