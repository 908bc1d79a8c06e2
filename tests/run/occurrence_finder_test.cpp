#include "run/occurrence_finder.h"
#include "counting/phrase_tally.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrium::run {
namespace {

namespace fs = std::filesystem;

// The words of `text` where the phrase starts, as the texts of those words.
std::vector<std::string> startsIn(std::string_view phrase, std::string_view text,
                                  Punctuation punctuation = Punctuation::Keep) {
    const PhrasePattern pattern(phrase, MatchOptions{punctuation});
    std::vector<RowWord> words;
    std::vector<size_t> starts;
    pattern.match(text, words, starts);
    std::vector<std::string> found;
    for (const size_t s : starts) found.push_back(std::to_string(s));
    return found;
}

// Matched as the tally counts: whole words between separators (space, TAB, CR LF; a lone CR or
// LF is part of a word), lower-cased character by character, runs overlapping. The prefilter
// that passes over rows must let through every row whose words lower to the phrase, even where
// the row holds none of the phrase's bytes as written (İ and the Kelvin sign lower to i and k).
TEST(PhrasePattern, MatchesWholeWordsLowerCasedAndOverlapping) {
    struct Case {
        const char* phrase;
        const char* text;
        std::vector<std::string> starts;
    };
    for (const Case& c : std::vector<Case>{
             {"a a", "a a a", {"0", "1"}},
             {"good value", "Good VALUE\tgood\tvalue", {"0", "2"}},
             {"good value", "goodvalue good values good  value", {"3"}},
             {"good value", "good\r\nvalue good\rvalue good\nvalue", {"0"}},
             {"  GOOD   value ", "x good value", {"1"}},
             {"value", "valu value", {"1"}},
             {"kit", "\xE2\x84\xAAIT", {"0"}},                     // Kelvin sign K, then IT
             {"istanbul", "\xC4\xB0STANBUL", {"0"}},               // İSTANBUL
             {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89 x", {"0"}},  // ÉTÉ
             {"good value", "good", {}},
             {"good value", "", {}},
             {"", "good value", {}},
         }) {
        EXPECT_EQ(startsIn(c.phrase, c.text), c.starts) << c.phrase << " in " << c.text;
    }
}

// With punctuation set apart, words are their cores and a phrase lies within one run of words:
// punctuation at a word's end closes the run, at its start opens one, and a word that is only
// punctuation is in no run. Kept, the same rows match only as written.
TEST(PhrasePattern, WithPunctuationSplitMatchesCoresWithinRuns) {
    struct Case {
        const char* phrase;
        const char* text;
        std::vector<std::string> split;
        std::vector<std::string> keep;
    };
    for (const Case& c : std::vector<Case>{
             {"value for money", "Value for money. Great", {"0"}, {}},
             {"money great", "value for money. Great", {}, {}},
             {"money. great", "value for money. Great", {}, {"2"}},  // the phrase splits too
             {"good value", "(good value) good, value good - value", {"0"}, {}},
             {"(good value)", "(good value) x", {"0"}, {"0"}},
             {"value good", "(good value) (good value)", {}, {}},
             {"good", "\"good\" (good) good\xE2\x80\xA6 -good-", {"0", "1", "2", "3"}, {}},
             {"don't low-budget", "Don't low-budget!", {"0"}, {}},
             {"a a", "a a, a a", {"0", "2"}, {"2"}},
             {"x \xE2\x80\x94 y", "x \xE2\x80\x94 y", {}, {"0"}},  // an em dash alone
             {"...", "... x", {}, {"0"}},
             {"$5 +1", "$5 +1", {"0"}, {"0"}},  // symbols are not punctuation
         }) {
        EXPECT_EQ(startsIn(c.phrase, c.text, Punctuation::Split), c.split)
            << c.phrase << " in " << c.text;
        EXPECT_EQ(startsIn(c.phrase, c.text), c.keep) << c.phrase << " in " << c.text;
    }
}

// With the dictionary rule a phrase is cut as a row is, so it may be given as the count lists it
// ("价格 很 便宜") or as written ("价格很便宜"); pieces that are no word at its edges are left
// out, and one inside it (a comma) leaves nothing to find, as no phrase runs across it.
TEST(PhrasePattern, WithTheDictionaryRuleTakesThePhraseListedOrAsWritten) {
    const MatchOptions dictionary{Punctuation::Keep, WordRule::Dictionary};
    const PhrasePattern written("\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C",
                                dictionary);  // 价格很便宜
    ASSERT_GE(written.wordCount(), 2u);
    std::string listed;
    for (const std::string& word : written.words()) listed += (listed.empty() ? "" : " ") + word;
    EXPECT_EQ(PhrasePattern(listed, dictionary).words(), written.words());
    // 。 at the end and 「 at the start are no words; what is left is the same phrase.
    EXPECT_EQ(PhrasePattern("\xE3\x80\x8C\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF"
                            "\xE5\xAE\x9C\xE3\x80\x82",
                            dictionary)
                  .words(),
              written.words());
    // 便宜，质量: split by the comma.
    EXPECT_TRUE(
        PhrasePattern("\xE4\xBE\xBF\xE5\xAE\x9C\xEF\xBC\x8C\xE8\xB4\xA8\xE9\x87\x8F", dictionary)
            .empty());
    // 。 standing alone holds no such script: a word as the count reads it.
    EXPECT_EQ(PhrasePattern("\xE3\x80\x82", dictionary).wordCount(), 1u);
    // Between spaces the written phrase is one word, found only as a whole word.
    const PhrasePattern spaces("\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C");
    EXPECT_EQ(spaces.wordCount(), 1u);
    std::vector<RowWord> words;
    std::vector<size_t> starts;
    const std::string row =
        "\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C"
        "\xEF\xBC\x8C\xE5\xA5\xBD";  // 价格很便宜，好
    spaces.match(row, words, starts);
    EXPECT_TRUE(starts.empty());
    written.match(row, words, starts);
    EXPECT_EQ(starts, std::vector<size_t>{0});
    PhrasePattern(listed, dictionary).match(row, words, starts);
    EXPECT_EQ(starts, std::vector<size_t>{0});
}

TEST(CellReference, NamesColumnsAsASpreadsheetDoes) {
    EXPECT_EQ(cellReference(1, 1), "A1");
    EXPECT_EQ(cellReference(3, 17), "C17");
    EXPECT_EQ(cellReference(26, 2), "Z2");
    EXPECT_EQ(cellReference(27, 2), "AA2");
    EXPECT_EQ(cellReference(52, 9), "AZ9");
    EXPECT_EQ(cellReference(16384, 1048576), "XFD1048576");
}

struct Collect : OccurrenceSink {
    std::vector<Occurrence> found;
    std::vector<std::string> failures;
    bool occurrence(const Occurrence& o) override {
        found.push_back(o);
        return true;
    }
    void fileFailed(size_t, const sheets::ReadError& e) override { failures.push_back(e.what()); }
};

class OccurrenceFinder : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("kestrium-find-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path m_dir;
};

// A workbook's sheet is named and its rows are numbered as the sheet numbers them (the only two
// rows of this one are 1 and 1048576, its last cell XFD1048576); a file that cannot be opened is
// told and the next searched.
TEST_F(OccurrenceFinder, NamesSheetsAndCellsOfWorkbooksAndGoesOnAfterABadFile) {
    const fs::path bad = write("bad.xlsx", "not a workbook");
    const fs::path text = write("two.tsv", "x\t\t2\n");
    Collect sink;
    const FindSummary summary =
        findOccurrences({bad, KESTRIUM_FIXTURES "/ooxml/row-jump.xlsx", text}, "2", sink);
    ASSERT_EQ(sink.failures.size(), 1u);
    EXPECT_NE(sink.failures[0].find("bad.xlsx"), std::string::npos);
    EXPECT_EQ(summary.failedFiles, 1u);
    ASSERT_EQ(sink.found.size(), 2u);
    EXPECT_EQ(sink.found[0].fileIndex, 1u);
    EXPECT_FALSE(sink.found[0].sheet.empty());
    EXPECT_EQ(sink.found[0].row, 1048576u);
    EXPECT_EQ(sink.found[0].cell, "XFD1048576");  // the sheet's last cell
    EXPECT_EQ(sink.found[1].fileIndex, 2u);
    EXPECT_EQ(sink.found[1].sheet, "");  // a text file has no sheets
    EXPECT_EQ(sink.found[1].cell, "C1");
    EXPECT_EQ(sink.found[1].column, 3u);
    EXPECT_EQ(summary.occurrences, 2u);
    EXPECT_FALSE(summary.stopped);
}

// A search for one group's rows keeps those a count of that group read: by the group column's
// cell (spaces trimmed, an empty cell its own group), or by the file's group name.
TEST_F(OccurrenceFinder, KeepsOnlyTheRowsOfTheGroupChosen) {
    const fs::path first = write("first.tsv",
                                 "Rating\tReview\n1\tgood value\n 2 \tgood value\n\tgood value\n"
                                 "1\tgood value and good value\n");
    const fs::path second = write("second.tsv", "Rating\tReview\n2\tgood value\n");
    struct Case {
        const char* name;
        std::optional<std::string> group;
        std::vector<std::string> fileGroups;
        std::vector<std::pair<size_t, uint64_t>> found;  // file, row
    };
    const Case cases[] = {
        {"every row", std::nullopt, {}, {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 5}, {1, 2}}},
        {"column group 1", "1", {}, {{0, 2}, {0, 5}, {0, 5}}},
        {"column group 2, trimmed", "2", {}, {{0, 3}, {1, 2}}},
        {"the empty cells' group", "", {}, {{0, 4}}},
        {"a group no row has", "9", {}, {}},
        {"file group", "second.tsv", {"first.tsv", "second.tsv"}, {{1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindOptions options;
        options.columns.count = {"Review"};
        if (c.fileGroups.empty()) options.columns.groupBy = "Rating";
        options.group = c.group;
        options.fileGroups = c.fileGroups;
        Collect sink;
        findOccurrences({first, second}, "good value", sink, options);
        std::vector<std::pair<size_t, uint64_t>> found;
        for (const Occurrence& o : sink.found) found.emplace_back(o.fileIndex, o.row);
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(OccurrenceFinder, ContextIsEightWordsEachSideAndTheLimitStops) {
    const fs::path file =
        write("long.txt", "1 2 3 4 5 6 7 8 9 10 Big Deal 11 12 13 14 15 16 17 18 19\nbig deal\n");
    Collect sink;
    FindOptions options;
    options.limit = 1;
    const FindSummary summary = findOccurrences({file}, "big deal", sink, options);
    ASSERT_EQ(sink.found.size(), 1u);
    EXPECT_EQ(sink.found[0].left, "3 4 5 6 7 8 9 10");
    EXPECT_EQ(sink.found[0].phrase, "Big Deal");
    EXPECT_EQ(sink.found[0].right, "11 12 13 14 15 16 17 18");
    EXPECT_TRUE(summary.stopped);
}

// With punctuation set apart, the phrase as written runs from its first word's core to its last
// word's core, and the punctuation at its edges goes to the context, which keeps its words whole.
TEST_F(OccurrenceFinder, WithPunctuationSplitThePhraseIsItsCoresAndTheEdgesGoToTheContext) {
    const fs::path file =
        write("edges.txt", "He said, \"Good value!\" (again) then: good value\n(Good Value)\n");
    Collect sink;
    FindOptions options;
    options.match.punctuation = Punctuation::Split;
    findOccurrences({file}, "good value", sink, options);
    ASSERT_EQ(sink.found.size(), 3u);
    EXPECT_EQ(sink.found[0].left, "He said, \"");
    EXPECT_EQ(sink.found[0].phrase, "Good value");
    EXPECT_EQ(sink.found[0].right, "!\" (again) then: good value");
    EXPECT_EQ(sink.found[1].left, "He said, \"Good value!\" (again) then:");
    EXPECT_EQ(sink.found[1].phrase, "good value");
    EXPECT_EQ(sink.found[1].right, "");
    EXPECT_EQ(sink.found[2].left, "(");
    EXPECT_EQ(sink.found[2].phrase, "Good Value");
    EXPECT_EQ(sink.found[2].right, ")");
    EXPECT_EQ(sink.found[2].row, 2u);

    Collect kept;
    findOccurrences({file}, "good value", kept);
    ASSERT_EQ(kept.found.size(), 1u);
    EXPECT_EQ(kept.found[0].left, "He said, \"Good value!\" (again) then:");
}

// With the dictionary rule the phrase is shown as written in the cell, its pieces not spaced
// apart, and the context keeps the row's punctuation; where the phrase stands between two commas
// the dictionary sees the same text as in the phrase alone, so the cut is the same whatever the
// dictionary holds.
TEST_F(OccurrenceFinder, WithTheDictionaryRuleThePhraseStandsAsWritten) {
    // 价格很便宜，质量非常好。 / 物流很快，价格很便宜！ / Great phone 价格很便宜 /
    // 价格很便宜价格很便宜
    const std::string price = "\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C";
    const std::string comma = "\xEF\xBC\x8C";
    const std::string quality = "\xE8\xB4\xA8\xE9\x87\x8F\xE9\x9D\x9E\xE5\xB8\xB8\xE5\xA5\xBD";
    const fs::path file =
        write("answers.txt", price + comma + quality + "\xE3\x80\x82\n" +
                                 "\xE7\x89\xA9\xE6\xB5\x81\xE5\xBE\x88\xE5\xBF\xAB" + comma +
                                 price + "\xEF\xBC\x81\n");
    FindOptions options;
    options.match.words = WordRule::Dictionary;
    Collect sink;
    findOccurrences({file}, price, sink, options);
    ASSERT_EQ(sink.found.size(), 2u);
    EXPECT_EQ(sink.found[0].left, "");
    EXPECT_EQ(sink.found[0].phrase, price);
    EXPECT_EQ(sink.found[0].right, comma + quality + "\xE3\x80\x82");
    EXPECT_EQ(sink.found[0].cell, "A1");
    EXPECT_EQ(sink.found[1].left, "\xE7\x89\xA9\xE6\xB5\x81\xE5\xBE\x88\xE5\xBF\xAB" + comma);
    EXPECT_EQ(sink.found[1].phrase, price);
    EXPECT_EQ(sink.found[1].right, "\xEF\xBC\x81");
    // Across the comma: nothing, even given as the count would list two words around it.
    const PhrasePattern first(price, options.match);
    const PhrasePattern second(quality, options.match);
    Collect across;
    findOccurrences({file}, first.words().back() + " " + second.words().front(), across, options);
    EXPECT_TRUE(across.found.empty());
    // Between spaces, the same search finds no whole word.
    Collect spaces;
    findOccurrences({file}, price, spaces);
    EXPECT_TRUE(spaces.found.empty());
}

// Every phrase a count with the dictionary rule lists is found exactly as often as counted, with
// punctuation kept and set apart, in answers mixing the scripts with English, numbers and
// fullwidth forms.
TEST_F(OccurrenceFinder, WithTheDictionaryRuleFindsWhatTheCountCounts) {
    const std::
        vector<std::string>
            answers =
                {
                    "\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C\xEF\xBC\x8C\xE8"
                    "\xB4\xA8"
                    "\xE9\x87\x8F\xE9\x9D\x9E\xE5\xB8\xB8\xE5\xA5\xBD\xE3\x80\x82",  // 价格很便宜，质量非常好。
                    "iPhone15\xE3\x81\xAE\xE9\x9B\xBB\xE6\xB1\xA0\xE3\x81\xAF\xE8\x89\xAF\xE3\x81"
                    "\x84",  // iPhone15の電池は良い
                    "\xEF\xBD\x89\xEF\xBC\xB0\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x8E\xEF\xBD\x85\xEF"
                    "\xBC\x91"
                    "\xEF\xBC\x95\xE3\x81\xAE\xE9\x9B\xBB\xE6\xB1\xA0",  // ｉＰｈｏｎｅ１５の電池
                    "Great phone, \xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C "
                    "great phone",
                    "\xE0\xB8\xA3\xE0\xB8\xB2\xE0\xB8\x84\xE0\xB8\xB2\xE0\xB8\x96\xE0\xB8\xB9\xE0"
                    "\xB8\x81"
                    "\xE0\xB8\xA1\xE0\xB8\xB2\xE0\xB8\x81 ok",  // ราคาถูกมาก ok
                    "(\xE5\xA5\xBD) 100\xE5\x85\x83 value.",    // (好) 100元 value.
                };
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += answers[i % answers.size()] + "\t" + answers[(i * 7 + 3) % answers.size()] + "\n";
    }
    const fs::path file = write("mixed.txt", text);
    for (const Punctuation punctuation : {Punctuation::Keep, Punctuation::Split}) {
        PhraseTally tally({1, 2, 3}, false, punctuation, 0, WordRule::Dictionary);
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            tally.addLine(std::string_view(text).substr(start, end - start));
        }
        FindOptions options;
        options.match = MatchOptions{punctuation, WordRule::Dictionary};
        const auto rows = tally.resultRows(1);
        ASSERT_GT(rows.size(), 20u);
        for (const ResultRow& row : rows) {
            Collect sink;
            findOccurrences({file}, row.phrase, sink, options);
            EXPECT_EQ(sink.found.size(), row.frequency) << row.phrase;
        }
    }
}

// The search runs on its own thread: start() returns while the sink is still busy with the first
// occurrence, and a cancel stops the search there.
TEST_F(OccurrenceFinder, ASearchRunsOnItsOwnThreadAndCanBeCancelled) {
    std::string rows;
    for (int i = 0; i < 10000; ++i) rows += "red apple pie\n";
    const fs::path file = write("many.txt", rows);

    struct Blocking : OccurrenceSink {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool release = false;
        uint64_t seen = 0;
        bool occurrence(const Occurrence&) override {
            std::unique_lock lock(mutex);
            ++seen;
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            return true;
        }
    } sink;
    auto search = OccurrenceSearch::start({file}, "apple pie", sink);
    {
        std::unique_lock lock(sink.mutex);
        sink.changed.wait(lock, [&] { return sink.entered; });
    }
    EXPECT_FALSE(search->finished());
    search->cancel();
    {
        std::lock_guard lock(sink.mutex);
        sink.release = true;
        sink.changed.notify_all();
    }
    const FindSummary summary = search->wait();
    EXPECT_TRUE(search->finished());
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(sink.seen, 1u);
    EXPECT_EQ(summary.occurrences, 1u);

    // Left to run, the same search finds every row's occurrence.
    struct Count : OccurrenceSink {
        uint64_t n = 0;
        bool occurrence(const Occurrence&) override { return ++n, true; }
    } count;
    EXPECT_EQ(OccurrenceSearch::start({file}, "apple pie", count)->wait().occurrences, 10000u);
}

}  // namespace
}  // namespace kestrium::run
