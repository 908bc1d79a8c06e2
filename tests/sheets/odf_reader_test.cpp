// Tests of the OpenDocument spreadsheet reader (ods packages and flat fods files). The fixtures
// are written by tests/fixtures/odf/make_fixtures.py.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sheets/readers.h"
#include "sheets/open_workbook.h"
#include "corpus.h"
#include "every_sheet.h"

namespace kestrium::sheets {
namespace {

using test_support::EverySheet;
using test_support::readEverySheet;

using Lines = std::vector<std::string>;

const std::filesystem::path kOdf = std::filesystem::path(KESTRIUM_FIXTURES) / "odf";
const std::filesystem::path kGolden = std::filesystem::path(KESTRIUM_FIXTURES) / "golden";
const std::filesystem::path kCorpus = kestrium::test::corpusDir();

Lines readLines(Workbook& book, int sheet) {
    Lines lines;
    book.readSheet(sheet, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

Lines sheetNames(Workbook& book) {
    Lines names;
    for (int i = 0; i < book.sheetCount(); ++i) names.push_back(book.sheetName(i));
    return names;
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

TEST(OdfReader, RepeatsThatFillTheGridAreRefused) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    size_t delivered = 0;
    try {
        book->readSheet(3, [&](std::string_view) {
            ++delivered;
            return true;
        });
        FAIL() << "a sheet claiming a billion rows of a billion cells was read";
    } catch (const BridgeError& e) {
        EXPECT_NE(std::string(e.what()).find("'Bomb'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(cause::kTooLarge), std::string::npos) << e.what();
    }
    EXPECT_EQ(delivered, 0u);
    // The sheets after it are still read.
    EXPECT_EQ(readLines(*book, 4), Lines{"last"});
}

TEST(OdfReader, SheetsReadInAnyOrderAndAgain) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    EXPECT_EQ(readLines(*book, 4), Lines{"last"});
    EXPECT_EQ(readLines(*book, 1), Lines{});
    EXPECT_EQ(readLines(*book, 4), Lines{"last"});
    EXPECT_THROW(readLines(*book, 5), BridgeError);
    EXPECT_THROW(readLines(*book, -1), BridgeError);
}

TEST(OdfReader, SinkStopsOrFailsTheRead) {
    const auto book = openOpenDocumentWorkbook(kOdf / "edges.ods");
    int seen = 0;
    book->readSheet(2, [&](std::string_view) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);

    // A failure of the receiver reaches the caller as it was thrown.
    EXPECT_THROW(
        book->readSheet(2, [](std::string_view) -> bool { throw std::logic_error("stop"); }),
        std::logic_error);
    EXPECT_EQ(readLines(*book, 4), Lines{"last"});
}

TEST(OdfReader, DamageInsideASheetDeliversTheRowsBeforeIt) {
    const auto book = openWorkbook(kOdf / "damaged-mid-sheet.ods");
    ASSERT_EQ(sheetNames(*book), (Lines{"First", "Second"}));
    EXPECT_EQ(readLines(*book, 0), (Lines{"one", "two"}));
    Lines lines;
    try {
        book->readSheet(1, [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });
        FAIL() << "damaged sheet read without error";
    } catch (const BridgeError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("'Second'"), std::string::npos) << what;
        EXPECT_NE(what.find("damaged-mid-sheet.ods"), std::string::npos) << what;
        EXPECT_NE(what.find(cause::kDamaged), std::string::npos) << what;
    }
    EXPECT_EQ(lines, (Lines{"r1", "r2"}));
}

// Counting reads every sheet in one pass: the same names and rows as sheet by sheet, damage
// reported as the damaged sheet's failure after the rows before it, and a stop when asked.
TEST(OdfReader, OnePassReadsWhatSheetBySheetReads) {
    for (const auto& file : {kGolden / "odf-basic" / "book.ods", kGolden / "odf-basic" / "book.fods",
                             kOdf / "edges.ods", kOdf / "prefixes.fods", kOdf / "tricky.fods"}) {
        SCOPED_TRACE(file.string());
        const auto book = openWorkbook(file);
        const EverySheet seen = readEverySheet(*book);
        EXPECT_EQ(seen.names, sheetNames(*book));
        ASSERT_EQ(seen.rows.size(), seen.names.size());
        for (size_t i = 0; i < seen.rows.size(); ++i) {
            std::vector<std::string> expected;
            try {
                expected = readLines(*book, static_cast<int>(i));
            } catch (const BridgeError&) {
                continue;  // the refused grid-filling sheet: a failure in both ways of reading
            }
            EXPECT_EQ(seen.rows[i], expected) << seen.names[i];
        }
    }

    const auto damaged = openWorkbook(kOdf / "damaged-mid-sheet.ods");
    const EverySheet seen = readEverySheet(*damaged);
    EXPECT_EQ(seen.names, (Lines{"First", "Second"}));
    EXPECT_EQ(seen.rows, (std::vector<Lines>{{"one", "two"}, {"r1", "r2"}}));
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_NE(seen.failures[0].find("'Second'"), std::string::npos) << seen.failures[0];

    const auto edges = openWorkbook(kOdf / "edges.ods");
    EXPECT_EQ(readEverySheet(*edges, 2).names, (Lines{"Values", "Sheet2"}));
}

TEST(OdfReader, BadFilesAreRefusedWithTheirCause) {
    const struct {
        std::filesystem::path file;
        std::string_view cause;
    } cases[] = {
        {kOdf / "encrypted.ods", cause::kEncrypted},
        {kOdf / "not-xml.ods", cause::kEncrypted},  // ciphertext the manifest does not mention
        {kOdf / "no-content.ods", cause::kDamaged},
        {kOdf / "truncated.ods", cause::kDamaged},
        {kOdf / "corrupt-deflate.ods", cause::kDamaged},
        {kOdf / "damaged-head.ods", cause::kDamaged},
        {kOdf / "text-document.fods", cause::kDamaged},
        {kOdf / "missing.ods", cause::kMissing},
        {kOdf / "missing.fods", cause::kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const bool flat = c.file.extension() == ".fods";
        try {
            const auto book =
                flat ? openFlatOpenDocumentWorkbook(c.file) : openOpenDocumentWorkbook(c.file);
            for (int i = 0; i < book->sheetCount(); ++i) readLines(*book, i);
            ADD_FAILURE() << "read without error";
        } catch (const BridgeError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.file.filename().string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.cause), std::string::npos) << what;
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
    EXPECT_THROW(openWorkbook(kCorpus / "calamine" / "pass_protected.ods"), BridgeError);
    {
        const auto book = openWorkbook(kCorpus / "calamine" / "issue_594_dos.ods");
        EXPECT_THROW(readLines(*book, 0), BridgeError);
    }
}

// Text a few bytes of the file ask for (repeated rows, counted spaces) is bounded for the whole
// workbook: a small file of many sheets, or of many cells of counted spaces, is refused rather
// than read for minutes.
TEST(OdfReader, TextAskedForByCountsIsBoundedAcrossTheWorkbook) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kestrium-odf-budget-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& tables) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary)
            << "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
               "<office:spreadsheet>"
            << tables << "</office:spreadsheet></office:body></office:document>";
        return path;
    };
    const auto table = [](const std::string& name, const std::string& rows) {
        return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
    };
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
        const auto book = openWorkbook(write(c.file, c.tables));
        ASSERT_EQ(book->sheetCount(), static_cast<int>(c.refused.size()));
        for (int i = 0; i < book->sheetCount(); ++i) {
            SCOPED_TRACE(i);
            size_t bytes = 0;
            try {
                book->readSheet(i, [&](std::string_view line) {
                    bytes += line.size();
                    return true;
                });
                EXPECT_FALSE(c.refused[static_cast<size_t>(i)]) << bytes << " bytes read";
            } catch (const BridgeError& e) {
                EXPECT_TRUE(c.refused[static_cast<size_t>(i)]) << e.what();
                EXPECT_NE(std::string(e.what()).find(cause::kTooLarge), std::string::npos)
                    << e.what();
            }
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrium::sheets
