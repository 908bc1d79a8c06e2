// Tests of the OpenDocument spreadsheet reader (ods packages and flat fods files). The fixtures
// are written by tests/fixtures/odf/make_fixtures.py.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.h"
#include "progress_reports.h"
#include "sheet_text.h"
#include "sheets/open_workbook.h"
#include "sheets/readers.h"

namespace kestrium::sheets {
namespace {

using Lines = std::vector<std::string>;

const std::filesystem::path kOdf = std::filesystem::path(KESTRIUM_FIXTURES) / "odf";
const std::filesystem::path kGolden = std::filesystem::path(KESTRIUM_FIXTURES) / "golden";
const std::filesystem::path kCorpus = kestrium::test::corpusDir();

// One sheet as read() hands it over: its rows (numbered, with their cells' columns and texts, and
// as lines) and, when it failed, why.
struct SheetRead {
    std::string name;
    Lines lines;
    std::vector<std::pair<uint64_t, std::vector<std::pair<uint32_t, std::string>>>> rows;
    std::optional<Cause> failed;
    std::string message;
};

// Reads the workbook through read(), stopping before sheet `stopBefore` when it is not -1.
std::vector<SheetRead> readBook(Workbook& book, int stopBefore = -1) {
    struct Gather : SheetSink {
        std::vector<SheetRead> sheets;
        int stopBefore = -1;
        bool beginSheet(const std::string& name, int index, uint64_t) override {
            EXPECT_EQ(index, static_cast<int>(sheets.size()));
            if (index == stopBefore) return false;
            sheets.push_back({name, {}, {}, {}, {}});
            return true;
        }
        bool row(const Row& row) override {
            SheetRead& sheet = sheets.back();
            sheet.lines.emplace_back(row.text);
            auto& cells =
                sheet.rows.emplace_back(row.number, std::vector<std::pair<uint32_t, std::string>>{})
                    .second;
            for (size_t i = 0; i < row.cellCount; ++i) {
                cells.emplace_back(row.cells[i].column, row.cellText(row.cells[i]));
            }
            return true;
        }
        void sheetFailed(const ReadError& error) override {
            sheets.back().failed = error.cause();
            sheets.back().message = error.what();
        }
    } gather;
    gather.stopBefore = stopBefore;
    book.read(gather);
    return std::move(gather.sheets);
}

Lines readLines(Workbook& book, int sheet) {
    const std::vector<SheetRead> sheets = readBook(book);
    const SheetRead& read = sheets.at(static_cast<size_t>(sheet));
    EXPECT_FALSE(read.failed) << read.message;
    return read.lines;
}

Lines sheetNames(Workbook& book) {
    Lines names;
    for (const SheetRead& sheet : readBook(book)) names.push_back(sheet.name);
    return names;
}

// A flat document of `tables` written to a temporary file, removed with it.
class FlatDocument {
public:
    FlatDocument(const std::string& name, const std::string& tables)
        : m_path(std::filesystem::temp_directory_path() /
                 ("kestrium-odf-" + std::to_string(::getpid()) + "-" + name)) {
        std::ofstream(m_path, std::ios::binary)
            << "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
               "<office:spreadsheet>"
            << tables << "</office:spreadsheet></office:body></office:document>";
    }
    ~FlatDocument() { std::filesystem::remove(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::string table(const std::string& name, const std::string& rows) {
    return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

TEST(OdfReader, SheetNamesInWorkbookOrder) {
    const struct {
        std::filesystem::path file;
        Lines names;
    } cases[] = {
        {kGolden / "odf-basic" / "book.ods", {"Repeats", "Text", "Empty"}},
        {kGolden / "odf-basic" / "book.fods", {"Repeats", "Text", "Empty"}},
        {kGolden / "odf-merged-groups" / "book.ods", {"Merged", "Groups"}},
        // A table without a name is named after its position.
        {kOdf / "edges.ods", {"Values", "Sheet2", "Tall", "Bomb", "Last"}},
        {kOdf / "prefixes.fods", {"One", "Two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const auto book = openWorkbook(c.file);
        EXPECT_EQ(sheetNames(*book), c.names);
    }
}

// Every case is read from the package and from the flat file with the same content.
TEST(OdfReader, RowsAndCellsAsTabDelimitedText) {
    const struct {
        std::string book;
        int sheet;
        Lines lines;
    } cases[] = {
        // Repeated rows and cells are written out; the empty rows between are written once
        // something follows them; trailing empty cells (16378 of them) and rows (over a million)
        // are not.
        {"odf-basic", 0, {"a\t\t\t7\t7\t7", "a\t\t\t7\t7\t7", "", "", "", "\t\t\t\td"}},
        // White space runs read as one space; text:s gives its count of spaces; text:tab and
        // text:line-break one space each; paragraphs are joined by a space; annotations are not
        // cell text; entities are decoded; an empty paragraph is an empty cell.
        {"odf-basic",
         1,
         {"lead and trail\tx   y z\tone two three\t<a&b> \"q\"", "first second bold link\ta b",
          "\tend", "Ünïcödé ✓ 漢字 😀"}},
        // A whole grid of empty cells is no text at all.
        {"odf-basic", 2, {}},
        // Covered cells of a merged area hold their place as empty cells.
        {"odf-merged-groups", 0, {"M\t\tR", "\t\tS", "\tT"}},
        // Header rows and (nested, hidden) row groups are rows like the others.
        {"odf-merged-groups", 1, {"head", "g1", "g2 hidden", "after"}},
    };
    for (const auto& c : cases) {
        for (const char* name : {"book.ods", "book.fods"}) {
            const auto file = kGolden / c.book / name;
            SCOPED_TRACE(file.string() + " sheet " + std::to_string(c.sheet));
            const auto book = openWorkbook(file);
            EXPECT_EQ(readLines(*book, c.sheet), c.lines);
        }
    }
}

// Paragraph text is copied eight bytes at a time up to the next TAB, line break or space after a
// space: runs of every length, white space of every kind at every place in a word of eight and
// across words of eight, and text in several scripts, must read as a simple reading reads them.
TEST(OdfReader, WhiteSpaceRunsReadAsOneSpaceWhereverTheyFall) {
    const std::vector<std::string> pieces = {
        "a", "bc", "defghij", "klmnopqr", "stuvwxyz0123456", "caf\xC3\xA9", "\xE6\x97\xA5",
        "\xF0\x9F\x98\x80", " ", "  ", "\t", "\n", " \t\n ", "&amp;", "&#32;"};
    // What the reader should make of it: each run of blanks one space, none at the start (a
    // reference to a space is a blank like any other).
    auto expected = [](const std::string& text) {
        std::string out;
        bool blank = true;
        for (size_t i = 0; i < text.size(); ++i) {
            std::string c(1, text[i]);
            if (text.compare(i, 5, "&amp;") == 0) {
                c = "&";
                i += 4;
            } else if (text.compare(i, 5, "&#32;") == 0) {
                c = " ";
                i += 4;
            }
            if (c == " " || c == "\t" || c == "\n") {
                if (!blank) out += ' ';
                blank = true;
            } else {
                out += c;
                blank = false;
            }
        }
        return out;
    };
    std::string rows;
    Lines lines;
    std::mt19937 random(7);  // variant 7 of the texts
    for (int r = 0; r < 200; ++r) {
        std::string text;
        const int count = r % 40;
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
        }
        rows += "<table:table-row><table:table-cell><text:p>" + text +
                "</text:p></table:table-cell><table:table-cell><text:p>x</text:p>"
                "</table:table-cell></table:table-row>";
        lines.push_back(expected(text) + "\tx");
    }
    const FlatDocument doc("blanks.fods", table("Blanks", rows));
    const auto book = openWorkbook(doc.path());
    EXPECT_EQ(readLines(*book, 0), lines);
}

TEST(OdfReader, NamespacesDecideNotPrefixes) {
    const auto book = openFlatOpenDocumentWorkbook(kOdf / "prefixes.fods");
    EXPECT_EQ(readLines(*book, 0), Lines{"a  b"});
    EXPECT_EQ(readLines(*book, 1), Lines{"c\tc"});
}

TEST(OdfReader, MarkupThatOnlyLooksLikeASheetIsPassedOver) {
    // Comments and processing instructions holding table tags, CDATA, '>' and '/' in attribute
    // values, a table written as a single empty tag, references in a sheet name.
    const auto book = openWorkbook(kOdf / "tricky.fods");
    ASSERT_EQ(sheetNames(*book), (Lines{"R&D <1>", "Self", "a/b>c"}));
    EXPECT_EQ(readLines(*book, 0), Lines{"a <b> ]\tc"});
    EXPECT_EQ(readLines(*book, 1), Lines{});
    EXPECT_EQ(readLines(*book, 2), Lines{"kept"});
}

TEST(OdfReader, ValueShownWhenTheWriterLeftOutTheText) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    EXPECT_EQ(
        readLines(*book, 0),
        (Lines{"1.5\t1E+20\t0.25\t3\t2024-03-05\t2024-03-05 14:30:00\t14:30:05\t36:00:00\tTRUE\t"
               "tab inside",
               // The display text, even an empty one, wins over the value.
               "1,50 €\t\tFALSE"}));
    EXPECT_EQ(readLines(*book, 1), Lines{});
}

TEST(OdfReader, RowsPastTheLastSheetRowAreDropped) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    const Lines lines = readLines(*book, 2);  // "x" repeated 2,000,000 times
    ASSERT_EQ(lines.size(), 1048576u);
    EXPECT_EQ(lines.front(), "x");
    EXPECT_EQ(lines.back(), "x");
}

TEST(OdfReader, RowAndColumnNumbersAreTheSheetsOwn) {
    // A repeated block of empty rows, repeated and covered cells, a first cell past column A, a
    // repeated row with text.
    const std::string cell = "<table:table-cell><text:p>";
    const std::string end = "</text:p></table:table-cell>";
    const FlatDocument document(
        "numbered.fods",
        table("N", "<table:table-row><table:table-cell/><table:table-cell/>" + cell + "C1" + end +
                       "</table:table-row>"
                       "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell "
                       "table:number-columns-repeated=\"5\"/></table:table-row>"
                       "<table:table-row>" +
                       cell + "A5" + end +
                       "<table:covered-table-cell/><table:table-cell "
                       "table:number-columns-repeated=\"2\"><text:p>r</text:p></table:table-cell>"
                       "</table:table-row>"
                       "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/>" +
                       cell + "B" + end + "</table:table-row>"));
    const auto book = openWorkbook(document.path());
    const std::vector<SheetRead> sheets = readBook(*book);
    ASSERT_EQ(sheets.size(), 1u);
    using Cells = std::vector<std::pair<uint32_t, std::string>>;
    // The empty rows between are delivered with no text, as lines, so that every row is there.
    EXPECT_EQ(sheets[0].rows, (decltype(sheets[0].rows){{1, Cells{{3, "C1"}}},
                                                        {2, Cells{}},
                                                        {3, Cells{}},
                                                        {4, Cells{}},
                                                        {5, Cells{{1, "A5"}, {3, "r"}, {4, "r"}}},
                                                        {6, Cells{{2, "B"}}},
                                                        {7, Cells{{2, "B"}}}}));
    EXPECT_EQ(sheets[0].lines, (Lines{"\t\tC1", "", "", "", "A5\t\tr\tr", "\tB", "\tB"}));
}

TEST(OdfReader, RepeatsThatFillTheGridAreRefused) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    const std::vector<SheetRead> sheets = readBook(*book);
    ASSERT_EQ(sheets.size(), 5u);
    EXPECT_EQ(sheets[3].name, "Bomb");
    EXPECT_EQ(sheets[3].failed, Cause::TooLarge) << sheets[3].message;
    EXPECT_EQ(sheets[3].lines, Lines{});
    // The sheets after it are still read.
    EXPECT_EQ(sheets[4].lines, Lines{"last"});
    EXPECT_FALSE(sheets[4].failed);
}

// A sheet's text is only guessed from the content's size, so the reader tells how far through the
// content it is: from a 32nd of it on, at each doubling up to a half, in bytes of the content
// (here the flat file's), after the rows read so far.
TEST(OdfReader, TellsHowFarThroughTheContentTheReadingIs) {
    std::string rows;
    for (int r = 0; r < 40000; ++r) {
        rows += "<table:table-row><table:table-cell><text:p>answer " + std::to_string(r) +
                " of the survey</text:p></table:table-cell></table:table-row>";
    }
    const FlatDocument doc("progress.fods", table("Answers", rows));
    const auto book = openWorkbook(doc.path());
    fixtures::expectProgressReports(*book, std::filesystem::file_size(doc.path()), 40000);
}

TEST(OdfReader, AWorkbookCanBeReadAgain) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    const std::vector<SheetRead> first = readBook(*book);
    const std::vector<SheetRead> again = readBook(*book);
    ASSERT_EQ(first.size(), again.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, again[i].name);
        EXPECT_EQ(first[i].lines, again[i].lines) << first[i].name;
        EXPECT_EQ(first[i].failed, again[i].failed) << first[i].name;
    }
}

TEST(OdfReader, SinkStopsOrFailsTheRead) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    struct StopAtThird : SheetSink {
        int rows = 0;
        int sheets = 0;
        bool beginSheet(const std::string&, int, uint64_t) override { return ++sheets > 0; }
        bool row(const Row&) override { return ++rows < 3; }
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
    } stop;
    book->read(stop);
    EXPECT_EQ(stop.rows, 3);
    EXPECT_EQ(stop.sheets, 3);  // the third row read, in the third sheet, ended the read

    // Stopped before a sheet, none of it is read.
    const std::vector<SheetRead> firstTwo = readBook(*book, 2);
    ASSERT_EQ(firstTwo.size(), 2u);
    EXPECT_EQ(firstTwo[1].name, "Sheet2");

    // A failure of the receiver reaches the caller as it was thrown.
    struct Throw : SheetSink {
        bool beginSheet(const std::string&, int, uint64_t) override { return true; }
        bool row(const Row&) override { throw std::logic_error("stop"); }
        void sheetFailed(const ReadError&) override {}
    } thrower;
    EXPECT_THROW(book->read(thrower), std::logic_error);
    EXPECT_EQ(readLines(*book, 4), Lines{"last"});

    // So does one thrown from inside the parse (the sheet begun as its table is met), and the
    // parse it stopped leaves nothing behind.
    struct ThrowAtSecondSheet : SheetSink {
        int sheets = 0;
        bool beginSheet(const std::string&, int, uint64_t) override {
            if (++sheets == 2) throw std::logic_error("stop");
            return true;
        }
        bool row(const Row&) override { return true; }
        void sheetFailed(const ReadError&) override {}
    } beginThrower;
    EXPECT_THROW(book->read(beginThrower), std::logic_error);
    EXPECT_EQ(beginThrower.sheets, 2);
    EXPECT_EQ(readLines(*book, 4), Lines{"last"});
}

TEST(OdfReader, DamageInsideASheetDeliversTheRowsBeforeIt) {
    const auto book = openWorkbook(kOdf / "damaged-mid-sheet.ods");
    const std::vector<SheetRead> sheets = readBook(*book);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "First");
    EXPECT_EQ(sheets[0].lines, (Lines{"one", "two"}));
    EXPECT_FALSE(sheets[0].failed);
    EXPECT_EQ(sheets[1].name, "Second");
    EXPECT_EQ(sheets[1].lines, (Lines{"r1", "r2"}));
    EXPECT_EQ(sheets[1].failed, Cause::Damaged);
    // The message names the sheet and the file, in the words a user reads.
    EXPECT_EQ(sheets[1].message, "cannot read sheet 'Second' of '" +
                                     (kOdf / "damaged-mid-sheet.ods").string() +
                                     "': the file is damaged or is not a spreadsheet");
}

TEST(OdfReader, BadFilesAreRefusedWithTheirCause) {
    const struct {
        std::filesystem::path file;
        Cause cause;
    } cases[] = {
        {kOdf / "encrypted.ods", Cause::Encrypted},
        {kOdf / "not-xml.ods", Cause::Encrypted},  // ciphertext the manifest does not mention
        {kOdf / "no-content.ods", Cause::Damaged},
        {kOdf / "truncated.ods", Cause::Damaged},
        {kOdf / "corrupt-deflate.ods", Cause::Damaged},
        {kOdf / "damaged-head.ods", Cause::Damaged},
        {kOdf / "text-document.fods", Cause::Damaged},
        {kOdf / "missing.ods", Cause::Missing},
        {kOdf / "missing.fods", Cause::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const bool flat = c.file.extension() == ".fods";
        try {
            const auto book =
                flat ? openFlatOpenDocumentWorkbook(c.file) : openOpenDocumentWorkbook(c.file);
            fixtures::readAll(*book);
            ADD_FAILURE() << "read without error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.path(), c.file);
            // The zip layer still words some of its causes itself (as Cause::Other).
            if (e.cause() == Cause::Other) {
                EXPECT_TRUE(std::string_view(e.what()).ends_with(causeText(c.cause))) << e.what();
            } else {
                EXPECT_EQ(e.cause(), c.cause) << e.what();
            }
        }
    }
}

// Files from other projects: the cases they were made for.
TEST(OdfReader, CorpusFiles) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    {
        const auto book = openWorkbook(kCorpus / "calamine" / "with-annotation.ods");
        EXPECT_EQ(readLines(*book, 0), Lines{"cell a.1"});
    }
    {
        const auto book = openWorkbook(kCorpus / "calamine" / "special_cells.ods");
        const Lines lines = readLines(*book, 0);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "Value  With spaces");
        EXPECT_EQ(lines[2], "Value   With 3 spaces");
    }
    {
        const auto book = openWorkbook(kCorpus / "PhpSpreadsheet" / "RepeatedCells.ods");
        EXPECT_EQ(readLines(*book, 0), Lines{"TestA\t\t\t\tTestE\t\tTestG\tA\tA\tA\tTestK"});
    }
    EXPECT_THROW(openWorkbook(kCorpus / "calamine" / "pass_protected.ods"), ReadError);
    {
        const auto book = openWorkbook(kCorpus / "calamine" / "issue_594_dos.ods");
        EXPECT_TRUE(readBook(*book).at(0).failed);
    }
}

// Text a few bytes of the file ask for (repeated rows, counted spaces) is bounded for the whole
// workbook: a small file of many sheets, or of many cells of counted spaces, is refused rather
// than read for minutes.
TEST(OdfReader, TextAskedForByCountsIsBoundedAcrossTheWorkbook) {
    // About 100 MiB each once repeated: two fit the workbook's budget, the third does not.
    const std::string bigRows =
        "<table:table-row table:number-rows-repeated=\"1048576\">"
        "<table:table-cell><text:p>" +
        std::string(99, 'x') + "</text:p></table:table-cell></table:table-row>";
    const std::string spacesCell =
        "<table:table-cell><text:p>x<text:s text:c=\"1048576\"/></text:p></table:table-cell>";
    std::string spacesRow = "<table:table-row>";
    for (int i = 0; i < 300; ++i) spacesRow += spacesCell;
    spacesRow += "</table:table-row>";
    // Within the budget, but one row of 70 MiB: refused on its own, so that a row never grows
    // to hundreds of megabytes.
    std::string longRow = "<table:table-row>";
    for (int i = 0; i < 70; ++i) longRow += spacesCell;
    longRow += "</table:table-row>";
    const std::string lastRow =
        "<table:table-row><table:table-cell><text:p>last</text:p></table:table-cell></"
        "table:table-row>";

    const struct {
        std::string file;
        std::string tables;
        std::vector<bool> refused;  // per sheet
    } cases[] = {
        {"sheets.fods",
         table("A", bigRows) + table("B", bigRows) + table("C", bigRows) + table("D", lastRow),
         {false, false, true, false}},
        {"spaces.fods", table("S", spacesRow) + table("D", lastRow), {true, false}},
        {"long-row.fods", table("L", longRow) + table("D", lastRow), {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const FlatDocument document(c.file, c.tables);
        const auto book = openWorkbook(document.path());
        const std::vector<SheetRead> sheets = readBook(*book);
        ASSERT_EQ(sheets.size(), c.refused.size());
        for (size_t i = 0; i < sheets.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.refused[i]) {
                EXPECT_EQ(sheets[i].failed, Cause::TooLarge) << sheets[i].message;
            } else {
                EXPECT_FALSE(sheets[i].failed) << sheets[i].message;
            }
        }
    }
}

}  // namespace
}  // namespace kestrium::sheets
