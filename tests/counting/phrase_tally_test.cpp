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

// Every phrase of a table with its count, in id order.
template <int N, typename Table>
std::vector<std::pair<std::array<uint32_t, N>, uint64_t>> listed(const Table& table) {
    std::vector<std::pair<std::array<uint32_t, N>, uint64_t>> all;
    table.forEach([&](const uint32_t* ids, uint64_t count) {
        std::array<uint32_t, N> key;
        std::copy(ids, ids + N, key.begin());
        all.push_back({key, count});
    });
    std::sort(all.begin(), all.end());
    return all;
}

template <int N>
std::array<uint32_t, N> idsOf(uint32_t a, uint32_t b, uint32_t c = 0) {
    std::array<uint32_t, N> ids;
    const uint32_t all[3] = {a, b, c};
    std::copy(all, all + N, ids.begin());
    return ids;
}

// A slot's count field holds 21 bits (two-word packed slots) or 31 bits (the others); what a
// count outgrows is carried to the table's side table. Counts on either side of both limits,
// added at once or one at a time, carried once or twice, must come back whole, be listed by
// their whole value for any least count, and keep counting after widening.
template <int N, bool Packed>
void checkCountsAcrossTheCarry() {
    kestrium::ShortPhraseTable<N, Packed> table;
    const auto add = [&](const std::array<uint32_t, N>& ids, uint64_t count) {
        table.add(ids.data(), table.hash(ids.data()), count);
    };
    const uint64_t big = (uint64_t{1} << 32) + 5;
    std::vector<std::pair<std::array<uint32_t, N>, uint64_t>> phrases = {
        {idsOf<N>(1, 2, 3), 1},           {idsOf<N>(3, 4, 5), 2},
        {idsOf<N>(5, 6, 7), 0x1FFFFF},    {idsOf<N>(7, 8, 9), 0x200000},
        {idsOf<N>(9, 8, 7), 0x7FFFFFFF},  {idsOf<N>(8, 7, 6), 0x80000000ull},
        {idsOf<N>(6, 5, 4), 0xFFFFFFFEull}, {idsOf<N>(4, 3, 2), big}};
    for (const auto& [ids, count] : phrases) add(ids, count);
    add(phrases[1].first, 1);  // 3 now
    phrases[1].second = 3;
    // Carried a second time, then filled again from a field that already holds a part.
    add(phrases[7].first, big);
    add(phrases[7].first, 5);
    add(phrases[7].first, 0x7FFFFFFF);
    const uint64_t twiceCount = 2 * big + 5 + 0x7FFFFFFF;
    phrases[7].second = twiceCount;
    // One occurrence at a time, twice past the 21-bit field and on.
    const auto single = idsOf<N>(11, 12, 13);
    const uint64_t singles = (uint64_t{2} << 21) + 3;
    for (uint64_t i = 0; i < singles; ++i) add(single, 1);
    phrases.push_back({single, singles});
    std::sort(phrases.begin(), phrases.end());

    EXPECT_EQ(listed<N>(table), phrases);
    for (const auto& [ids, count] : phrases) EXPECT_EQ(table.find(ids.data()), count);
    const std::vector<uint64_t> leasts = {0,          1,           2,           3,
                                          0x1FFFFF,   0x200000,    0x200001,    0x7FFFFFFF,
                                          0x80000000, 0x80000001,  0xFFFFFFFFu, big,
                                          big + 1,    2 * big,     2 * big + 1};
    for (const uint64_t least : leasts) {
        std::vector<uint64_t> seen, expected;
        table.forEach([&](const uint32_t*, uint64_t count) { seen.push_back(count); }, 0, 1, least);
        for (const auto& phrase : phrases) {
            if (phrase.second >= least) expected.push_back(phrase.second);
        }
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected) << least;
    }
    if constexpr (Packed) {
        auto wide = table.widened();
        EXPECT_EQ(listed<N>(wide), phrases);
        wide.add(single.data(), wide.hash(single.data()), 1);
        EXPECT_EQ(wide.find(single.data()), singles + 1);
        const auto twice = idsOf<N>(4, 3, 2);  // carried twice before widening
        wide.add(twice.data(), wide.hash(twice.data()), 0x7FFFFFFF);
        EXPECT_EQ(wide.find(twice.data()), twiceCount + 0x7FFFFFFF);
    }
}

TEST(ShortPhraseTable, CountsOutgrowingTheirSlotAreCarriedWhole) {
    {
        SCOPED_TRACE("two words, packed");
        checkCountsAcrossTheCarry<2, true>();
    }
    {
        SCOPED_TRACE("two words, wide");
        checkCountsAcrossTheCarry<2, false>();
    }
    {
        SCOPED_TRACE("three words, packed");
        checkCountsAcrossTheCarry<3, true>();
    }
    {
        SCOPED_TRACE("three words, wide");
        checkCountsAcrossTheCarry<3, false>();
    }
}

// A table sized ahead holds the phrases it was sized for without growing, whatever its size;
// full to that point, probes run past the table's end and on from its start, and every phrase
// must still be found once, and no other.
TEST(ShortPhraseTable, ATableSizedAheadHoldsWhatItWasSizedFor) {
    for (const uint64_t phrases : {700u, 5000u, 123457u}) {
        kestrium::ShortPhraseTable<2, true> table;
        table.reserve(phrases);
        const uint64_t bytes = table.memoryBytes();
        for (uint32_t i = 0; i < phrases; ++i) {
            const std::array<uint32_t, 2> ids = {i, i % 97};
            table.add(ids.data(), table.hash(ids.data()), i + 1);
        }
        EXPECT_EQ(table.memoryBytes(), bytes) << phrases;
        EXPECT_EQ(table.size(), phrases);
        uint64_t visited = 0;
        table.forEach([&](const uint32_t* ids, uint64_t count) {
            visited += ids[1] == ids[0] % 97 && count == ids[0] + 1;
        });
        EXPECT_EQ(visited, phrases);
        for (uint32_t i = 0; i < phrases; ++i) {
            const std::array<uint32_t, 2> ids = {i, i % 97};
            const std::array<uint32_t, 2> absent = {i, i % 97 + 1};
            ASSERT_EQ(table.find(ids.data()), i + 1u) << phrases;
            ASSERT_EQ(table.find(absent.data()), 0u) << phrases;
        }
        // It takes phrases past those it was sized for until it is 80% full, and grows only
        // with the next: an estimate a few percent short does not copy the whole table. (A
        // table asked for no more than its first size holds is left as it was made.)
        const uint64_t slots = bytes / sizeof(kestrium::ShortPhraseTable<2, true>::Slot);
        if (slots == 1024) continue;
        for (uint32_t i = static_cast<uint32_t>(phrases); i < slots / 5 * 4; ++i) {
            const std::array<uint32_t, 2> ids = {i, i % 97};
            table.add(ids.data(), table.hash(ids.data()), 1);
        }
        EXPECT_EQ(table.memoryBytes(), bytes) << phrases;
        const std::array<uint32_t, 2> last = {UINT32_C(1) << 20, 0};
        table.add(last.data(), table.hash(last.data()), 1);
        EXPECT_GT(table.memoryBytes(), bytes) << phrases;
    }
}

// Sheet after sheet, or file after file, the tally asks for a little more room than before; the
// table must not be copied for each request, small or large (a table of hundreds of megabytes
// is sized to what it is asked for; its pages are not touched here, so this costs little).
TEST(ShortPhraseTable, ReservationsALittleAboveTheLastRarelyCopyTheTable) {
    for (const uint64_t first : {uint64_t{100000}, uint64_t{20000000}}) {
        kestrium::ShortPhraseTable<3, true> table;
        uint64_t phrases = first;
        table.reserve(phrases);
        int copies = 0;
        for (uint32_t sheet = 0; sheet < 30; ++sheet) {
            const uint64_t before = table.memoryBytes();
            phrases += phrases / 50;
            table.reserve(phrases);
            copies += table.memoryBytes() != before;
            const std::array<uint32_t, 3> ids = {sheet, 1, 2};
            table.add(ids.data(), table.hash(ids.data()), 1);
        }
        // 1.02^30 is 1.8: two copies at most, each half as much room again.
        EXPECT_LE(copies, 2) << first;
        EXPECT_EQ(table.size(), 30u);
    }
}

// Two- and three-word phrases sit in packed slots (ids of 21 bits) until a word id needs more.
// The ids at the edges of a packed slot must come back as they went in, and widening must keep
// every phrase findable and countable, beside new ids past the packed limit.
template <int N>
void checkPackedSlotsWiden() {
    constexpr uint32_t top = kestrium::ShortPhraseSlot<N, true>::kIdLimit - 1;
    const std::vector<std::pair<std::array<uint32_t, N>, uint64_t>> phrases = {
        {idsOf<N>(0, 0, 0), 1},   {idsOf<N>(top, 0, 0), 2},     {idsOf<N>(0, top, 0), 3},
        {idsOf<N>(5, 0, top), 4}, {idsOf<N>(top, top, top), 6}, {idsOf<N>(1, top, 2), 5}};
    kestrium::ShortPhraseTable<N, true> packed;
    for (const auto& [ids, count] : phrases) packed.add(ids.data(), packed.hash(ids.data()), count);
    for (uint32_t i = 0; i < 5000; ++i) {  // enough to grow the table a few times
        const auto ids = idsOf<N>(i + 10, top - i, i * 7);
        packed.add(ids.data(), packed.hash(ids.data()), 1);
    }

    kestrium::ShortPhraseTable<N, false> wide = packed.widened();
    EXPECT_EQ(listed<N>(wide), listed<N>(packed));
    EXPECT_EQ(wide.size(), packed.size());
    for (const auto& [ids, count] : phrases) {
        EXPECT_EQ(packed.find(ids.data()), count);
        EXPECT_EQ(wide.find(ids.data()), count);
    }
    const auto beyond = idsOf<N>(top + 1, 0xFFFFFFF0u, 5);
    EXPECT_EQ(packed.find(beyond.data()), 0u);
    wide.add(beyond.data(), wide.hash(beyond.data()), 2);
    wide.add(phrases[4].first.data(), wide.hash(phrases[4].first.data()), 1);
    EXPECT_EQ(wide.find(beyond.data()), 2u);
    EXPECT_EQ(wide.find(phrases[4].first.data()), 7u);
    EXPECT_EQ(wide.size(), packed.size() + 1);
}

TEST(ShortPhraseTable, PackedSlotsKeepEveryIdAndCountWhenWidened) {
    {
        SCOPED_TRACE("two words");
        checkPackedSlotsWiden<2>();
    }
    {
        SCOPED_TRACE("three words");
        checkPackedSlotsWiden<3>();
    }
}

// The first word past two million moves the two- and three-word phrases to wide slots in the
// middle of a count, or of a merge; nothing counted before or after is lost.
TEST(PhraseTally, ShortPhrasesSurviveTheTwoMillionthWord) {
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
    PhraseTally wordsOnly({2, 3});
    wordsOnly.addLines(views.data(), views.size());
    PhraseTally small({2, 3});
    for (int i = 0; i < 2; ++i) small.addLine("red green blue");
    small.merge(wordsOnly);
    small.addLine(late);
    EXPECT_EQ(small.frequency("red green blue"), 2u);
    EXPECT_EQ(small.frequency("red green"), 3u);
    EXPECT_EQ(small.frequency(late), 1u);
    const std::vector<ResultRow> smallRows = {{fillers.back() + " red", 2, 1},
                                              {late, 3, 1},
                                              {"green blue", 2, 2},
                                              {"red green blue", 3, 2},
                                              {"red green", 2, 3}};
    EXPECT_EQ(small.resultRows(1), smallRows);
}

// Merged on one thread, and on two (each filling tables of its own), with and without phrases
// of one word and of more than three.
TEST(PhraseTally, MergedTalliesEqualOneTallyOfEverything) {
    const std::vector<std::string> lines = randomLines(11, 9000);
    for (const std::vector<int>& lengths : {std::vector<int>{2, 3}, std::vector<int>{1, 2, 3, 5}}) {
        const PhraseTally whole = tallyOf(lines, lengths);
        for (const unsigned threads : {1u, 2u}) {
            PhraseTally first(lengths), second(lengths), third(lengths);
            for (size_t i = 0; i < lines.size(); ++i) {
                (i < 1000 ? first : i < 5000 ? second : third).addLine(lines[i]);
            }
            first.merge(second, PhraseTally::MergedLines::OtherFiles, threads);
            first.merge(third, PhraseTally::MergedLines::OtherFiles, threads);
            const std::string context = std::to_string(lengths.size()) + " lengths, " +
                                        std::to_string(threads) + " threads";
            EXPECT_EQ(first.resultRows(), whole.resultRows()) << context;
            EXPECT_EQ(first.phraseUpdates(), whole.phraseUpdates()) << context;
            EXPECT_EQ(first.distinctPhrases(), whole.distinctPhrases()) << context;
        }
    }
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
