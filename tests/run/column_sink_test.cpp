// Rows read as records: the header row found, the rows above it and summary rows left out, the
// chosen cells handed on at their own columns, and the summed columns' stored numbers beside them.
#include "run/column_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::run {
namespace {

// A row of cells given by column: {1, "x"} is A holding "x"; a number cell also stores a value.
struct Cell {
    uint32_t column;
    std::string text;
    bool hasNumber = false;
    double number = 0;
};

struct Received {
    std::vector<std::string> lines;       // "row: text"
    std::vector<std::string> cells;       // "A5" of each cell handed on
    std::vector<std::string> values;      // the numbers of each row, joined by spaces
    std::vector<std::string> skipped;     // the messages of sheets left out
    std::vector<std::string> told;        // warnings and progress, as the inner sink hears them
};

class Recorder : public sheets::SheetSink {
public:
    explicit Recorder(Received& got) : m_got(got) {}
    const ColumnSink* columns = nullptr;
    size_t sums = 0;
    bool beginSheet(const std::string&, int, uint64_t) override { return true; }
    bool row(const sheets::Row& row) override {
        m_got.lines.push_back(std::to_string(row.number) + ": " + std::string(row.text));
        for (size_t i = 0; i < row.cellCount; ++i) {
            m_got.cells.push_back(columnName(row.cells[i].column) + std::to_string(row.number));
        }
        if (sums) {
            std::string values;
            for (size_t s = 0; s < sums; ++s) values += (s ? " " : "") + columns->values()[s].toString();
            m_got.values.push_back(values);
        }
        return true;
    }
    void sheetFailed(const sheets::ReadError&) override {}
    void warning(const sheets::ReadError& warning) override {
        m_got.told.push_back(warning.what());
    }
    void progress(uint64_t done, uint64_t total) override {
        m_got.told.push_back(std::to_string(done) + " of " + std::to_string(total));
    }

private:
    Received& m_got;
};

// Pushes one sheet of rows (numbered from 1, empty ones left out) through a column sink.
Received readSheet(const ColumnChoice& choice, const std::vector<std::vector<Cell>>& rows) {
    Received got;
    Recorder recorder(got);
    ColumnSink sink(choice, "book.xlsx", recorder,
                    [&](const sheets::ReadError& e) {
                        EXPECT_EQ(e.cause(), sheets::Cause::MissingColumn);
                        got.skipped.push_back(e.what());
                    });
    recorder.columns = &sink;
    recorder.sums = expandSummedRanges(choice).sum.size();
    sink.beginSheet("Data", 0, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].empty()) continue;
        // Cells joined by TAB from column A, as readers join them.
        std::string text;
        std::vector<sheets::CellSpan> spans;
        uint32_t last = 0;
        for (const Cell& cell : rows[r]) {
            text.append(last == 0 ? cell.column - 1 : cell.column - last, '\t');
            sheets::CellSpan span;
            span.column = cell.column;
            span.offset = static_cast<uint32_t>(text.size());
            span.length = static_cast<uint32_t>(cell.text.size());
            span.hasNumber = cell.hasNumber;
            span.number = cell.number;
            text += cell.text;
            spans.push_back(span);
            last = cell.column;
        }
        sheets::Row row;
        row.number = r + 1;
        row.text = text;
        row.cells = spans.data();
        row.cellCount = spans.size();
        sink.row(row);
    }
    sink.finish();
    return got;
}

TEST(ColumnSink, HeaderTitlesAndSummaryRows) {
    const std::vector<std::vector<Cell>> report = {
        {{1, "Search terms report"}},
        {{1, "1 November - 30 November"}},
        {},
        {{1, "Search term"}, {2, "Clicks"}, {3, "Cost"}},
        {{1, "red shoes"}, {2, "10", true, 10}, {3, "1.23", true, 1.234}},
        {{1, "blue hat"}, {3, "$1,000.50"}},
        {{1, "TOTAL: account"}, {2, "10", true, 10}},
        {{2, "5"}, {3, "n/a"}},
    };
    ColumnChoice choice;
    choice.count = {" search TERM "};
    choice.sum = {"Cost", "B"};
    const Received got = readSheet(choice, report);
    // The stored 1.234, not the shown 1.23; a text number read; the Total row and everything
    // above the header left out; a row with no counted text still brings its numbers.
    EXPECT_EQ(got.lines, (std::vector<std::string>{"5: red shoes", "6: blue hat", "8: "}));
    EXPECT_EQ(got.cells, (std::vector<std::string>{"A5", "A6"}));
    EXPECT_EQ(got.values, (std::vector<std::string>{"1.234 10", "1000.5 0", "0 5"}));
    EXPECT_TRUE(got.skipped.empty());
}

TEST(ColumnSink, WhichColumnsAndWhichHeader) {
    const std::vector<std::vector<Cell>> sheet = {
        {{1, "C"}, {2, "Answer"}, {3, "Answer"}, {4, "Score"}},
        {{1, "p"}, {2, "q"}, {3, "r"}, {4, "s"}, {5, "t"}},
    };
    const struct {
        std::vector<std::string> count, sum;
        bool noHeader;
        std::vector<std::string> lines;
    } cases[] = {
        // A header cell named C wins over the letter; of two Answers, the leftmost.
        {{"c", "answer"}, {}, false, {"2: p\tq"}},
        // Letters and ranges, both ends included; the first row is the header.
        {{"B:D"}, {}, false, {"2: q\tr\ts"}},
        // Without a header row every row counts.
        {{"D", "A"}, {}, true, {"1: C\tScore", "2: p\ts"}},
        // Summing without --columns counts every other column.
        {{}, {"Score"}, false, {"2: p\tq\tr\tt"}},
    };
    for (const auto& c : cases) {
        ColumnChoice choice;
        choice.count = c.count;
        choice.sum = c.sum;
        choice.noHeader = c.noHeader;
        EXPECT_EQ(readSheet(choice, sheet).lines, c.lines) << c.count.size();
    }
}

TEST(ColumnSink, SheetsWithoutTheColumnAreLeftOutAndTold) {
    ColumnChoice choice;
    choice.count = {"Comment", "Score"};
    // The names in two rows, never in one: no header.
    std::vector<std::vector<Cell>> spread = {{{1, "Comment"}}, {{1, "Score"}}, {{1, "x y"}}};
    Received got = readSheet(choice, spread);
    EXPECT_TRUE(got.lines.empty());
    ASSERT_EQ(got.skipped.size(), 1u);
    EXPECT_EQ(got.skipped[0],
              "sheet 'Data' of 'book.xlsx' has no column 'Comment' in its first 20 rows: it is "
              "left out");
    // The header looked for in the first 20 rows only.
    std::vector<std::vector<Cell>> late(20, std::vector<Cell>{{1, "title"}});
    late.push_back({{1, "Comment"}, {2, "Score"}});
    late.push_back({{1, "x"}, {2, "y"}});
    got = readSheet(choice, late);
    EXPECT_TRUE(got.lines.empty());
    ASSERT_EQ(got.skipped.size(), 1u);
    EXPECT_NE(got.skipped[0].find("no column 'Comment'"), std::string::npos);
    // An empty sheet lacks nothing.
    EXPECT_TRUE(readSheet(choice, {}).skipped.empty());
}

// What a reader tells besides rows passes through to the count: a warning the user is shown
// (stray bytes in a text file), and how far the reading is.
TEST(ColumnSink, WarningsAndProgressReachTheInnerSink) {
    Received got;
    Recorder recorder(got);
    ColumnChoice choice;
    choice.count = {"A"};
    ColumnSink sink(choice, "answers.tsv", recorder);
    sink.beginSheet("answers", 0, 0);
    sink.progress(10, 320);
    sink.warning(sheets::ReadError::warning("answers.tsv", sheets::Cause::NotCleanUtf8,
                                            "the text is UTF-8 but for 2 bytes"));
    sink.finish();
    ASSERT_EQ(got.told.size(), 2u);
    EXPECT_EQ(got.told[0], "10 of 320");
    EXPECT_NE(got.told[1].find("the text is UTF-8 but for 2 bytes"), std::string::npos);
}

TEST(ColumnSink, ColumnLetters) {
    const struct {
        const char* text;
        uint32_t first, last;  // 0: not letters
    } cases[] = {{"A", 1, 1}, {"z", 26, 26}, {"AA", 27, 27}, {"XFD", 16384, 16384},
                 {"XFE", 0, 0}, {"E:C", 3, 5}, {" C : E ", 3, 5}, {"C:", 0, 0},
                 {"A1", 0, 0}, {"ABCD", 0, 0}, {"", 0, 0}, {"Cost", 0, 0}};
    for (const auto& c : cases) {
        const auto letters = columnLetters(c.text);
        if (c.first == 0) {
            EXPECT_FALSE(letters) << c.text;
        } else {
            ASSERT_TRUE(letters) << c.text;
            EXPECT_EQ(letters->first, c.first) << c.text;
            EXPECT_EQ(letters->second, c.last) << c.text;
        }
    }
    EXPECT_EQ(columnName(16384), "XFD");
    EXPECT_EQ(columnName(28), "AB");
}

}  // namespace
}  // namespace kestrium::run
