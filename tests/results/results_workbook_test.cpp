// The results workbook: written cells read back from the package (phrases and captions as text
// cells, word counts and frequencies as number cells, ticked and unticked rows, "=" removed from
// the number columns), column widths, and failures that leave no file behind.
#include "results/results_workbook.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scratch_folder.h"
#include "sheets/open_workbook.h"
#include "sheets/workbook.h"
#include "sheets/io/xml_stream.h"
#include "sheets/io/zip_archive.h"
#include "results/results_list.h"
#include "results/safe_file.h"
#include "results/spreadsheet_table.h"

namespace kestrium::results {
namespace {

using kestrium::testing::readBytes;
using kestrium::testing::ScratchFolder;
using kestrium::testing::writeBytes;

// The cells and column widths of the first worksheet, read straight from the package.
struct SheetXml {
    // Shared-string cells are stored already resolved to their text, so the expectations read
    // plain strings.
    std::map<std::string, std::string> cells;    // "B2" -> text
    // This is empty for a cell without a t attribute, which the tests read as a number cell.
    std::map<std::string, std::string> types;    // "B2" -> t attribute
    // There is one pair per col element, in the order the sheet lists them.
    std::vector<std::pair<int, double>> widths;  // (first column, width)
};

// A c element opens a cell, the text of its t or v children is gathered, and the cell is stored
// when c closes, looking up the shared strings by index when the type is "s".
class SheetReader : public sheets::XmlHandler {
public:
    SheetReader(SheetXml& sheet, const std::vector<std::string>& shared)
        : m_sheet(sheet), m_shared(shared) {}

    void startElement(const sheets::XmlName& name, const sheets::XmlAttributes& attributes) override {
        if (name.local == "c") {
            // The reference and type are kept until c closes, because only then is the cell's text
            // complete.
            m_ref = attributes.value("r");
            m_type = attributes.value("t");
            m_sheet.types[m_ref] = m_type;
            // This is cleared for each cell so that a cell with no t or v child records an empty
            // text, not the previous cell's.
            m_text.clear();
        } else if (name.local == "t" || name.local == "v") {
            m_inText = true;
        } else if (name.local == "col") {
            // min is the first column of the span the width applies to.
            m_sheet.widths.emplace_back(std::stoi(std::string(attributes.value("min"))),
                                        std::stod(std::string(attributes.value("width"))));
        }
    }
    void endElement(const sheets::XmlName& name) override {
        if (name.local == "t" || name.local == "v") m_inText = false;
        if (name.local == "c") {
            // For "s", the text is an index into the shared strings; stoul throws on non-digits
            // and at() throws when the index is out of range, so a bad reference fails the test
            // instead of reading garbage.
            m_sheet.cells[m_ref] = m_type == "s" ? m_shared.at(std::stoul(m_text)) : m_text;
        }
    }
    void characters(std::string_view text) override {
        // The parser may hand over one text in several pieces, hence the append.
        if (m_inText) m_text.append(text);
    }

private:
    SheetXml& m_sheet;
    const std::vector<std::string>& m_shared;
    std::string m_ref;
    std::string m_type;
    std::string m_text;
    bool m_inText = false;
};

// Each si opens a new entry and every t inside it appends to that entry, so a string split into
// runs reads back as one.
class SharedStringsReader : public sheets::XmlHandler {
public:
    explicit SharedStringsReader(std::vector<std::string>& strings) : m_strings(strings) {}
    void startElement(const sheets::XmlName& name, const sheets::XmlAttributes&) override {
        if (name.local == "si") m_strings.emplace_back();
        if (name.local == "t") m_inText = true;
    }
    void endElement(const sheets::XmlName& name) override {
        if (name.local == "t") m_inText = false;
    }
    void characters(std::string_view text) override {
        if (m_inText) m_strings.back().append(text);
    }

private:
    std::vector<std::string>& m_strings;
    bool m_inText = false;
};

// The shared strings are read first because the sheet's "s" cells refer to them by index; the part
// is optional, and without it the list stays empty. Only the first worksheet is read.
SheetXml readSheet(const std::filesystem::path& file) {
    const sheets::ZipArchive zip(file);
    std::vector<std::string> shared;
    if (zip.contains("xl/sharedStrings.xml")) {
        SharedStringsReader handler(shared);
        sheets::XmlStreamParser parser(handler);
        const std::string xml = zip.read("xl/sharedStrings.xml");
        parser.feed(xml.data(), xml.size(), true);
    }
    SheetXml sheet;
    SheetReader handler(sheet, shared);
    sheets::XmlStreamParser parser(handler);
    const std::string xml = zip.read("xl/worksheets/sheet1.xml");
    parser.feed(xml.data(), xml.size(), true);
    return sheet;
}

// Four rows: the second is unticked and the longest, the third has "=" in its phrase and both
// numbers, and the fourth holds non-ASCII text.
results::ResultsList sampleList() {
    results::ResultsList list;
    list.append(" big red dog", "3", "12", true);
    list.append(" a much longer phrase that is not ticked", "5", "9", false);
    list.append(" x = y", "=3", "1=2", true);
    list.append(" ça été 日本", "3", "2", true);
    return list;
}

TEST(ResultsWorkbook, WritesPhrasesAsTextAndCountsAsNumbers) {
    ScratchFolder folder;
    const auto file = folder / "results.xlsx";
    const results::ResultsList list = sampleList();
    writeResultsWorkbook(file, results::SpreadsheetTable(list));

    const SheetXml sheet = readSheet(file);
    // List row i lands on sheet row i + 2 below the captions; in row 4, "=3" becomes 3 and "1=2"
    // becomes 12, while the phrase " x = y" keeps its "=".
    EXPECT_EQ(sheet.cells, (std::map<std::string, std::string>{
                               {"A1", "Results"},
                               {"B1", " Word Count"},
                               {"C1", "Frequency"},
                               {"A2", " big red dog"},
                               {"B2", "3"},
                               {"C2", "12"},
                               // row 3 is the unticked row: left empty, not closed up
                               {"A4", " x = y"},
                               {"B4", "3"},
                               {"C4", "12"},
                               {"A5", " ça été 日本"},
                               {"B5", "3"},
                               {"C5", "2"},
                           }));
    // A cell without a type attribute (or "n") is a number; the captions and phrases are text.
    for (const auto& [ref, type] : sheet.types) {
        const bool text = type == "inlineStr" || type == "s" || type == "str";
        const bool number = type.empty() || type == "n";
        // Only columns B and C below row 1 should be numbers; for example, B1 is a caption (text),
        // A2 a phrase (text) and C4 a number.
        const bool wantsNumber = ref[0] != 'A' && ref.substr(1) != "1";
        EXPECT_TRUE(wantsNumber ? number : text) << ref << " is '" << type << "'";
    }
    // Both maps are keyed by reference, so equal sizes mean every cell whose type was seen was
    // also stored when it closed.
    EXPECT_EQ(sheet.types.size(), sheet.cells.size());
    // Nothing but the workbook is left in the folder.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"results.xlsx"});
}

// One row of cells that all ask to be numbers.
class NumberRow : public SheetSource {
public:
    explicit NumberRow(std::vector<std::string> texts) : m_texts(std::move(texts)) {}
    std::size_t rowCount() const override { return 1; }
    int columnCount() const override { return static_cast<int>(m_texts.size()); }
    std::string_view cell(std::size_t, int column) const override {
        return m_texts.at(static_cast<std::size_t>(column));
    }
    // Every cell asks to be a number, so the writer alone decides whether the text qualifies.
    CellKind cellKind(std::size_t, int) const override { return CellKind::Number; }

private:
    std::vector<std::string> m_texts;
};

TEST(ResultsWorkbook, ANumberCellThatIsNotAPlainNumberStaysText) {
    ScratchFolder folder;
    const auto file = folder / "numbers.xlsx";
    const struct {
        const char* ref;
        std::string text;
        bool number;
    } cases[] = {
        {"A1", "12", true},   {"B1", "-3", true},   {"C1", "0.5", true}, {"D1", "1e5", false},
        {"E1", "12a", false}, {"F1", "inf", false}, {"G1", " 7", false}, {"H1", "1,5", false},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.text);
    writeResultsWorkbook(file, NumberRow(texts));
    const SheetXml sheet = readSheet(file);
    for (const auto& c : cases) {
        // The text reads back unchanged whether it was written as a number or as text.
        EXPECT_EQ(sheet.cells.at(c.ref), c.text) << c.ref;
        // Only plain decimals such as "12", "-3" and "0.5" go without a type; an exponent,
        // trailing letters, "inf", a leading space or a comma decimal keeps the cell as text.
        EXPECT_EQ(sheet.types.at(c.ref).empty(), c.number) << c.ref << " " << c.text;
    }
}

TEST(ResultsWorkbook, ColumnsAreAsWideAsTheirWrittenTexts) {
    ScratchFolder folder;
    const auto file = folder / "results.xlsx";
    const results::ResultsList list = sampleList();
    writeResultsWorkbook(file, results::SpreadsheetTable(list));

    const SheetXml sheet = readSheet(file);
    std::map<int, double> widths(sheet.widths.begin(), sheet.widths.end());
    // The stored width is the text's plus under one character of cell padding. The unticked long
    // phrase is not written, so it does not widen column A.
    const std::pair<int, std::string> widest[] = {
        {1, " big red dog"}, {2, " Word Count"}, {3, "Frequency"}};
    // Each column's widest written text is checked: a phrase for A, and the captions for B and C,
    // which are wider than the numbers under them.
    for (const auto& [column, text] : widest) {
        EXPECT_GE(widths.at(column), fittedColumnWidth(text)) << text;
        EXPECT_LT(widths.at(column), fittedColumnWidth(text) + 1.0) << text;
    }

    EXPECT_DOUBLE_EQ(fittedColumnWidth("abc"), 3.0);
    // Three characters give 5.0 here, so the fitted width is not simply a count of characters.
    EXPECT_DOUBLE_EQ(fittedColumnWidth("é日本"), 5.0);
    // A 1000-character text is capped at 255.
    EXPECT_DOUBLE_EQ(fittedColumnWidth(std::string(1000, 'a')), 255.0);
}

TEST(ResultsWorkbook, AnEmptyListGivesTheCaptionsOnly) {
    ScratchFolder folder;
    const auto file = folder / "results.xlsx";
    // Even an empty list writes the caption row.
    writeResultsWorkbook(file, results::SpreadsheetTable(results::ResultsList{}));
    EXPECT_EQ(readSheet(file).cells,
              (std::map<std::string, std::string>{
                  {"A1", "Results"}, {"B1", " Word Count"}, {"C1", "Frequency"}}));
}

TEST(ResultsWorkbook, ReplacesAnEarlierFileAndCutsOverlongTexts) {
    ScratchFolder folder;
    const auto file = folder / "results.xlsx";
    writeBytes(file, "not a workbook");
    results::ResultsList list;
    // The phrase is 40001 characters and the earlier non-workbook file is replaced; the cell reads
    // back as 32767 characters, the space plus 32766 'w's.
    list.append(" " + std::string(40000, 'w'), "1", "2", true);
    writeResultsWorkbook(file, results::SpreadsheetTable(list));
    const SheetXml sheet = readSheet(file);
    EXPECT_EQ(sheet.cells.at("A2"), " " + std::string(32766, 'w'));
}

// A sheet whose only cell lies one row past the last row a sheet holds.
class OneCellTooFar : public SheetSource {
public:
    // The row at index kSheetMaxRows is the sheet's row kSheetMaxRows + 1, one past what a sheet
    // holds (1048576 rows, as the message says).
    std::size_t rowCount() const override { return kSheetMaxRows + 1; }
    int columnCount() const override { return 1; }
    std::string_view cell(std::size_t row, int) const override {
        return row == kSheetMaxRows ? "too far" : "";
    }
};

TEST(ResultsWorkbook, FailuresNameTheFileAndLeaveNothingBehind) {
    ScratchFolder folder;
    // A folder takes the workbook's name, so writing there must fail.
    std::filesystem::create_directory(folder / "folder.xlsx");
    const results::ResultsList empty;
    const results::SpreadsheetTable emptyTable(empty);
    const OneCellTooFar tooFar;
    const struct {
        std::filesystem::path file;
        const SheetSource* sheet;
        std::string cause;
    } cases[] = {
        {folder / "big.xlsx", &tooFar, "the results need more rows than a sheet holds (1048576)"},
        {folder / "folder.xlsx", &emptyTable, "it is a folder, not a file"},
        {folder / "missing" / "r.xlsx", &emptyTable, "the folder does not exist"},
    };
    for (const auto& c : cases) {
        std::string message;
        try {
            writeResultsWorkbook(c.file, *c.sheet);
        } catch (const ExportError& e) {
            message = e.what();
        }
        // Each message names the file and then the cause, after the fixed "cannot write" prefix.
        EXPECT_EQ(message, "cannot write '" + c.file.string() + "': " + c.cause);
    }
    // Only the folder created above remains: neither a failed workbook nor a temporary file is
    // left behind.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"folder.xlsx"});
}

TEST(ResultsWorkbook, AReadOnlyFileIsLeftAsItWasAndAWritableOneKeepsItsMode) {
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const auto locked = folder / "locked.xlsx";
    const auto shared = folder / "shared.xlsx";
    writeBytes(locked, "earlier");
    writeBytes(shared, "earlier");
    ::chmod(locked.c_str(), 0444);
    ::chmod(shared.c_str(), 0660);
    const results::ResultsList list = sampleList();
    std::string message;
    {
        // While this guard lives, a root process acts as an ordinary user, so the 0444 mode
        // refuses the write; it ends with the block before the next write.
        kestrium::testing::AsUnprivilegedUser user;
        try {
            writeResultsWorkbook(locked, results::SpreadsheetTable(list));
        } catch (const ExportError& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "cannot write '" + locked.string() + "': permission denied");
    // The refused save leaves the earlier bytes untouched.
    EXPECT_EQ(readBytes(locked), "earlier");

    writeResultsWorkbook(shared, results::SpreadsheetTable(list));
    // Replacing the writable file keeps its 0660 mode.
    EXPECT_EQ(std::filesystem::status(shared).permissions(), std::filesystem::perms(0660));
    EXPECT_EQ(readSheet(shared).cells.at("A2"), " big red dog");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"locked.xlsx", "shared.xlsx"}));
}

TEST(ResultsWorkbook, ReadsBackThroughTheWorkbookReader) {
    ScratchFolder folder;
    const auto file = folder / "results.xlsx";
    const results::ResultsList list = sampleList();
    writeResultsWorkbook(file, results::SpreadsheetTable(list));

    // The rows by their number on the sheet: the unticked row 3 is empty, whether or not the
    // reader hands it over.
    struct Rows : sheets::SheetSink {
        std::vector<std::string> sheets;
        std::map<uint64_t, std::string> texts;
        // Sheet names are recorded so the test can check that the workbook has exactly one.
        bool beginSheet(const std::string& name, int, uint64_t) override {
            sheets.push_back(name);
            return true;
        }
        bool row(const sheets::Row& row) override {
            // Empty rows are skipped, so row 3 is missing from the map whether or not the reader
            // reports it.
            if (!row.text.empty()) texts[row.number] = std::string(row.text);
            return true;
        }
        // Throwing the error out of the read makes any sheet failure fail the test.
        void sheetFailed(const sheets::ReadError& error) override { throw error; }
    } rows;
    sheets::openWorkbook(file)->read(rows);
    EXPECT_EQ(rows.sheets.size(), 1u);
    // The reader gives each row's cells joined by TAB, with the "=" already gone from the numbers
    // in row 4.
    EXPECT_EQ(rows.texts, (std::map<uint64_t, std::string>{
                              {1, "Results\t Word Count\tFrequency"},
                              {2, " big red dog\t3\t12"},
                              {4, " x = y\t3\t12"},
                              {5, " ça été 日本\t3\t2"},
                          }));
}

}  // namespace
}  // namespace kestrium::results
