// The number a cell stores, as each reader hands it on beside the cell's shown text: the stored
// value where the text rounds it (1.234 shown as "1.23", 0.05 as "5.00%"), a formula's cached
// number, a date's day number; nothing for booleans, errors, formula text results and text that
// merely looks like a number, nor for any field of a text file. One small book per format
// (tests/fixtures/numbers/, written by its make_fixtures.py); the rows' text is checked too, as it
// was before numbers were carried.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sheets/open_workbook.h"

namespace kestrium::sheets {
namespace {

namespace fs = std::filesystem;

struct SeenCell {
    uint64_t row = 0;
    uint32_t column = 0;
    std::string text;
    std::optional<double> number;
    bool operator==(const SeenCell&) const = default;
};

void PrintTo(const SeenCell& cell, std::ostream* os) {
    *os << "row " << cell.row << " column " << cell.column << " \"" << cell.text << "\" ";
    if (cell.number) {
        *os << "stores " << *cell.number;
    } else {
        *os << "stores no number";
    }
}

struct Read {
    std::vector<std::string> lines;
    std::vector<SeenCell> cells;
};

Read readBook(const fs::path& path) {
    struct Gather : SheetSink {
        Read read;
        bool beginSheet(const std::string&, int, uint64_t) override { return true; }
        bool row(const Row& row) override {
            read.lines.emplace_back(row.text);
            for (size_t i = 0; i < row.cellCount; ++i) {
                const CellSpan& c = row.cells[i];
                read.cells.push_back({row.number, c.column, std::string(row.cellText(c)),
                                      c.hasNumber ? std::optional(c.number) : std::nullopt});
            }
            return true;
        }
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
    } gather;
    openWorkbook(path)->read(gather);
    return std::move(gather.read);
}

constexpr std::nullopt_t kNone = std::nullopt;
constexpr double kJan15 = 45306;  // 2024-01-15 as a day number

// Row 1 is the same in every book: 1.234 shown rounded, 0.05 as a percentage, a formula's cached
// 2.468, TRUE, the text "12", and 2024-01-15.
std::vector<SeenCell> rowOne() {
    return {{1, 1, "1.23", 1.234}, {1, 2, "5.00%", 0.05}, {1, 3, "2.468", 2.468},
            {1, 4, "TRUE", kNone}, {1, 5, "12", kNone},   {1, 6, "2024-01-15", kJan15}};
}

std::vector<SeenCell> with(std::vector<SeenCell> cells, const std::vector<SeenCell>& more) {
    cells.insert(cells.end(), more.begin(), more.end());
    return cells;
}

struct Case {
    std::string file;
    std::vector<std::string> lines;  // the rows' text, as before numbers were carried
    std::vector<SeenCell> cells;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file;
}

const std::string kRowOneText = "1.23\t5.00%\t2.468\tTRUE\t12\t2024-01-15";

const std::vector<Case> kCases = {
    {"book.xlsx",
     {kRowOneText, "12\t7\tTRUE\t#DIV/0!\t2024-01-15\t-3.5"},
     // Inline "12", a formula's text "7", its TRUE and its error store no number; a t="d" date
     // stores its day number; a padded " -3.5 " reads as the number.
     with(rowOne(), {{2, 1, "12", kNone},
                     {2, 2, "7", kNone},
                     {2, 3, "TRUE", kNone},
                     {2, 4, "#DIV/0!", kNone},
                     {2, 5, "2024-01-15", kJan15},
                     {2, 6, "-3.5", -3.5}})},
    {"book.xls",
     {kRowOneText, "7\t2.50\tTRUE\t#DIV/0!\t7\t#N/A"},
     // MULRK numbers; FORMULA with a boolean, an error and a text result; a BOOLERR error.
     with(rowOne(), {{2, 1, "7", 7.0},
                     {2, 2, "2.50", 2.5},
                     {2, 3, "TRUE", kNone},
                     {2, 4, "#DIV/0!", kNone},
                     {2, 5, "7", kNone},
                     {2, 6, "#N/A", kNone}})},
    {"book.ods",
     {kRowOneText, "\u20ac3.50\t7\t7\t12:00:00\t2.5"},
     // A currency amount; a number repeated over two columns stores it in each; a time keeps
     // only its text; a value with no paragraph.
     with(rowOne(), {{2, 1, "\u20ac3.50", 3.5},
                     {2, 2, "7", 7.0},
                     {2, 3, "7", 7.0},
                     {2, 4, "12:00:00", kNone},
                     {2, 5, "2.5", 2.5}})},
    {"book.fods",
     {kRowOneText, "\u20ac3.50\t7\t7\t12:00:00\t2.5"},
     with(rowOne(), {{2, 1, "\u20ac3.50", 3.5},
                     {2, 2, "7", 7.0},
                     {2, 3, "7", 7.0},
                     {2, 4, "12:00:00", kNone},
                     {2, 5, "2.5", 2.5}})},
    {"book.xml",
     {kRowOneText, "7.00\t\t#DIV/0!"},
     // A merged number stands in its first column; an error result stores no number.
     with(rowOne(), {{2, 1, "7.00", 7.0}, {2, 3, "#DIV/0!", kNone}})},
    {"book.csv",
     {"1.234\t5.00%\tTRUE\t12"},
     {{1, 1, "1.234", kNone}, {1, 2, "5.00%", kNone}, {1, 3, "TRUE", kNone}, {1, 4, "12", kNone}}},
};

class CellNumbers : public testing::TestWithParam<Case> {};

TEST_P(CellNumbers, CarriesTheStoredNumberBesideTheShownText) {
    const Case& c = GetParam();
    const Read read = readBook(fs::path(KESTRIUM_FIXTURES) / "numbers" / c.file);
    EXPECT_EQ(read.lines, c.lines);
    EXPECT_EQ(read.cells, c.cells);
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.file.substr(info.param.file.find('.') + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, CellNumbers, testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace kestrium::sheets
