// The Excel 2003 XML reader on damaged files (tests/fixtures/xml2003, written by
// tests/fixtures/golden/make_ooxml_fixtures.py) and on workbooks from public projects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "every_sheet.h"
#include "sheet_text.h"
#include "sheets/open_workbook.h"
#include "sheets/readers.h"

namespace kestrium::sheets {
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

// The lines of sheet `sheet`, read through read(); a sheet that fails throws its error.
std::vector<std::string> readAll(Workbook& book, int sheet) {
    const auto sheets = fixtures::readAll(book);
    return static_cast<size_t>(sheet) < sheets.size() ? sheets[static_cast<size_t>(sheet)].lines
                                                      : std::vector<std::string>{};
}

// Every row read: the sheet's index, its number, and each cell's column and text.
struct SeenRow {
    int sheet;
    uint64_t number;
    std::vector<std::pair<uint32_t, std::string>> cells;
    bool operator==(const SeenRow&) const = default;
};
struct Recorder : SheetSink {
    std::vector<SeenRow> rows;
    std::vector<ReadError> failures;
    int sheet = -1;
    bool beginSheet(const std::string&, int index, uint64_t) override {
        sheet = index;
        return true;
    }
    bool row(const Row& row) override {
        SeenRow seen{sheet, row.number, {}};
        for (size_t i = 0; i < row.cellCount; ++i)
            seen.cells.emplace_back(row.cells[i].column, row.cellText(row.cells[i]));
        rows.push_back(std::move(seen));
        return true;
    }
    void sheetFailed(const ReadError& error) override { failures.push_back(error); }
};

TEST(Xml2003Reader, DamageInALaterSheetKeepsTheSheetsBeforeIt) {
    auto book = openXml2003Workbook(fixture("damaged-mid-sheet.xml"));
    Recorder seen;
    book->read(seen);
    EXPECT_EQ(seen.rows, (std::vector<SeenRow>{{0, 1, {{1, "first"}}}, {1, 1, {{1, "a"}}}}));
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0].cause(), Cause::Damaged);
    EXPECT_EQ(seen.failures[0].sheet(), "Two");
    EXPECT_TRUE(std::string(seen.failures[0].what()).starts_with("cannot read sheet 'Two' of '"))
        << seen.failures[0].what();
}

TEST(Xml2003Reader, XmlThatIsNoWorkbookIsDamaged) {
    try {
        openXml2003Workbook(fixture("not-a-workbook.xml"));
        FAIL() << "opened";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.cause(), Cause::Damaged) << e.what();
    }
}

// Rows and cells keep the numbers the file gives them: rows skipped by ss:Index, cells placed by
// ss:Index or after a merge, a row whose first cell is not in column A; a sink that says stop
// ends the read at once.
TEST(Xml2003Reader, RowsAndCellsKeepTheirNumbers) {
    const fs::path path = fs::path(::testing::TempDir()) / "kestrium-xml2003-numbers.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n"
               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
               "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
               "<Worksheet ss:Name=\"One\"><Table>"
               "<Row><Cell><Data ss:Type=\"String\">a</Data></Cell>"
               "<Cell ss:Index=\"3\"><Data ss:Type=\"String\">c</Data></Cell></Row>"
               "<Row><Cell><Data ss:Type=\"String\"></Data></Cell></Row>"
               "<Row ss:Index=\"5\"><Cell ss:Index=\"2\" ss:MergeAcross=\"1\"><Data "
               "ss:Type=\"Number\">2</Data></Cell><Cell><Data ss:Type=\"String\">d</Data></Cell>"
               "</Row><Row><Cell ss:Index=\"4\"><Data ss:Type=\"String\">x</Data></Cell></Row>"
               "</Table></Worksheet>\n"
               "<Worksheet ss:Name=\"Two\"><Table><Row ss:Index=\"3\"><Cell><Data "
               "ss:Type=\"String\">z</Data></Cell></Row></Table></Worksheet>\n"
               "</Workbook>\n";
    }
    auto book = openWorkbook(path);
    Recorder seen;
    book->read(seen);
    EXPECT_TRUE(seen.failures.empty());
    EXPECT_EQ(seen.rows, (std::vector<SeenRow>{{0, 1, {{1, "a"}, {3, "c"}}},
                                               {0, 5, {{2, "2"}, {4, "d"}}},
                                               {0, 6, {{4, "x"}}},
                                               {1, 3, {{1, "z"}}}}));
    EXPECT_EQ(
        fixtures::readAll(*book),
        (std::vector<fixtures::Sheet>{{"One", {"a\t\tc", "\t2\t\td", "\t\t\tx"}}, {"Two", {"z"}}}));

    struct StopAt : Recorder {
        size_t rowsWanted;
        explicit StopAt(size_t n) : rowsWanted(n) {}
        bool row(const Row& r) override { return Recorder::row(r) && rows.size() < rowsWanted; }
    } stop(2);
    book->read(stop);
    EXPECT_EQ(stop.rows.size(), 2u);
    EXPECT_EQ(stop.sheet, 0);
    fs::remove(path);
}

// A workbook of one sheet named `sheetName` whose one cell holds `cell`, written as given.
fs::path writeBook(const std::string& file, const std::string& sheetName, const std::string& cell,
                   const std::string& doctype = "") {
    const fs::path path = fs::path(::testing::TempDir()) / file;
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n"
        << doctype
        << "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
           "<Worksheet ss:Name=\""
        << sheetName << "\"><Table><Row><Cell><Data ss:Type=\"String\">" << cell
        << "</Data></Cell><Cell><Data ss:Type=\"String\">&eacute;t&eacute;</Data></Cell></Row>"
           "</Table></Worksheet>\n</Workbook>\n";
    return path;
}

// Web exports write HTML's named characters into cells and sheet names; each reads as its
// character, once, beside XML's own references.
TEST(Xml2003Reader, HtmlEntitiesReadAsTheirCharacters) {
    const fs::path path = writeBook(
        "kestrium-xml2003-html-entities.xml", "Caf&eacute; &Tau;",
        "&Tau;&alpha;&nbsp;caf&eacute;&eacute; &ndash; &laquo;&amp;&lt;&gt;&#233;&raquo;");
    auto book = openWorkbook(path);
    const std::string row =
        "\u03a4\u03b1\u00a0caf\u00e9\u00e9 \u2013 \u00ab&<>\u00e9\u00bb\t\u00e9t\u00e9";
    const EverySheet seen = readEverySheet(*book);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"Caf\u00e9 \u03a4"}));
    EXPECT_EQ(seen.rows, (std::vector<std::vector<std::string>>{{row}}));
    EXPECT_TRUE(seen.failures.empty());
    fs::remove(path);

    // A web shop's export, Greek written as &Tau;&eacute;&lambda;... throughout.
    const fs::path shop = corpus("PhpSpreadsheet/issue.2157.small.xml");
    if (!fs::exists(shop)) return;
    auto export_ = openWorkbook(shop);
    const auto lines = readAll(*export_, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(
        lines[1].find("\t\u03a4\u03ad\u03bb\u03b5\u03b9\u03b1 \u03cc\u03c1\u03b1\u03c3\u03b7 "
                      "\u03c7\u03c9\u03c1\u03af\u03c2 \u03b3\u03c5\u03b1\u03bb\u03b9\u03ac\t"),
        std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\t\u0395\u03bb\u03bb\u03ac\u03b4\u03b1\t"), std::string::npos)
        << lines[1];
}

// Only names HTML defines are taken; anything else still makes the XML damaged, and a workbook
// that declares entities of its own is still refused.
TEST(Xml2003Reader, XmlDamagedOtherwiseStaysAnError) {
    struct Case {
        const char* what;
        const char* cell;
        const char* doctype;
    };
    const Case cases[] = {
        {"a name HTML does not define", "caf&notanentity;", ""},
        {"a name in the wrong case", "caf&EACUTE;", ""},
        {"a reference without its semicolon", "caf&eacute here", ""},
        {"an element left open", "caf&eacute;<b>", ""},
        {"an entity of its own", "&own;", "<!DOCTYPE Workbook [<!ENTITY own \"x\">]>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = writeBook("kestrium-xml2003-damaged.xml", "One", c.cell, c.doctype);
        try {
            auto book = openWorkbook(path);
            readAll(*book, 0);
            FAIL() << "read without error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.cause(), Cause::Damaged) << e.what();
        }
        fs::remove(path);
    }
}

TEST(Xml2003Reader, CorpusCellTexts) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* file;
        int sheet;
        size_t line;
        const char* text;
    };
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

// A sheet whose content is out of bounds fails alone, after its rows before the fault; the sheets
// after it are read all the same.
TEST(Xml2003Reader, ASheetOutOfBoundsFailsAlone) {
    const fs::path bad = fs::path(::testing::TempDir()) / "kestrium-xml2003-out-of-range.xml";
    {
        std::ofstream out(bad, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n"
               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
               "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
               "<Worksheet ss:Name=\"One\"><Table><Row><Cell><Data ss:Type=\"String\">a "
               "b</Data></Cell>"
               "</Row></Table></Worksheet>\n"
               "<Worksheet ss:Name=\"Far\"><Table><Row><Cell><Data "
               "ss:Type=\"String\">x</Data></Cell></Row>"
               "<Row ss:Index=\"2000000\"><Cell><Data ss:Type=\"String\">y</Data></Cell></Row>"
               "</Table></Worksheet>\n"
               "<Worksheet ss:Name=\"Three\"><Table><Row><Cell ss:Index=\"2\"><Data "
               "ss:Type=\"Number\">3</Data>"
               "</Cell></Row></Table></Worksheet>\n"
               "</Workbook>\n";
    }
    auto book = openWorkbook(bad);
    const EverySheet seen = readEverySheet(*book);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"One", "Far", "Three"}));
    EXPECT_EQ(seen.rows, (std::vector<std::vector<std::string>>{{"a b"}, {"x"}, {"\t3"}}));
    Recorder recorded;
    book->read(recorded);
    ASSERT_EQ(recorded.failures.size(), 1u);
    EXPECT_EQ(recorded.failures[0].sheet(), "Far");
    EXPECT_EQ(recorded.failures[0].cause(), Cause::Damaged);
    EXPECT_NE(std::string(recorded.failures[0].what()).find("a row number is out of range"),
              std::string::npos)
        << recorded.failures[0].what();
    fs::remove(bad);
}

TEST(Xml2003Reader, MalformedCorpusFilesFailCleanly) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    for (const char* name :
         {"PhpSpreadsheet/CorruptedXmlFile.xml", "PhpSpreadsheet/excel2003.short.bad.xml"}) {
        const fs::path path = corpus(name);
        if (!fs::exists(path)) continue;
        // Either the file does not open or a sheet reports its damage; nothing else escapes.
        try {
            auto book = openWorkbook(path);
            fixtures::readAll(*book);
        } catch (const ReadError& e) {
            EXPECT_EQ(e.cause(), Cause::Damaged) << e.what();
        }
    }
}

}  // namespace
}  // namespace kestrium::sheets
