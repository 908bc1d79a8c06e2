// The explorer's exports: the CSV file parsed back (quoting of commas, quotes and line breaks),
// the workbook read back with our own reader (phrases as text, counts as numbers), the clipboard
// text of selected rows, an empty view, and a target that cannot be written leaving nothing.
#include "app/explorer/explorer_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "results/results_workbook.h"
#include "results/safe_file.h"
#include "results/scratch_folder.h"
#include "sheets/io/zip_archive.h"
#include "sheets/open_workbook.h"
#include "sheets/workbook.h"

namespace kestrium::app {
namespace {

using kestrium::testing::readBytes;
using kestrium::testing::ScratchFolder;
using kestrium::testing::writeBytes;

// The view keeps only a reference to rows, so rows must outlive it. at() makes an index past the
// end throw instead of reading out of bounds.
RowsView viewOf(const std::vector<ResultRow>& rows) {
    return {rows.size(), [&rows](std::size_t i) -> const ResultRow& { return rows.at(i); }};
}

// In the view's order, which is neither by phrase nor by frequency: the exports keep it.
const std::vector<ResultRow> kRows = {
    {"red dog", 2, 12, 5, 2}, {"big, red dog", 3, 1234567, 7, 3}, {"say \"hi\" now", 3, 4, 4, 1},
    {"007", 1, 9, 9, 4},      {"ça été 日本", 3, 2, 2, 1},
};

// RFC 4180 records: fields split at commas outside quotes, records at CR LF outside quotes;
// a doubled quote inside quotes is one quote.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    // Walks the text one character at a time: quoted tells whether the current field is between
    // its quotes, field collects the current field, fields the current record, and records every
    // finished record.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, and i skips the second one; for
            // example, "say ""hi""" gives say "hi".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(fields));
            fields.clear();
            ++i;
        } else {
            field.push_back(c);
        }
    }
    // A well-formed file ends its last record with CR LF, which leaves both field and fields empty
    // here; anything left over fails the test.
    EXPECT_FALSE(quoted) << "a quote left open";
    EXPECT_TRUE(field.empty() && fields.empty()) << "the last line has no CR LF";
    return records;
}

TEST(ExplorerCsv, ReadsBackAsTheViewInItsOrder) {
    ScratchFolder folder;
    const auto file = folder / "view.csv";
    // The rows must come back in the view's own order, with the header first, whatever their
    // phrases or frequencies.
    writeViewCsv(viewOf(kRows), file);
    EXPECT_EQ(parseCsv(readBytes(file)), (std::vector<std::vector<std::string>>{
                                             {"Phrase", "Words", "Frequency", "Rows", "Files"},
                                             {"red dog", "2", "12", "5", "2"},
                                             {"big, red dog", "3", "1234567", "7", "3"},
                                             {"say \"hi\" now", "3", "4", "4", "1"},
                                             {"007", "1", "9", "9", "4"},
                                             {"ça été 日本", "3", "2", "2", "1"},
                                         }));
    // folder.names() holding only the target shows that no temporary or extra file was left beside
    // it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"view.csv"});
}

// Only commas, quotes and line breaks cause quoting; semicolons and single quotes are written as
// they are. A lone quote becomes four: the opening quote, the doubled one, and the closing quote.
TEST(ExplorerCsv, QuotesOnlyTheFieldsThatNeedIt) {
    struct Case {
        const char* phrase;
        const char* line;
    };
    const Case cases[] = {
        {"plain words", "plain words,2,3,1,1\r\n"},
        {"a, b", "\"a, b\",2,3,1,1\r\n"},
        {"say \"hi\"", "\"say \"\"hi\"\"\",2,3,1,1\r\n"},
        {"\"", "\"\"\"\",2,3,1,1\r\n"},
        {"two\r\nlines", "\"two\r\nlines\",2,3,1,1\r\n"},
        {"semi;colon 'single'", "semi;colon 'single',2,3,1,1\r\n"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        const std::vector<ResultRow> rows = {{c.phrase, 2, 3, 1, 1}};
        writeViewCsv(viewOf(rows), folder / "one.csv");
        EXPECT_EQ(readBytes(folder / "one.csv"),
                  std::string("Phrase,Words,Frequency,Rows,Files\r\n") + c.line);
    }
}

// The cells of the workbook's one sheet as our reader sees them, a TAB-joined text a row.
std::map<uint64_t, std::string> sheetRows(const std::filesystem::path& file) {
    // The sink keys each row's text by its row number, counts sheets, and rethrows a sheet error,
    // so a bad read fails the test instead of passing with fewer rows.
    struct Rows : sheets::SheetSink {
        int sheetCount = 0;
        std::map<uint64_t, std::string> texts;
        bool beginSheet(const std::string&, int, uint64_t) override {
            ++sheetCount;
            return true;
        }
        bool row(const sheets::Row& row) override {
            texts[row.number] = std::string(row.text);
            return true;
        }
        void sheetFailed(const sheets::ReadError& error) override { throw error; }
    } rows;
    sheets::openWorkbook(file)->read(rows);
    EXPECT_EQ(rows.sheetCount, 1);
    return rows.texts;
}

// The cells of the sheet that the package stores as numbers (no type, or type "n").
std::vector<std::string> numberCells(const std::filesystem::path& file) {
    const std::string xml = sheets::ZipArchive(file).read("xl/worksheets/sheet1.xml");
    // Matches each cell's opening tag, capturing its reference and the rest of its attributes.
    const std::regex cell(R"re(<c r="([A-Z]+[0-9]+)"([^>]*)>)re");
    std::vector<std::string> refs;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator();
         ++it) {
        const std::string attributes = (*it)[2];
        // A cell with no t attribute, or with t="n", is stored as a number; any other t value
        // leaves it out.
        if (attributes.find(" t=") == std::string::npos ||
            attributes.find(" t=\"n\"") != std::string::npos) {
            refs.push_back((*it)[1]);
        }
    }
    return refs;
}

TEST(ExplorerWorkbook, ReadsBackWithPhrasesAsTextAndCountsAsNumbers) {
    ScratchFolder folder;
    const auto file = folder / "view.xlsx";
    writeViewWorkbook(viewOf(kRows), file);
    EXPECT_EQ(sheetRows(file), (std::map<uint64_t, std::string>{
                                   {1, "Phrase\tWords\tFrequency\tRows\tFiles"},
                                   {2, "red dog\t2\t12\t5\t2"},
                                   {3, "big, red dog\t3\t1234567\t7\t3"},
                                   {4, "say \"hi\" now\t3\t4\t4\t1"},
                                   // a phrase that reads as a number keeps its zeros
                                   {5, "007\t1\t9\t9\t4"},
                                   {6, "ça été 日本\t3\t2\t2\t1"},
                               }));
    // Expected numeric cells are B to E for rows 2 to 6, in document order, so column A, including
    // the phrase "007", is never stored as a number.
    std::vector<std::string> expected;
    for (int row = 2; row <= 6; ++row) {
        for (const char* column : {"B", "C", "D", "E"})
            expected.push_back(column + std::to_string(row));
    }
    EXPECT_EQ(numberCells(file), expected);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"view.xlsx"});
}

// An empty view still writes the header row to both files. Selecting positions 0 and 1 gives an
// empty clipboard text, because positions past the view are skipped.
TEST(ExplorerExport, AnEmptyViewGivesTheHeaderAlone) {
    ScratchFolder folder;
    const std::vector<ResultRow> none;
    writeViewCsv(viewOf(none), folder / "empty.csv");
    EXPECT_EQ(readBytes(folder / "empty.csv"), "Phrase,Words,Frequency,Rows,Files\r\n");
    writeViewWorkbook(viewOf(none), folder / "empty.xlsx");
    EXPECT_EQ(sheetRows(folder / "empty.xlsx"),
              (std::map<uint64_t, std::string>{{1, "Phrase\tWords\tFrequency\tRows\tFiles"}}));
    EXPECT_EQ(selectedRowsTsv(viewOf(none), {0, 1}), QString());
}

// For a target in a folder that does not exist, each writer throws an ExportError whose message
// contains the full path, and the scratch folder stays empty.
TEST(ExplorerExport, AnUnwritableTargetIsNamedAndLeavesNothing) {
    using Writer = void (*)(const RowsView&, const std::filesystem::path&);
    const std::pair<const char*, Writer> writers[] = {{"view.csv", &writeViewCsv},
                                                      {"view.xlsx", &writeViewWorkbook}};
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const auto file = folder / "no such folder" / name;
        try {
            write(viewOf(kRows), file);
            ADD_FAILURE() << "no error";
        } catch (const results::ExportError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
        EXPECT_TRUE(folder.names().empty());
    }
}

// kSheetMaxRows data rows plus the header are one more row than a sheet holds, so the writer must
// refuse from the count alone.
TEST(ExplorerExport, AViewLongerThanASheetIsRefusedAtOnce) {
    ScratchFolder folder;
    const auto file = folder / "view.xlsx";
    writeBytes(file, "the old content");
    // A sheet holds so many rows, the header one of them: refused before a row is read.
    const ResultRow row{"red dog", 2, 12, 5, 2};
    std::size_t rowsRead = 0;
    const RowsView tooLong{results::kSheetMaxRows, [&](std::size_t) -> const ResultRow& {
                               ++rowsRead;
                               return row;
                           }};
    try {
        writeViewWorkbook(tooLong, file);
        ADD_FAILURE() << "no error";
    } catch (const results::ExportError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    // rowsRead of 0 shows the refusal came before any row was fetched. The old bytes, and no extra
    // file, show the existing target was left untouched.
    EXPECT_EQ(rowsRead, 0u);
    EXPECT_EQ(readBytes(file), "the old content");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"view.xlsx"});
}

TEST(ExplorerClipboard, SelectedRowsAsTabSeparatedLines) {
    const std::vector<ResultRow> rows = {
        {"red dog", 2, 12, 5, 2},
        {"big, red dog", 3, 1234567, 7, 3},
        {"tab\there", 2, 3, 3, 1},
        {"line\nbreak\r\nhere", 3, 2, 2, 1},
    };
    const RowsView view = viewOf(rows);
    struct Case {
        std::vector<std::size_t> selected;
        QString text;
    };
    // Rows come out in the order selected, with numbers without separators. A TAB, CR or LF inside
    // a phrase becomes a space, so "line\nbreak\r\nhere" gives "line break  here", with two spaces
    // from the CR and LF.
    const Case cases[] = {
        {{0}, "red dog\t2\t12\t5\t2\n"},
        // in the order given, numbers without separators
        {{1, 0}, "big, red dog\t3\t1234567\t7\t3\nred dog\t2\t12\t5\t2\n"},
        // a TAB or line break inside a phrase never splits its line
        {{2, 3}, "tab here\t2\t3\t3\t1\nline break  here\t3\t2\t2\t1\n"},
        // positions past the view are left out
        {{4, 0, 99}, "red dog\t2\t12\t5\t2\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectedRowsTsv(view, c.selected), c.text);
    }
}

// A summed column and a ratio after the counts, in all three exports: the sums as exact
// decimals, the ratio empty where its divisor is 0, numbers in the workbook, a caption with a
// comma quoted.
TEST(ExplorerExport, SummedColumnsAndRatiosFollowTheCounts) {
    const std::vector<ResultRow> rows = {
        {"red dog", 2, 12, 5, 2, {*Decimal::fromPlainText("10.10"), Decimal::fromInteger(4)}},
        {"big cat", 2, 3, 3, 1, {*Decimal::fromPlainText("-0.5"), Decimal::fromInteger(0)}},
    };
    RowsView view = viewOf(rows);
    // The values list the summed items "cost" and "clicks" with the captions found for them. The
    // ratio names its operands as "Cost" and "Clicks" and still finds them, which the 2.525 below
    // shows.
    view.values = std::make_shared<const ValueColumns>(
        std::vector<std::string>{"cost", "clicks"}, std::vector<std::string>{"Cost, USD", "Clicks"},
        std::vector<RatioColumn>{
            {"CPC", {RatioOperand::Sum, "Cost"}, {RatioOperand::Sum, "Clicks"}}});
    ScratchFolder folder;
    writeViewCsv(view, folder / "view.csv");
    // CPC is 10.10 / 4 = 2.525. The second row divides by 0, so its ratio field is empty. Sums are
    // written exactly, without trailing zeros: 10.10 becomes 10.1. The caption containing a comma
    // is quoted.
    EXPECT_EQ(readBytes(folder / "view.csv"),
              "Phrase,Words,Frequency,Rows,Files,\"Cost, USD\",Clicks,CPC\r\n"
              "red dog,2,12,5,2,10.1,4,2.525\r\n"
              "big cat,2,3,3,1,-0.5,0,\r\n");
    writeViewWorkbook(view, folder / "view.xlsx");
    // An empty ratio writes no cell, so row 3 ends at its Clicks value.
    EXPECT_EQ(sheetRows(folder / "view.xlsx"),
              (std::map<uint64_t, std::string>{
                  {1, "Phrase\tWords\tFrequency\tRows\tFiles\tCost, USD\tClicks\tCPC"},
                  {2, "red dog\t2\t12\t5\t2\t10.1\t4\t2.525"},
                  {3, "big cat\t2\t3\t3\t1\t-0.5\t0"},
              }));
    // The sums and the ratio are stored as numbers. H3 is not looked for, since that row has no
    // ratio cell.
    const std::vector<std::string> numbers = numberCells(folder / "view.xlsx");
    for (const char* cell : {"F2", "G2", "H2", "F3", "G3"}) {
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), cell), numbers.end()) << cell;
    }
    // On the clipboard an empty ratio still leaves its TAB, so every line has the same number of
    // fields.
    EXPECT_EQ(selectedRowsTsv(view, {1, 0}),
              "big cat\t2\t3\t3\t1\t-0.5\t0\t\nred dog\t2\t12\t5\t2\t10.1\t4\t2.525\n");
}

}  // namespace
}  // namespace kestrium::app
