#include "run/count_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "counting/phrase_sums.h"

namespace kestrium::run {
namespace {

struct Progress : CountObserver {
    std::mutex mutex;
    std::vector<uint64_t> reported;
    uint64_t done = 0;
    void rowsRead(size_t, const std::filesystem::path&, uint64_t rows) override {
        std::lock_guard lock(mutex);
        reported.push_back(rows);
    }
    void fileDone(size_t, uint64_t rows) override { done = rows; }
};

// A sheet with text in its first and last rows only: the reader hands on two rows, and the run
// counts the rows as the sheet numbers them, reporting every thousandth on the way.
TEST(CountFiles, RowsLeftOutBetweenTwoRowsStillCount) {
    Progress progress;
    CountSummary summary;
    const PhraseTally tally = countFiles({KESTRIUM_FIXTURES "/ooxml/row-jump.xlsx"}, {1}, {},
                                         &progress, &summary);
    EXPECT_EQ(summary.rows, 1048576u);
    EXPECT_EQ(progress.done, 1048576u);
    ASSERT_EQ(progress.reported.size(), 1048u);
    for (size_t i = 0; i < progress.reported.size(); ++i) {
        EXPECT_EQ(progress.reported[i], (i + 1) * 1000) << i;
    }
    EXPECT_EQ(tally.frequency("1") + tally.frequency("2"), 2u);
}

// Range through the run: one file read and counted on two threads, and several files counted by
// fewer workers than files, each worker counting more than one file.
TEST(CountFiles, CountsRowsAndFilesWhateverTheThreads) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrium-range-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::string> texts = {
        "good value,good value\nnot good value\nnothing here\n",
        "good value\n",
        "other words\ngood value good value\n",
    };
    std::vector<std::filesystem::path> files;
    for (size_t i = 0; i < texts.size(); ++i) {
        files.push_back(dir / ("part" + std::to_string(i) + ".csv"));
        std::ofstream(files.back(), std::ios::binary) << texts[i];
    }
    struct Run {
        std::vector<std::filesystem::path> files;
        unsigned threads;
        PhraseRange expected;
    };
    const Run runs[] = {
        {{files[0]}, 1, {2, 1}}, {{files[0]}, 2, {2, 1}}, {files, 1, {4, 3}},
        {files, 2, {4, 3}},      {files, 4, {4, 3}},      {{files[0], files[0]}, 1, {4, 2}},
    };
    for (const Run& run : runs) {
        CountOptions options;
        options.threads = run.threads;
        options.range = true;
        const PhraseTally tally = countFiles(run.files, {2}, options);
        EXPECT_EQ(tally.range("good value"), run.expected)
            << run.files.size() << " files on " << run.threads << " threads";
    }
    CountOptions plain;
    plain.threads = 1;
    EXPECT_EQ(countFiles(files, {2}, plain).range("good value"), PhraseRange{});
    std::filesystem::remove_all(dir);
}

// Punctuation set apart is honoured whichever way the run counts: with range each file has a tally
// of its own, and those must set punctuation apart as the workers' do.
TEST(CountFiles, PunctuationRuleHoldsWithAndWithoutRange) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrium-punct-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::filesystem::path> files = {dir / "a.txt", dir / "b.txt"};
    std::ofstream(files[0], std::ios::binary) << "good value. good value\nmoney. matters\n";
    std::ofstream(files[1], std::ios::binary) << "\"good value\" money.\n";
    for (const bool range : {false, true}) {
        for (const unsigned threads : {1u, 2u}) {
            CountOptions options;
            options.range = range;
            options.threads = threads;
            options.punctuation = Punctuation::Split;
            const PhraseTally split = countFiles(files, {2}, options);
            const std::string context =
                std::string(range ? "range" : "no range") + ", threads " + std::to_string(threads);
            EXPECT_EQ(split.frequency("good value"), 3u) << context;
            EXPECT_EQ(split.frequency("value good"), 0u) << context;
            EXPECT_EQ(split.frequency("money matters"), 0u) << context;
            EXPECT_EQ(split.frequency("good value."), 0u) << context;
            options.punctuation = Punctuation::Keep;
            const PhraseTally kept = countFiles(files, {2}, options);
            EXPECT_EQ(kept.frequency("good value."), 1u) << context;
            EXPECT_EQ(kept.frequency("money. matters"), 1u) << context;
        }
    }
    std::filesystem::remove_all(dir);
}

// The dictionary rule reaches every tally the run makes: the workers', each file's own with
// range, and the counting thread's of one file read on two threads.
TEST(CountFiles, DictionaryRuleHoldsWhateverTheThreadsAndRange) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrium-words-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // 价格很便宜，质量非常好。 / iPhone15の電池 / ราคาถูกมาก
    const std::vector<std::string> lines = {
        "\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C\xEF\xBC\x8C\xE8\xB4\xA8"
        "\xE9\x87\x8F\xE9\x9D\x9E\xE5\xB8\xB8\xE5\xA5\xBD\xE3\x80\x82",
        "iPhone15\xE3\x81\xAE\xE9\x9B\xBB\xE6\xB1\xA0 good value",
        "\xE0\xB8\xA3\xE0\xB8\xB2\xE0\xB8\x84\xE0\xB8\xB2\xE0\xB8\x96\xE0\xB8\xB9\xE0\xB8\x81"
        "\xE0\xB8\xA1\xE0\xB8\xB2\xE0\xB8\x81",
    };
    std::vector<std::filesystem::path> files;
    PhraseTally all({1, 2, 3}, false, Punctuation::Keep, 0, WordRule::Dictionary);
    PhraseTally last({1, 2, 3}, false, Punctuation::Keep, 0, WordRule::Dictionary);
    for (size_t f = 0; f < 3; ++f) {
        files.push_back(dir / ("part" + std::to_string(f) + ".txt"));
        std::ofstream out(files.back(), std::ios::binary);
        for (size_t i = 0; i <= f; ++i) {
            const std::string& line = lines[(f + i) % lines.size()];
            out << line << "\n";
            all.addLine(line);
            if (f == 2) last.addLine(line);
        }
    }
    // Phrases and frequencies, which range leaves as they are.
    auto listed = [](const PhraseTally& tally) {
        std::vector<std::pair<std::string, uint64_t>> out;
        for (const ResultRow& row : tally.resultRows(1))
            out.emplace_back(row.phrase, row.frequency);
        return out;
    };
    ASSERT_GT(listed(all).size(), 10u);
    for (const bool range : {false, true}) {
        for (const unsigned threads : {1u, 2u}) {
            CountOptions options;
            options.range = range;
            options.threads = threads;
            options.words = WordRule::Dictionary;
            const std::string context =
                std::string(range ? "range" : "no range") + ", threads " + std::to_string(threads);
            const PhraseTally tally = countFiles(files, {1, 2, 3}, options);
            EXPECT_EQ(tally.wordRule(), WordRule::Dictionary);
            EXPECT_EQ(listed(tally), listed(all)) << context;
            EXPECT_EQ(listed(countFiles({files[2]}, {1, 2, 3}, options)), listed(last)) << context;
        }
    }
    std::filesystem::remove_all(dir);
}

// A result row as one line of text, so that a difference reads as one.
std::string shown(const ResultRow& row) {
    std::string text = row.phrase + " | " + std::to_string(row.frequency) + " | " +
                       std::to_string(row.rows) + " | " + std::to_string(row.files);
    for (const Decimal& sum : row.sums) text += " | " + sum.toString();
    return text;
}

// A file of many batches of rows, read on one thread and counted on another, and several files
// whose worker tallies are merged on two threads: whatever the options, the result is that of a
// count on one thread: the same phrases, frequencies, rows, files, and the same exact totals.
TEST(CountFiles, CountedOnTwoThreadsCountsAsOnOne) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrium-shared-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "answers.tsv";
    {
        // Rows of a few words from a small vocabulary, so that phrases repeat within rows and
        // across batches; some words end in punctuation, one is written without spaces
        // (价格很便宜); beside each, a number in cents or nothing.
        const char* cheap = "\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C";
        const char* words[] = {"good", "value", "Good",  "money.", "for",
                               "the",  "a",     "price", cheap};
        std::mt19937 random(5);
        std::ofstream out(file, std::ios::binary);
        for (int r = 0; r < 20000; ++r) {
            const int n = 1 + static_cast<int>(random() % 12);
            for (int i = 0; i < n; ++i) out << (i ? " " : "") << words[random() % std::size(words)];
            out << '\t';
            if (random() % 5) out << static_cast<int>(random() % 20001) - 5000 << ".25";
            out << '\n';
        }
    }
    struct Case {
        const char* name;
        std::vector<int> lengths;
        bool range = false;
        bool sums = false;
        Punctuation punctuation = Punctuation::Keep;
        WordRule words = WordRule::Spaces;
    };
    const Case cases[] = {
        {"plain", {2, 3}},
        {"range, long phrases", {1, 2, 3, 4, 5}, true},
        {"summed column", {1, 2, 3}, false, true},
        {"range, punctuation set apart", {2, 3}, true, false, Punctuation::Split},
        {"range, dictionary words", {1, 2}, true, false, Punctuation::Keep, WordRule::Dictionary},
    };
    for (const Case& c : cases) {
        auto count = [&](const std::vector<std::filesystem::path>& files, unsigned threads,
                         CountSummary& summary) {
            CountOptions options;
            options.threads = threads;
            options.range = c.range;
            options.punctuation = c.punctuation;
            options.words = c.words;
            if (c.sums) {
                options.columns.count = {"A"};
                options.columns.sum = {"B"};
                options.columns.noHeader = true;
            }
            return countFiles(files, c.lengths, options, nullptr, &summary).resultRows(1);
        };
        CountSummary oneSummary;
        const std::vector<ResultRow> one = count({file}, 1, oneSummary);
        ASSERT_GT(one.size(), 100u) << c.name;
        EXPECT_EQ(one.front().files, c.range || c.sums ? 1u : 0u) << c.name;
        const std::vector<ResultRow> twice = count({file, file}, 1, oneSummary);
        CountSummary summary;
        const std::vector<ResultRow> two = count({file}, 2, summary);
        EXPECT_EQ(summary.rows, 20000u) << c.name;
        ASSERT_EQ(two.size(), one.size()) << c.name;
        for (size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(shown(two[i]), shown(one[i])) << c.name << ", one file";
        }
        const std::vector<ResultRow> both = count({file, file}, 2, summary);
        ASSERT_EQ(both.size(), twice.size()) << c.name;
        for (size_t i = 0; i < twice.size(); ++i) {
            ASSERT_EQ(shown(both[i]), shown(twice[i])) << c.name << ", two files";
        }
    }
    std::filesystem::remove_all(dir);
}

// A total that cannot be held exactly stops the whole count, on one thread or two, instead of
// failing the sheet or escaping the run: it is no fault of the sheet.
TEST(CountFiles, SumOverflowStopsTheCount) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kestrium-overflow-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "huge.tsv";
    {
        std::ofstream out(file, std::ios::binary);
        for (int r = 0; r < 12000; ++r) {
            // Twenty rows of 10^37 in the second batch (rows 4096 to 8191): their total passes
            // what a decimal holds.
            const bool huge = r >= 5000 && r < 5020;
            out << (huge ? "huge number" : "small number") << '\t'
                << (huge ? "10000000000000000000000000000000000000" : "1") << '\n';
        }
    }
    for (const unsigned threads : {1u, 2u}) {
        CountOptions options;
        options.threads = threads;
        options.columns.count = {"A"};
        options.columns.sum = {"B"};
        options.columns.noHeader = true;
        EXPECT_THROW(countFiles({file}, {2}, options), SumOverflow) << threads << " threads";
    }
    // An ods read on one thread: its reader tells how far through its content it is after some
    // 800 rows, and the lines held back until then, the huge ones among them, are counted as it
    // tells. The total too large is no more the file's fault there than in a row.
    const std::filesystem::path flat = dir / "huge.fods";
    {
        std::ofstream out(flat, std::ios::binary);
        out << "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
               "<office:spreadsheet><table:table table:name=\"S\">";
        for (int r = 0; r < 4000; ++r) {
            const bool huge = r >= 10 && r < 30;
            const std::string value = huge ? "10000000000000000000000000000000000000" : "1";
            out << "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>"
                << (huge ? "huge number" : "small number")
                << " and a few more words to make the row's markup longer</text:p>"
                   "</table:table-cell><table:table-cell office:value-type=\"float\" "
                   "office:value=\""
                << value << "\"><text:p>" << value
                << "</text:p></table:table-cell></table:table-row>";
        }
        out << "</table:table></office:spreadsheet></office:body></office:document>";
    }
    CountOptions options;
    options.threads = 1;
    options.columns.count = {"A"};
    options.columns.sum = {"B"};
    options.columns.noHeader = true;
    EXPECT_THROW(countFiles({flat}, {2}, options), SumOverflow);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrium::run
