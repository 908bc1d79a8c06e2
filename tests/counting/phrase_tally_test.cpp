// The phrase tally: which phrases a line yields, and how often.
#include "counting/phrase_tally.h"
#include "counting/short_phrase_table.h"
#include "counting/unicode_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

using kestrium::PhraseTally;
using kestrium::ResultRow;
using kestrium::ResultOrder;

PhraseTally tallyOf(const std::vector<std::string>& lines, std::vector<int> lengths) {
    PhraseTally tally(std::move(lengths));
    for (const std::string& line : lines) tally.addLine(line);
    return tally;
}

struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> lengths;
    std::vector<std::pair<const char*, uint64_t>> frequencies;
};

TEST(PhraseTally, CountsPhrasesAsRowsAreRead) {
    const Case cases[] = {
        {"a phrase runs across the cells of a row", {"The cat\tsat"}, {3}, {{"the cat sat", 1}}},
        {"an empty cell is skipped", {"big\t\tdog"}, {2}, {{"big dog", 1}}},
        {"hyphenated words are one word", {"Low-budget job"}, {2}, {{"low-budget job", 1}}},
        {"case is folded", {"The Cat", "the cat"}, {2}, {{"the cat", 2}}},
        {"punctuation belongs to the word",
         {"the cat.", "the cat"},
         {2},
         {{"the cat", 1}, {"the cat.", 1}}},
        {"overlapping runs count", {"a a a"}, {2}, {{"a a", 2}}},
        {"too few words add nothing", {"one two"}, {3}, {{"one two", 0}}},
        {"never across lines", {"end of", "row start"}, {2}, {{"of row", 0}, {"end of", 1}}},
        {"single words with length one", {"b a b"}, {1}, {{"b", 2}, {"a", 1}}},
        {"several lengths mix", {"x y z"}, {2, 3}, {{"x y", 1}, {"y z", 1}, {"x y z", 1}}},
        {"CR LF inside a line is a space", {"one\r\ntwo"}, {2}, {{"one two", 1}}},
        {"a lone LF stays in its word", {"one\ntwo three"}, {2}, {{"one\ntwo three", 1}}},
        {"accented capitals fold",
         {"\xC3\x89T\xC3\x89 CHAUD", "\xC3\xa9t\xC3\xa9 chaud"},
         {2},
         {{"\xC3\xa9t\xC3\xa9 chaud", 2}}},
        {"sigma folds per character, also at a word end",
         {"\xCE\xA3\xCE\x9F\xCE\xA3 x"},
         {2},
         {{"\xCF\x83\xCE\xBF\xCF\x83 x", 1}}},
        {"dotted capital I lowers on its own",
         {"\xC4\xB0stanbul trip"},
         {2},
         {{"istanbul trip", 1}}},
        {"characters beyond the BMP fold",
         {"\xF0\x90\x90\x80 z"},
         {2},
         {{"\xF0\x90\x90\xA8 z", 1}}},
        {"invalid UTF-8 is kept and does not crash",
         {"\xFF\xFE ab", "\xFF\xFE AB"},
         {2},
         {{"\xFF\xFE ab", 2}}},
        {"the empty line gives nothing", {"", "\t\t"}, {1}, {}},
    };
    for (const Case& c : cases) {
        const PhraseTally tally = tallyOf(c.lines, c.lengths);
        for (const auto& [phrase, expected] : c.frequencies) {
            EXPECT_EQ(tally.frequency(phrase), expected) << c.name << ": '" << phrase << "'";
        }
    }
}

TEST(PhraseTally, LineOfNWordsYieldsNMinusLPlusOnePhrases) {
    const PhraseTally tally = tallyOf({"w1 w2 w3 w4 w5 w6 w7"}, {2, 3, 7, 8});
    EXPECT_EQ(tally.phraseUpdates(), 6u + 5u + 1u + 0u);
    EXPECT_EQ(tally.distinctPhrases(), 12u);
}

TEST(PhraseTally, LengthsBelowOneCountNothing) {
    const PhraseTally tally = tallyOf({"a b c"}, {0, -2});
    EXPECT_EQ(tally.phraseUpdates(), 0u);
    EXPECT_TRUE(tally.resultRows().empty());
}

// A straightforward reference: the phrases of each line by splitting and joining strings. CR LF
// separates words like a space; a CR or an LF on its own is part of its word.
std::map<std::string, uint64_t> referenceCounts(const std::vector<std::string>& lines,
                                                const std::vector<int>& lengths) {
    std::map<std::string, uint64_t> counts;
    for (std::string line : lines) {
        for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, " ");
        std::vector<std::string> words;
        std::string word;
        for (const char c : line + " ") {
            if (c == ' ' || c == '\t') {
                if (!word.empty()) words.push_back(kestrium::toLowerCase(word));
                word.clear();
            } else {
                word.push_back(c);
            }
        }
        for (const int len : lengths) {
            for (size_t k = 0; k + len <= words.size(); ++k) {
                std::string phrase;
                for (int j = 0; j < len; ++j) phrase += (j ? " " : "") + words[k + j];
                ++counts[phrase];
            }
        }
    }
    return counts;
}

std::vector<std::string> randomLines(unsigned variant, size_t count) {
    std::mt19937 rng(variant);
    const std::vector<std::string> vocabulary = {"the",        "The", "cat", "CAT", "sat",
                                                 "on",         "mat", "a",   "dog", "big",
                                                 "low-budget", "job", "x"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        std::string line;
        const size_t words = rng() % 12;
        for (size_t w = 0; w < words; ++w) {
            line += vocabulary[rng() % vocabulary.size()];
            line += (rng() % 5 == 0) ? "\t\t" : " ";
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(PhraseTally, AgreesWithAPlainReferenceAndSurvivesGrowth) {
    const std::vector<int> lengths = {1, 2, 3, 5};
    const std::vector<std::string> lines = randomLines(7, 20000);
    const PhraseTally tally = tallyOf(lines, lengths);
    const auto reference = referenceCounts(lines, lengths);
    EXPECT_EQ(tally.distinctPhrases(), reference.size());
    for (const auto& [phrase, count] : reference)
        ASSERT_EQ(tally.frequency(phrase), count) << phrase;
}

// Words of every shape the scanner reads differently: short and long (past 8 and 16 bytes, with
// capitals late in the word), beyond ASCII, with a CR or an LF inside, at the very end of a line;
// thousands of them, so that every table grows; counted line by line and in batches.
std::vector<std::string> awkwardLines(unsigned variant, size_t count) {
    std::mt19937 rng(variant);
    const std::vector<std::string> shapes = {"a",
                                             "On",
                                             "seven77",
                                             "eightchr",
                                             "NINECHARS",
                                             "sixteen-letters!",
                                             "seventeen-letterZ",
                                             "Überraschung",
                                             "ΣΊΣΥΦΟΣ",
                                             "İstanbul",
                                             "x\ry",
                                             "line\nbreak",
                                             "tail\r",
                                             "\rhead",
                                             "日本語",
                                             "low-budget"};
    std::vector<std::string> vocabulary = shapes;
    for (int i = 0; i < 3000; ++i)
        vocabulary.push_back(shapes[i % shapes.size()] + std::to_string(i));
    const char* separators[] = {" ", " ", " ", "\t", "  ", "\r\n", " \r\n\t"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        std::string line = rng() % 7 == 0 ? " " : "";
        const size_t words = rng() % 14;
        for (size_t w = 0; w < words; ++w) {
            // Mostly the first few hundred words, so that phrases repeat.
            const size_t pick = rng() % 4 ? rng() % 300 : rng() % vocabulary.size();
            line += vocabulary[pick];
            if (w + 1 < words || rng() % 3 == 0) line += separators[rng() % 7];
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(PhraseTally, AgreesWithTheReferenceOnAwkwardWords) {
    const std::vector<int> lengths = {1, 2, 3, 4, 7};
    const std::vector<std::string> lines = awkwardLines(3, 30000);
    const auto reference = referenceCounts(lines, lengths);

    PhraseTally byLine = tallyOf(lines, lengths);
    PhraseTally batched(lengths);
    std::vector<std::string_view> views(lines.begin(), lines.end());
    for (size_t at = 0; at < views.size(); at += 777) {
        batched.addLines(views.data() + at, std::min<size_t>(777, views.size() - at));
    }
    for (const PhraseTally* tally : {&byLine, &batched}) {
        EXPECT_EQ(tally->distinctPhrases(), reference.size());
        for (const auto& [phrase, count] : reference)
            ASSERT_EQ(tally->frequency(phrase), count) << phrase;
    }
    EXPECT_EQ(byLine.resultRows(), batched.resultRows());

    // Enough phrases that the rows are listed by two threads: each phrase once, in order.
    ASSERT_GT(byLine.distinctPhrases(), 65536u);
    std::vector<ResultRow> expected;
    for (const auto& [phrase, count] : reference) {
        if (count >= 2) {
            expected.push_back(ResultRow{
                phrase, static_cast<int>(std::count(phrase.begin(), phrase.end(), ' ') + 1),
                count});
        }
    }
    std::stable_sort(expected.begin(), expected.end(), [](const ResultRow& a, const ResultRow& b) {
        if (a.frequency != b.frequency) return a.frequency < b.frequency;
        return kestrium::compareUtf16(a.phrase, b.phrase) < 0;
    });
    EXPECT_EQ(byLine.resultRows(), expected);

    // Most frequent first, and the phrases handed on one at a time rather than as rows: the
    // same phrases in the same order, on one thread or two.
    std::vector<ResultRow> descending = expected;
    std::stable_sort(descending.begin(), descending.end(),
                     [](const ResultRow& a, const ResultRow& b) { return a.frequency > b.frequency; });
    for (const unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(byLine.resultRows(2, ResultOrder::Descending, threads), descending);
        for (const auto order : {ResultOrder::Ascending, ResultOrder::Descending}) {
            std::vector<ResultRow> visited;
            byLine.visitResults(
                [&](std::string_view phrase, int words, uint64_t frequency) {
                    visited.push_back(ResultRow{std::string(phrase), words, frequency});
                },
                2, order, threads);
            EXPECT_EQ(visited, order == ResultOrder::Ascending ? expected : descending);
        }
    }
}

// Counts past 32 bits live beside the table; listing with a least count must still see them,
// and must pass over what falls short of it, on either side of that line.
TEST(ShortPhraseTable, ListsCountsPastThirtyTwoBitsByTheirWholeValue) {
    kestrium::ShortPhraseTable<2> table;
    const uint64_t big = (uint64_t{1} << 32) + 5;
    const std::vector<std::pair<std::array<uint32_t, 2>, uint64_t>> phrases = {
        {{1, 2}, 1}, {{3, 4}, 2}, {{5, 6}, 0xFFFFFFFEull}, {{7, 8}, big}};
    for (const auto& [ids, count] : phrases) table.add(ids.data(), table.hash(ids.data()), count);
    table.add(phrases[1].first.data(), table.hash(phrases[1].first.data()), 1);  // 3 now

    const std::vector<std::pair<uint64_t, std::vector<uint64_t>>> cases = {
        {0, {1, 3, 0xFFFFFFFEull, big}},
        {1, {1, 3, 0xFFFFFFFEull, big}},
        {2, {3, 0xFFFFFFFEull, big}},
        {0xFFFFFFFFull, {big}},
        {big, {big}},
        {big + 1, {}},
    };
    for (const auto& [least, expected] : cases) {
        std::vector<uint64_t> seen;
        table.forEach([&](const uint32_t*, uint64_t count) { seen.push_back(count); }, 0, 1, least);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected) << least;
    }
    EXPECT_EQ(table.find(phrases[3].first.data()), big);
}

// Three-word phrases sit in packed slots (three ids of 21 bits) until a word id needs more. The
// ids at the edges of a packed slot must come back as they went in, counts past 32 bits included,
// and widening must keep every phrase findable and countable.
TEST(ShortPhraseTable, PackedSlotsKeepEveryIdAndCountWhenWidened) {
    constexpr uint32_t top = kestrium::ShortPhraseSlot<3, true>::kIdLimit - 1;
    const uint64_t big = (uint64_t{1} << 32) + 7;
    const std::vector<std::pair<std::array<uint32_t, 3>, uint64_t>> phrases = {
        {{0, 0, 0}, 1}, {{top, 0, 0}, 2}, {{0, top, 0}, 3},
        {{0, 0, top}, 4}, {{top, top, top}, big}, {{1, top, 2}, 5}};
    kestrium::ShortPhraseTable<3, true> packed;
    for (const auto& [ids, count] : phrases) packed.add(ids.data(), packed.hash(ids.data()), count);
    for (uint32_t i = 0; i < 5000; ++i) {  // enough to grow the table a few times
        const std::array<uint32_t, 3> ids = {i + 10, top - i, i * 7};
        packed.add(ids.data(), packed.hash(ids.data()), 1);
    }

    const auto listed = [](const auto& table) {
        std::vector<std::pair<std::array<uint32_t, 3>, uint64_t>> all;
        table.forEach([&](const uint32_t* ids, uint64_t count) {
            all.push_back({{ids[0], ids[1], ids[2]}, count});
        });
        std::sort(all.begin(), all.end());
        return all;
    };
    kestrium::ShortPhraseTable<3> wide = packed.widened();
    EXPECT_EQ(listed(wide), listed(packed));
    EXPECT_EQ(wide.size(), packed.size());
    for (const auto& [ids, count] : phrases) {
        EXPECT_EQ(packed.find(ids.data()), count);
        EXPECT_EQ(wide.find(ids.data()), count);
    }
    // Ids past the packed limit count in the widened table, beside the phrases it was given.
    const std::array<uint32_t, 3> beyond = {top + 1, 5, 0xFFFFFFF0u};
    wide.add(beyond.data(), wide.hash(beyond.data()), 2);
    wide.add(phrases[4].first.data(), wide.hash(phrases[4].first.data()), 1);
    EXPECT_EQ(wide.find(beyond.data()), 2u);
    EXPECT_EQ(wide.find(phrases[4].first.data()), big + 1);
    EXPECT_EQ(wide.size(), packed.size() + 1);
}

// The first word past two million moves the three-word phrases to wide slots in the middle of a
// count, or of a merge; nothing counted before or after is lost.
TEST(PhraseTally, ThreeWordPhrasesSurviveTheTwoMillionthWord) {
    constexpr uint32_t words = kestrium::ShortPhraseSlot<3, true>::kIdLimit + 10;
    std::vector<std::string> fillers;
    fillers.reserve(words);
    for (uint32_t i = 0; i < words; ++i) fillers.push_back("w" + std::to_string(i));
    std::vector<std::string_view> views(fillers.begin(), fillers.end());
    const std::string late = fillers.back() + " red green";

    PhraseTally tally({2, 3});
    for (int i = 0; i < 2; ++i) tally.addLine("Red green blue");
    tally.addLines(views.data(), views.size());  // one word a line: no phrases
    tally.addLine("red green blue");
    for (int i = 0; i < 2; ++i) tally.addLine(late);
    EXPECT_EQ(tally.frequency("red green blue"), 3u);
    EXPECT_EQ(tally.frequency(late), 2u);
    EXPECT_EQ(tally.frequency("red green"), 5u);
    const std::vector<ResultRow> expected = {{fillers.back() + " red", 2, 2},
                                             {late, 3, 2},
                                             {"green blue", 2, 3},
                                             {"red green blue", 3, 3},
                                             {"red green", 2, 5}};
    EXPECT_EQ(tally.resultRows(), expected);

    PhraseTally merged({2, 3});
    for (int i = 0; i < 2; ++i) merged.addLine("red green blue");
    merged.merge(tally);
    EXPECT_EQ(merged.frequency("red green blue"), 5u);
    EXPECT_EQ(merged.frequency(late), 2u);
    EXPECT_EQ(merged.distinctPhrases(), tally.distinctPhrases());

    // Words alone can carry a tally past the packed slots: merged from a tally of one-word
    // lines, it must still tell its own three-word phrases from others.
    PhraseTally wordsOnly({3});
    wordsOnly.addLines(views.data(), views.size());
    PhraseTally small({3});
    for (int i = 0; i < 2; ++i) small.addLine("red green blue");
    small.merge(wordsOnly);
    small.addLine(late);
    EXPECT_EQ(small.frequency("red green blue"), 2u);
    EXPECT_EQ(small.frequency(late), 1u);
    const std::vector<ResultRow> smallRows = {{late, 3, 1}, {"red green blue", 3, 2}};
    EXPECT_EQ(small.resultRows(1), smallRows);
}

TEST(PhraseTally, MergedTalliesEqualOneTallyOfEverything) {
    const std::vector<int> lengths = {2, 3};
    const std::vector<std::string> lines = randomLines(11, 9000);
    const PhraseTally whole = tallyOf(lines, lengths);

    PhraseTally first(lengths), second(lengths), third(lengths);
    for (size_t i = 0; i < lines.size(); ++i) {
        (i < 1000 ? first : i < 5000 ? second : third).addLine(lines[i]);
    }
    first.merge(second);
    first.merge(third);
    EXPECT_EQ(first.resultRows(), whole.resultRows());
    EXPECT_EQ(first.phraseUpdates(), whole.phraseUpdates());
    EXPECT_EQ(first.distinctPhrases(), whole.distinctPhrases());
}

// Told the input's size, in bytes or in lines, the tally sizes its tables early from the phrases
// of the input's first parts. Whatever it is told (right, far too little, far too much, nothing,
// a second file after the first), it counts the same phrases.
TEST(PhraseTally, SizingTablesAheadChangesNoCount) {
    const std::vector<int> lengths = {1, 2, 3, 5};
    const std::vector<std::string> lines = awkwardLines(5, 20000);
    uint64_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size();
    const uint64_t rows = lines.size();
    const PhraseTally plain = tallyOf(lines, lengths);

    const struct {
        const char* name;
        bool inLines;
        std::vector<uint64_t> announced;  // before the first line, then before the half
    } cases[] = {
        {"the right size", false, {bytes}},
        {"a tenth of it", false, {bytes / 10}},
        {"a hundred times it", false, {bytes * 100}},
        {"nothing", false, {0}},
        {"two files, each announced", false, {bytes / 2, bytes - bytes / 2}},
        {"the right number of lines", true, {rows}},
        {"a tenth of the lines", true, {rows / 10}},
        {"a hundred times the lines", true, {rows * 100}},
        {"two sheets, each announced in lines", true, {rows / 2, rows - rows / 2}},
    };
    for (const auto& c : cases) {
        PhraseTally tally(lengths);
        std::vector<std::string_view> views(lines.begin(), lines.end());
        const size_t half = views.size() / 2;
        auto announce = [&](uint64_t size) {
            if (c.inLines) {
                tally.expectLines(size);
            } else {
                tally.expectBytes(size);
            }
        };
        announce(c.announced[0]);
        for (size_t at = 0; at < views.size(); at += 500) {
            if (at == half && c.announced.size() > 1) announce(c.announced[1]);
            tally.addLines(views.data() + at, std::min<size_t>(500, views.size() - at));
        }
        EXPECT_EQ(tally.resultRows(1), plain.resultRows(1)) << c.name;
        EXPECT_EQ(tally.distinctPhrases(), plain.distinctPhrases()) << c.name;
    }
}

// Room is reserved from the new phrases of the announced input alone, and in proportion to
// them: an input whose first part is all new phrases and the rest one row over and over, or a
// file of one repeated row after a long one, must not make the tally take more than twice the
// announced input's size beyond what it takes untold, whether it was announced in bytes or lines.
TEST(PhraseTally, SizingTablesAheadStaysInProportion) {
    auto distinctRows = [](int from, int count) {
        std::vector<std::string> rows;
        for (int i = from; i < from + count; ++i) {
            rows.push_back("w" + std::to_string(i) + " v" + std::to_string(i) + " u" + std::to_string(i));
        }
        return rows;
    };
    const std::vector<std::string> same(200000, "the same answer every time");
    const struct {
        const char* name;
        std::vector<std::string> before;  // counted before the announced input
        std::vector<std::string> input;   // announced, then counted
    } cases[] = {
        {"new phrases first, then one row again and again", {},
         [&] {
             auto rows = distinctRows(0, 600);
             rows.insert(rows.end(), same.begin(), same.end());
             return rows;
         }()},
        {"a short file after a long one", distinctRows(0, 200000), same},
    };
    for (const auto& c : cases) {
        uint64_t bytes = 0;
        for (const std::string& row : c.input) bytes += row.size();
        for (const bool inLines : {false, true}) {
            PhraseTally plain({2, 3}), told({2, 3});
            for (PhraseTally* tally : {&plain, &told}) {
                for (const std::string& row : c.before) tally->addLine(row);
                if (tally == &told && inLines) tally->expectLines(c.input.size());
                if (tally == &told && !inLines) tally->expectBytes(bytes);
                for (const std::string& row : c.input) tally->addLine(row);
            }
            EXPECT_EQ(told.resultRows(1), plain.resultRows(1)) << c.name;
            EXPECT_LE(told.memoryBytes(), plain.memoryBytes() + 2 * bytes)
                << c.name << (inLines ? ", in lines" : ", in bytes");
        }
    }
}

}  // namespace
