// The Excel 2003 XML reader on damaged files (tests/fixtures/xml2003, written by
// tests/fixtures/golden/make_ooxml_fixtures.py) and on workbooks from public projects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/readers.h"
#include "bridge/spreadsheet_bridge.h"
#include "corpus.h"
#include "every_sheet.h"

namespace kestrium::bridge {
namespace {

using test_support::EverySheet;
using test_support::readEverySheet;

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
    return fs::path(KESTRIUM_FIXTURES) / "xml2003" / name;
}
fs::path corpus(const std::string& name) {
    return kestrium::test::corpusFile(name);
}

// Collects every line the reader passes to the callback, which answers true each time. A
// BridgeError thrown by readSheet goes to the caller, and the lines gathered so far go with the
// local vector, so tests that check partial output use their own callback instead.
std::vector<std::string> readAll(Workbook& book, int sheet) {
    std::vector<std::string> lines;
    book.readSheet(sheet, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

// Sheet 0 must read in full even though sheet 1 is damaged. The lines vector lives outside the
// try, so the row delivered before the damage ("a") can be checked after the throw.
TEST(Xml2003Reader, DamageInALaterSheetKeepsTheSheetsBeforeIt) {
    auto book = openXml2003Workbook(fixture("damaged-mid-sheet.xml"));
    ASSERT_EQ(book->sheetCount(), 2);
    EXPECT_EQ(book->sheetName(1), "Two");
    EXPECT_EQ(readAll(*book, 0), (std::vector<std::string>{"first"}));
    std::vector<std::string> lines;
    try {
        book->readSheet(1, [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });
        // Reached only when readSheet returns normally; FAIL() then ends the test.
        FAIL() << "the damaged sheet read without error";
    } catch (const BridgeError& e) {
        const std::string what = e.what();
        // The message names the sheet by its name in quotes, then the file, and carries the damage
        // cause somewhere after that.
        EXPECT_TRUE(what.starts_with("cannot read sheet 'Two' of '")) << what;
        EXPECT_NE(what.find(cause::kDamaged), std::string::npos) << what;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a"}));
}

// Here opening, not reading, fails, and the message must end with the damage cause.
TEST(Xml2003Reader, XmlThatIsNoWorkbookIsDamaged) {
    try {
        openXml2003Workbook(fixture("not-a-workbook.xml"));
        FAIL() << "opened";
    } catch (const BridgeError& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(cause::kDamaged)) << e.what();
    }
}

TEST(Xml2003Reader, CorpusCellTexts) {
    // Skips the whole test without the corpus; a single absent file is passed over by the exists
    // check in the loop.
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* file;
        int sheet;
        size_t line;
        const char* text;
    };
    // line is a zero-based index into readAll's lines (the failure message adds one). Cells in a
    // line are joined by tabs, and an empty cell leaves an empty field: 5 picks the sixth line.
    const Case cases[] = {
        // Rich text in HTML elements; a cell note's text left out; cached formula values.
        {"PhpSpreadsheet/Excel2003XMLTest.xml", 0, 0,
         "Test String 1\t1\t5\t\tA\tE\t\t6\t\tAE\t\tPhpSpreadsheet"},
        // Booleans, with and without a formula.
        {"PhpSpreadsheet/excel2003.xml", 0, 5,
         "Test #3\t1.23\tTRUE\tTRUE\t\t\t\t22\t\t\tGreen\tGreen\t\tThin Line"},
        // ISO-8859-1 text decoded.
        {"PhpSpreadsheet/excel2003.iso8859-1.xml", 0, 0, "Voil\xC3\xA0"},
    };
    for (const auto& c : cases) {
        const fs::path path = corpus(c.file);
        if (!fs::exists(path)) continue;
        auto book = openWorkbook(path);
        const auto lines = readAll(*book, c.sheet);
        ASSERT_GT(lines.size(), c.line) << c.file;
        EXPECT_EQ(lines[c.line], c.text) << c.file << " line " << c.line + 1;
    }
}

// Counting reads every sheet in one pass: the same names and rows as sheet by sheet; a sheet
// whose content is out of bounds fails alone, damage fails the sheet it lies in.
TEST(Xml2003Reader, OnePassReadsWhatSheetBySheetReads) {

    // Sheet "Far" holds a row at index 2000000, which the one-pass read must report as a failure
    // of that sheet alone. Sheet "Three" puts its only cell at index 2, so its line starts with a
    // tab.
    const fs::path bad = fs::path(::testing::TempDir()) / "kestrium-xml2003-out-of-range.xml";
    {
        // The inner scope closes the stream, so the file is complete on disk before it is opened.
        std::ofstream out(bad, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n"
               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
               "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
               "<Worksheet ss:Name=\"One\"><Table><Row><Cell><Data ss:Type=\"String\">a b</Data></Cell>"
               "</Row></Table></Worksheet>\n"
               "<Worksheet ss:Name=\"Far\"><Table><Row><Cell><Data ss:Type=\"String\">x</Data></Cell></Row>"
               "<Row ss:Index=\"2000000\"><Cell><Data ss:Type=\"String\">y</Data></Cell></Row>"
               "</Table></Worksheet>\n"
               "<Worksheet ss:Name=\"Three\"><Table><Row><Cell ss:Index=\"2\"><Data ss:Type=\"Number\">3</Data>"
               "</Cell></Row></Table></Worksheet>\n"
               "</Workbook>\n";
    }
    std::vector<fs::path> files = {fs::path(KESTRIUM_FIXTURES) / "golden" / "xml2003-formats" / "book.xml", bad,
                                   fixture("damaged-mid-sheet.xml")};
    for (const char* name : {"PhpSpreadsheet/Excel2003XMLTest.xml", "PhpSpreadsheet/excel2003.xml"}) {
        if (fs::exists(corpus(name))) files.push_back(corpus(name));
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        auto book = openWorkbook(file);
        // One pass gives the names, the rows of each sheet and the failure messages in sheet
        // order. The loop below reads each sheet on its own and compares the two.
        const EverySheet seen = readEverySheet(*book);
        ASSERT_EQ(static_cast<int>(seen.names.size()), book->sheetCount());
        size_t failures = 0;
        for (int s = 0; s < book->sheetCount(); ++s) {
            EXPECT_EQ(seen.names[static_cast<size_t>(s)], book->sheetName(s));
            std::vector<std::string> lines;
            try {
                book->readSheet(s, [&](std::string_view line) {
                    lines.emplace_back(line);
                    return true;
                });
            } catch (const BridgeError& e) {
                // Guards the index before seen.failures is read; failures walks the one-pass
                // messages in the order the sheet-by-sheet reads throw.
                ASSERT_LT(failures, seen.failures.size());
                EXPECT_EQ(seen.failures[failures++], e.what());
            }
            // Compared for failed sheets too: the lines a sheet gave before its error must match
            // what the one pass kept for it.
            EXPECT_EQ(seen.rows[static_cast<size_t>(s)], lines) << book->sheetName(s);
        }
        EXPECT_EQ(failures, seen.failures.size());
    }
    auto book = openWorkbook(bad);
    const EverySheet seen = readEverySheet(*book);
    // "Far" keeps "x", read before the out-of-range row. "Three" is still read after "Far" failed,
    // and its "\t3" has an empty first column.
    EXPECT_EQ(seen.rows, (std::vector<std::vector<std::string>>{{"a b"}, {"x"}, {"\t3"}}));
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_NE(seen.failures[0].find("'Far'"), std::string::npos) << seen.failures[0];
    fs::remove(bad);
}

TEST(Xml2003Reader, MalformedCorpusFilesFailCleanly) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    for (const char* name :
         {"PhpSpreadsheet/CorruptedXmlFile.xml", "PhpSpreadsheet/issue.2157.small.xml",
          "PhpSpreadsheet/excel2003.short.bad.xml"}) {
        const fs::path path = corpus(name);
        if (!fs::exists(path)) continue;
        // Either the file does not open or a sheet reports its damage; nothing else escapes.
        try {
            auto book = openWorkbook(path);
            for (int s = 0; s < book->sheetCount(); ++s) readAll(*book, s);
        } catch (const BridgeError& e) {
            EXPECT_NE(std::string(e.what()).find(cause::kDamaged), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kestrium::bridge
