// Range: in how many rows and in how many files each phrase occurs.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "counting/phrase_tally.h"

namespace {

using kestrium::PhraseRange;
using kestrium::PhraseTally;
using kestrium::ResultOrder;
using kestrium::ResultRow;

// One tally per file, merged as a count of several files merges them.
PhraseTally tallyOfFiles(const std::vector<std::vector<std::string>>& files,
                         const std::vector<int>& lengths,
                         kestrium::Punctuation punctuation = kestrium::Punctuation::Keep) {
    PhraseTally total(lengths, true, punctuation);
    for (const auto& lines : files) {
        PhraseTally file(lengths, true, punctuation);
        for (const std::string& line : lines) file.addLine(line);
        total.merge(file);
    }
    return total;
}

struct Expected {
    const char* phrase;
    uint64_t frequency;
    uint64_t rows;
    uint64_t files;
};

struct RangeCase {
    const char* name;
    std::vector<std::vector<std::string>> files;
    std::vector<int> lengths;
    std::vector<Expected> expected;
    kestrium::Punctuation punctuation = kestrium::Punctuation::Keep;
};

TEST(PhraseRange, CountsRowsAndFilesPerPhrase) {
    const RangeCase cases[] = {
        {"twice in one row is one row",
         {{"good value and good value"}},
         {2},
         {{"good value", 2, 1, 1}}},
        {"a phrase across the cells of a row",
         {{"good\tvalue good value"}},
         {2},
         {{"good value", 2, 1, 1}}},
        {"in two rows of one file",
         {{"good value", "so good value"}},
         {2},
         {{"good value", 2, 2, 1}}},
        {"in two files",
         {{"good value"}, {"good value", "good value"}},
         {2},
         {{"good value", 3, 3, 2}}},
        {"overlapping runs",
         {{"a a a", "a a"}},
         {1, 2, 3},
         {{"a", 5, 2, 1}, {"a a", 3, 2, 1}, {"a a a", 1, 1, 1}}},
        {"long phrases repeated in a row",
         {{"one two three four one two three four", "x one two three four"},
          {"one two three four"}},
         {4, 5},
         {{"one two three four", 4, 3, 2}, {"two three four one", 1, 1, 1}}},
        {"case folded before rows are told apart",
         {{"Good Value GOOD value"}},
         {2},
         {{"good value", 2, 1, 1}}},
        {"a file without the phrase adds no file",
         {{"good value"}, {"other words"}, {"good value"}},
         {2},
         {{"good value", 2, 2, 2}, {"other words", 1, 1, 1}}},
        {"unseen", {{"good value"}}, {2}, {{"bad value", 0, 0, 0}}},
        // With punctuation set apart, only the windows within a run of words are counted, so only
        // they can repeat in a row: "a a" across the full stop is no occurrence at all.
        {"runs split by punctuation",
         {{"a a. a a", "good value. good value!"}},
         {2},
         {{"a a", 2, 1, 1}, {"good value", 2, 1, 1}, {"value good", 0, 0, 0}},
         kestrium::Punctuation::Split},
    };
    for (const RangeCase& c : cases) {
        const PhraseTally tally = tallyOfFiles(c.files, c.lengths, c.punctuation);
        for (const Expected& e : c.expected) {
            EXPECT_EQ(tally.frequency(e.phrase), e.frequency) << c.name << ": " << e.phrase;
            EXPECT_EQ(tally.range(e.phrase), (PhraseRange{e.rows, e.files}))
                << c.name << ": " << e.phrase;
        }
    }
}

TEST(PhraseRange, ResultsCarryRangeOnlyWhenCounted) {
    const std::vector<std::string> lines = {"the cat sat the cat", "the cat ran", "a dog"};
    PhraseTally with({2}, true);
    PhraseTally without({2});
    for (const std::string& line : lines) {
        with.addLine(line);
        without.addLine(line);
    }
    const std::vector<ResultRow> expected = {{"the cat", 2, 3, 2, 1}};
    EXPECT_EQ(with.resultRows(2, ResultOrder::Descending), expected);
    EXPECT_EQ(without.resultRows(2, ResultOrder::Descending),
              (std::vector<ResultRow>{{"the cat", 2, 3, 0, 0}}));

    std::vector<ResultRow> visited;
    with.visitResults(
        [&](std::string_view phrase, int words, uint64_t frequency, PhraseRange range) {
            visited.push_back({std::string(phrase), words, frequency, range.rows, range.files});
        },
        2, ResultOrder::Descending);
    EXPECT_EQ(visited, expected);
}

// Random rows over a small vocabulary (many repeats within rows) split over files, against rows
// and files counted the plain way; the tallies' files merged in different groupings, as the
// threads of a count group them.
TEST(PhraseRange, MatchesRowsAndFilesCountedDirectly) {
    std::mt19937 random(21);
    const char* vocabulary[] = {"a", "b", "c", "d", "e"};
    std::vector<std::vector<std::string>> files(7);
    for (auto& file : files) {
        const size_t rows = random() % 40;
        for (size_t r = 0; r < rows; ++r) {
            std::string line;
            const size_t words = random() % 12;
            for (size_t w = 0; w < words; ++w) {
                line += vocabulary[random() % 5];
                line += random() % 4 ? " " : "\t";
            }
            file.push_back(line);
        }
    }
    const std::vector<int> lengths = {1, 2, 3, 4};
    // The plain way: each row's set of phrases.
    std::map<std::string, PhraseRange> direct;
    for (const auto& file : files) {
        std::set<std::string> inFile;
        for (const std::string& line : file) {
            std::vector<std::string> words;
            std::istringstream in(line);
            for (std::string w; in >> w;) words.push_back(w);
            std::set<std::string> inRow;
            for (const int n : lengths) {
                for (size_t at = 0; at + static_cast<size_t>(n) <= words.size(); ++at) {
                    std::string phrase = words[at];
                    for (int j = 1; j < n; ++j) phrase += " " + words[at + static_cast<size_t>(j)];
                    inRow.insert(phrase);
                }
            }
            for (const std::string& p : inRow) ++direct[p].rows;
            inFile.insert(inRow.begin(), inRow.end());
        }
        for (const std::string& p : inFile) ++direct[p].files;
    }
    const PhraseTally oneByOne = tallyOfFiles(files, lengths);
    // Files merged in two groups first, as two workers would.
    PhraseTally left = tallyOfFiles({files.begin(), files.begin() + 3}, lengths);
    left.merge(tallyOfFiles({files.begin() + 3, files.end()}, lengths));
    // Each file's rows dealt in runs to two tallies, merged as rows of that one file (as one file
    // counted on two threads; every other file's on two threads), then the files merged: a
    // phrase in both halves of a file is still in one file, and its rows are those of both.
    PhraseTally halves(lengths, true);
    for (size_t f = 0; f < files.size(); ++f) {
        PhraseTally mine(lengths, true);
        PhraseTally theirs(lengths, true);
        for (size_t r = 0; r < files[f].size(); ++r) {
            (r / 3 % 2 ? theirs : mine).addLine(files[f][r]);
        }
        mine.merge(theirs, PhraseTally::MergedLines::SameFile, f % 2 ? 2 : 1);
        halves.merge(mine);
    }
    for (const PhraseTally* tally : {&oneByOne, static_cast<const PhraseTally*>(&left),
                                     static_cast<const PhraseTally*>(&halves)}) {
        const std::vector<ResultRow> rows = tally->resultRows(1);
        ASSERT_EQ(rows.size(), direct.size());
        for (const ResultRow& row : rows) {
            EXPECT_EQ((PhraseRange{row.rows, row.files}), direct[row.phrase]) << row.phrase;
        }
    }
}

}  // namespace
