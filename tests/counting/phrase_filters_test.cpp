// The filters over listed rows: nested phrases folded, and stop words at a phrase's edges.
#include "counting/phrase_filters.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "counting/phrase_tally.h"
#include "counting/unicode_text.h"

namespace kestrium {

// Found by GoogleTest through argument-dependent lookup, so a failed comparison of rows shows the
// quoted phrase, its word count and its frequency; fields beyond these are not printed.
void PrintTo(const ResultRow& row, std::ostream* out) {
    *out << '"' << row.phrase << "\" " << row.words << ' ' << row.frequency;
}

namespace {

using Rows = std::vector<ResultRow>;

// Counts single spaces plus one: "good value for money." gives 4, and an empty phrase gives 1.
int wordsOf(const std::string& phrase) {
    return static_cast<int>(std::count(phrase.begin(), phrase.end(), ' ')) + 1;
}

// Rows given as phrase and frequency, in the order given.
Rows rows(std::initializer_list<std::pair<std::string, uint64_t>> list) {
    Rows result;
    // Only phrase, word count and frequency are given for each row; the listed order is the row
    // order the filters see.
    for (const auto& [phrase, frequency] : list)
        result.push_back({phrase, wordsOf(phrase), frequency});
    return result;
}

// One fold check: the rows as listed, and the rows expected to remain after foldNested, in the
// same order.
struct FoldCase {
    const char* name;
    Rows listed;
    Rows kept;
};

// A phrase folds only when a listed longer phrase holds it as whole words and their frequencies
// are equal: "is bright" (3) goes inside "screen is bright" (3), while "screen is" (5) stays.
TEST(FoldNested, LeavesOutPhrasesALongerListedPhraseHoldsWithTheSameFrequency) {
    const FoldCase cases[] = {
        {"equal frequencies: every piece goes, the longest stays",
         rows({{"good value for money.", 54},
               {"good value for", 54},
               {"value for money.", 54},
               {"value for", 54},
               {"good value", 60}}),
         rows({{"good value for money.", 54}, {"good value", 60}})},
        {"a shorter phrase met more often than the longer one stays",
         rows({{"screen is bright", 3}, {"screen is", 5}, {"is bright", 3}}),
         rows({{"screen is bright", 3}, {"screen is", 5}})},
        {"lengths that are not adjacent: 2 inside 4, at its start, middle and end",
         rows({{"a b c d", 4}, {"a b", 4}, {"b c", 4}, {"c d", 4}, {"d e", 4}}),
         rows({{"a b c d", 4}, {"d e", 4}})},
        {"a phrase contained twice in one longer phrase",
         rows({{"very very very good", 2}, {"very very", 2}, {"very good", 2}}),
         rows({{"very very very good", 2}})},
        {"words that only share letters do not fold",
         rows({{"good value for money", 7}, {"od value", 7}, {"value fo", 7}, {"for mon", 7}}),
         rows({{"good value for money", 7}, {"od value", 7}, {"value fo", 7}, {"for mon", 7}})},
        {"order kept, a longer phrase listed after its pieces still folds them",
         rows({{"x y", 2}, {"p q", 9}, {"w x y", 2}, {"x y z", 3}}),
         rows({{"p q", 9}, {"w x y", 2}, {"x y z", 3}})},
        {"one length alone: nothing folds", rows({{"a b", 2}, {"b c", 2}}),
         rows({{"a b", 2}, {"b c", 2}})},
        {"no rows", {}, {}},
    };
    for (const FoldCase& c : cases) {
        // A copy, since the cases are const and foldNested rewrites its vector in place.
        Rows listed = c.listed;
        foldNested(listed);
        EXPECT_EQ(listed, c.kept) << c.name;
    }
}

// Only listed phrases fold: a longer phrase left out (by the minimum frequency or a filter) no
// longer hides its pieces.
TEST(FoldNested, OnlyListedRowsFoldOthers) {
    PhraseTally tally({2, 3});
    // Three identical lines give "for the", "the money" and "for the money" three times each, so
    // all three pass the minimum of 2.
    for (int i = 0; i < 3; ++i) tally.addLine("for the money");
    Rows all = tally.resultRows(2, ResultOrder::Descending);
    foldNested(all);
    // Both two-word pieces share the three-word phrase's frequency of 3, so only it is left.
    EXPECT_EQ(all, rows({{"for the money", 3}}));

    Rows filtered = tally.resultRows(2, ResultOrder::Descending);
    // "for the" and "for the money" start with "for", and "the money" with "the", so every row is
    // dropped.
    dropEdgeStopWords(filtered, EdgeStopWords::english());
    EXPECT_EQ(filtered, Rows{});

    Rows kept = rows({{"for the money", 3}, {"the money", 3}});
    // With its container gone, "the money" has nothing listed to fold into and is kept.
    kept.erase(kept.begin());  // as if a filter had left the longer phrase out
    foldNested(kept);
    EXPECT_EQ(kept, rows({{"the money", 3}}));
}

struct EdgeCase {
    const char* phrase;
    bool dropped;
};

TEST(EdgeStopWords, EnglishDropsPhrasesStartingOrEndingWithAFunctionWord) {
    const EdgeStopWords english = EdgeStopWords::english();
    // Stop words match whole words only ("theme park" stays), at either edge, so a single stop
    // word such as "and" is dropped.
    const EdgeCase cases[] = {
        {"the screen", true},
        {"screen is", true},
        {"value for money", false},
        {"for money", true},
        {"value for", true},
        {"good value for money.", false},
        {"is bright and", true},
        {"would buy again", true},
        {"buy again", false},
        {"not worth", false},
        {"never again", false},
        {"no problems", false},
        {"neither fast nor", false},
        {"worth it", true},
        {"it's great", true},
        {"great", false},
        {"and", true},
        {"the", true},
        {"theme park", false},
        {"great value", false},
    };
    for (const EdgeCase& c : cases) {
        EXPECT_EQ(english.atEdge(c.phrase), c.dropped) << c.phrase;
    }
    // The negations stay out of the list so that phrases like "not worth" and "never again"
    // survive the filter.
    for (const char* negation : {"not", "no", "nor", "never"}) {
        EXPECT_FALSE(english.contains(negation)) << negation;
    }
}

TEST(EdgeStopWords, TheBuiltInListIsLowerCasedSortedAndHoldsEachWordOnce) {
    const auto list = englishStopWordList();
    EXPECT_GT(list.size(), 100u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // On a sorted list, no two equal neighbours means no word appears twice.
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    for (const std::string_view word : list) {
        EXPECT_EQ(std::string(word), toLowerCase(word));
        EXPECT_EQ(word.find_first_of(" \t\r\n"), std::string_view::npos) << word;
    }
    // Equal sizes show that building the filter neither merges nor drops any word of the built-in
    // list.
    EXPECT_EQ(EdgeStopWords::english().size(), list.size());
}

TEST(EdgeStopWords, DropKeepsTheOrderOfTheOtherRows) {
    Rows listed = rows({{"the screen", 9},
                        {"screen is bright", 5},
                        {"very bright", 4},
                        {"bright and sharp", 3},
                        {"and sharp", 3},
                        {"sharp screen", 2}});
    // "bright and sharp" is kept because its stop word sits in the middle; only rows with a stop
    // word at an edge go.
    dropEdgeStopWords(listed, EdgeStopWords::english());
    EXPECT_EQ(listed, rows({{"screen is bright", 5},
                            {"very bright", 4},
                            {"bright and sharp", 3},
                            {"sharp screen", 2}}));
}

TEST(EdgeStopWords, AListReadFromTextIsLowerCasedOneWordALine) {
    // Input with a byte-order mark, CR LF, a blank line, padding spaces and an upper-case Ü in two
    // bytes: five words, with no empty one.
    const EdgeStopWords list = EdgeStopWords::fromText(
        "\xEF\xBB\xBF"
        "Der\r\n\n  DIE \nDAS\n\xC3\x9C"
        "BER\nund");
    EXPECT_EQ(list.size(), 5u);
    for (const char* word : {"der", "die", "das",
                             "\xC3\xBC"
                             "ber",
                             "und"}) {
        EXPECT_TRUE(list.contains(word)) << word;
    }
    // Lookups are not lowered, so only the lowered form is found.
    EXPECT_FALSE(list.contains("Der"));
    EXPECT_FALSE(list.contains(""));
    EXPECT_TRUE(list.atEdge("der hund"));
    EXPECT_TRUE(list.atEdge("katze und"));
    EXPECT_FALSE(list.atEdge("hund und katze"));
    // An empty text gives an empty list, which drops nothing.
    EXPECT_FALSE(EdgeStopWords::fromText("").atEdge("the end"));
}

TEST(EdgeStopWords, AFileIsReadAndOneThatCannotBeReadIsNamedInTheError) {
    // The process id keeps concurrent runs of this test out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kestrium-stopwords-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "words.txt";
    std::ofstream(file, std::ios::binary) << "The\nOF\n";
    const EdgeStopWords list = EdgeStopWords::fromFile(file);
    EXPECT_TRUE(list.contains("the") && list.contains("of"));

    // Both a missing file and a directory that cannot be read as a file must throw StopWordsError
    // naming the path in single quotes.
    for (const auto& bad : {dir / "missing.txt", dir}) {
        try {
            EdgeStopWords::fromFile(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const StopWordsError& e) {
            EXPECT_NE(std::string(e.what()).find("'" + bad.string() + "'"), std::string::npos)
                << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrium
