// The Excel 2003 XML reader on damaged files (tests/fixtures/xml2003, written by
// tests/fixtures/golden/make_ooxml_fixtures.py) and on workbooks from public projects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
    return fs::path(KESTRIUM_FIXTURES) / "xml2003" / name;
}
fs::path corpus(const std::string& name) {
    return kestrium::test::corpusFile(name);
}

std::vector<std::string> readAll(Workbook& book, int sheet) {
    std::vector<std::string> lines;
    book.readSheet(sheet, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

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
        FAIL() << "the damaged sheet read without error";
    } catch (const BridgeError& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with("cannot read sheet 'Two' of '")) << what;
        EXPECT_NE(what.find(cause::kDamaged), std::string::npos) << what;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a"}));
}

TEST(Xml2003Reader, XmlThatIsNoWorkbookIsDamaged) {
    try {
        openXml2003Workbook(fixture("not-a-workbook.xml"));
        FAIL() << "opened";
    } catch (const BridgeError& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(cause::kDamaged)) << e.what();
    }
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
// character, once, beside XML's own references, in both ways of reading a workbook.
TEST(Xml2003Reader, HtmlEntitiesReadAsTheirCharacters) {
    const fs::path path = writeBook(
        "kestrium-xml2003-html-entities.xml", "Caf&eacute; &Tau;",
        "&Tau;&alpha;&nbsp;caf&eacute;&eacute; &ndash; &laquo;&amp;&lt;&gt;&#233;&raquo;");
    auto book = openWorkbook(path);
    ASSERT_EQ(book->sheetCount(), 1);
    EXPECT_EQ(book->sheetName(0), "Caf\u00e9 \u03a4");
    const std::string row =
        "\u03a4\u03b1\u00a0caf\u00e9\u00e9 \u2013 \u00ab&<>\u00e9\u00bb\t\u00e9t\u00e9";
    EXPECT_EQ(readAll(*book, 0), (std::vector<std::string>{row}));
    const EverySheet seen = readEverySheet(*book);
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
        } catch (const BridgeError& e) {
            EXPECT_NE(std::string(e.what()).find(cause::kDamaged), std::string::npos) << e.what();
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

// Counting reads every sheet in one pass: the same names and rows as sheet by sheet; a sheet
// whose content is out of bounds fails alone, damage fails the sheet it lies in.
TEST(Xml2003Reader, OnePassReadsWhatSheetBySheetReads) {

    const fs::path bad = fs::path(::testing::TempDir()) / "kestrium-xml2003-out-of-range.xml";
    {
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
                ASSERT_LT(failures, seen.failures.size());
                EXPECT_EQ(seen.failures[failures++], e.what());
            }
            EXPECT_EQ(seen.rows[static_cast<size_t>(s)], lines) << book->sheetName(s);
        }
        EXPECT_EQ(failures, seen.failures.size());
    }
    auto book = openWorkbook(bad);
    const EverySheet seen = readEverySheet(*book);
    EXPECT_EQ(seen.rows, (std::vector<std::vector<std::string>>{{"a b"}, {"x"}, {"\t3"}}));
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_NE(seen.failures[0].find("'Far'"), std::string::npos) << seen.failures[0];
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
            for (int s = 0; s < book->sheetCount(); ++s) readAll(*book, s);
        } catch (const BridgeError& e) {
            EXPECT_NE(std::string(e.what()).find(cause::kDamaged), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kestrium::sheets
