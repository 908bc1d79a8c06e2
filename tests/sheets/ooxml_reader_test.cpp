// The OOXML reader on damaged and extreme packages (tests/fixtures/ooxml, written by
// tests/fixtures/golden/make_ooxml_fixtures.py) and on workbooks from public projects, whose
// expected texts were checked against another spreadsheet application's tab-delimited export.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "progress_reports.h"
#include "sheet_text.h"
#include "sheets/io/zip_archive.h"
#include "sheets/ooxml/ooxml_text.h"
#include "sheets/open_workbook.h"
#include "sheets/readers.h"

namespace kestrium::sheets {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
    return fs::path(KESTRIUM_FIXTURES) / "ooxml" / name;
}
fs::path corpus(const std::string& name) {
    return kestrium::test::corpusFile(name);
}

// What read() hands over, sheet by sheet; it stops the read after `stopAfter` rows when set.
struct Recorder : SheetSink {
    struct Sheet {
        std::string name;
        uint64_t declared = 0;
        std::vector<std::string> lines;
        std::vector<uint64_t> numbers;
        std::vector<std::vector<uint32_t>> columns;
        std::optional<ReadError> failure;
    };
    std::vector<Sheet> sheets;
    size_t rows = 0;
    size_t stopAfter = SIZE_MAX;

    bool beginSheet(const std::string& name, int index, uint64_t declared) override {
        EXPECT_EQ(index, static_cast<int>(sheets.size()));
        sheets.push_back({name, declared, {}, {}, {}, {}});
        return true;
    }
    bool row(const Row& row) override {
        Sheet& sheet = sheets.back();
        sheet.lines.emplace_back(row.text);
        sheet.numbers.push_back(row.number);
        sheet.columns.emplace_back();
        for (size_t i = 0; i < row.cellCount; ++i)
            sheet.columns.back().push_back(row.cells[i].column);
        return ++rows < stopAfter;
    }
    void sheetFailed(const ReadError& error) override { sheets.back().failure = error; }
};

Recorder readBook(Workbook& book, size_t stopAfter = SIZE_MAX) {
    Recorder seen;
    seen.stopAfter = stopAfter;
    book.read(seen);
    return seen;
}

// The lines of sheet `sheet`; a sheet that fails throws its error.
std::vector<std::string> readAll(Workbook& book, int sheet) {
    const auto sheets = fixtures::readAll(book);
    return static_cast<size_t>(sheet) < sheets.size() ? sheets[static_cast<size_t>(sheet)].lines
                                                      : std::vector<std::string>{};
}

// The error `f` throws, if any.
template <typename F>
std::optional<ReadError> errorOf(F&& f) {
    try {
        f();
    } catch (const ReadError& e) {
        return e;
    }
    return std::nullopt;
}

#define SKIP_WITHOUT(path)          \
    KESTRIUM_SKIP_WITHOUT_CORPUS(); \
    if (!fs::exists(path)) GTEST_SKIP() << "not in this checkout: " << (path)

TEST(OoxmlReader, CellTextCleanUp) {
    struct Case {
        const char* raw;
        bool escapes;
        const char* text;
    };
    // Long runs go through the word-at-a-time scan: special bytes at every offset must be seen.
    const Case cases[] = {
        {"a\rb\nc\r\nd\n\ne", true, "a b c d  e"},
        {"abcdefghijklmnop\r\nqrstuvwx", true, "abcdefghijklmnop qrstuvwx"},
        {"0123456789abcdef\tX", false, "0123456789abcdef X"},
        {"0123456_x0041_tail", true, "0123456Atail"},
        {"0123456789_x0041_tail", true, "0123456789Atail"},
        {"0123456789_x0041_tail", false, "0123456789_x0041_tail"},
        {"0123456789abcdef_x000D__x000A_end", true, "0123456789abcdef end"},
        {"_x005F_x0041_ and _x_ and _xZZZZ_", true, "_x0041_ and _x_ and _xZZZZ_"},
        {"_xD83D__xDE00_!", true, "\xF0\x9F\x98\x80!"},
        {"bell_x0007_gone", true, "bellgone"},
        {"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\tz", true,
         "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97 z"},
    };
    for (const auto& c : cases) {
        std::string out = "prefix:";
        appendCellText(out, c.raw, c.escapes);
        EXPECT_EQ(out, std::string("prefix:") + c.text) << c.raw;
    }
}

TEST(OoxmlReader, DamagedPackagesFailToOpenNamingFileAndCause) {
    for (const char* name : {"truncated.xlsx", "not-a-zip.xlsx", "no-workbook.xlsx"}) {
        const auto error = errorOf([&] { openOoxmlWorkbook(fixture(name)); });
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->path(), fixture(name));
        // The zip layer words the damage it finds itself.
        EXPECT_TRUE(std::string(error->what()).ends_with(causeText(Cause::Damaged)))
            << error->what();
    }
    EXPECT_EQ(errorOf([&] { openOoxmlWorkbook(fixture("no-workbook.xlsx")); })->cause(),
              Cause::Damaged);
    EXPECT_EQ(errorOf([&] { openOoxmlWorkbook(fixture("no-workbook.xlsx")); })->what(),
              "cannot open '" + fixture("no-workbook.xlsx").string() +
                  "': the file is damaged or is not a spreadsheet");
}

TEST(OoxmlReader, DamageInsideASheetComesAfterTheRowsBeforeIt) {
    struct Case {
        const char* file;
        const char* detail;
    };
    const Case cases[] = {
        {"malformed-sheet.xlsx", "malformed XML"},
        {"row-out-of-range.xlsx", "1048577"},
        {"column-out-of-range.xlsx", "XFE3"},
        {"column-absurd.xlsx", "ZZZZZZZZZZZZZZ3"},
    };
    for (const auto& c : cases) {
        auto book = openOoxmlWorkbook(fixture(c.file));
        const Recorder seen = readBook(*book);
        ASSERT_EQ(seen.sheets.size(), 1u) << c.file;
        const Recorder::Sheet& sheet = seen.sheets[0];
        EXPECT_EQ(sheet.lines, (std::vector<std::string>{"1", "2"})) << c.file;
        ASSERT_TRUE(sheet.failure) << c.file;
        EXPECT_EQ(sheet.failure->cause(), Cause::Damaged);
        EXPECT_EQ(sheet.failure->sheet(), "Data");
        const std::string what = sheet.failure->what();
        EXPECT_TRUE(what.starts_with("cannot read sheet 'Data' of '")) << what;
        EXPECT_NE(what.find(c.detail), std::string::npos) << what;
    }
}

TEST(OoxmlReader, DamagedSharedStringsAndEntityDeclarationsAreReported) {
    for (const char* name : {"bad-shared-strings.xlsx", "entities.xlsx"}) {
        auto book = openOoxmlWorkbook(fixture(name));
        const auto error = errorOf([&] { readAll(*book, 0); });
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->cause(), Cause::Damaged) << error->what();
    }
}

// Rows keep the sheet's own numbers, the rows between not delivered; cells their columns.
TEST(OoxmlReader, JumpToTheLastRowKeepsItsNumber) {
    auto book = openOoxmlWorkbook(fixture("row-jump.xlsx"));
    const Recorder seen = readBook(*book);
    ASSERT_EQ(seen.sheets.size(), 1u);
    const Recorder::Sheet& sheet = seen.sheets[0];
    EXPECT_EQ(sheet.numbers, (std::vector<uint64_t>{1, 1048576}));
    EXPECT_EQ(sheet.columns, (std::vector<std::vector<uint32_t>>{{1}, {16384}}));
    ASSERT_EQ(sheet.lines.size(), 2u);
    EXPECT_EQ(sheet.lines[1], std::string(16383, '\t') + "2");
    EXPECT_FALSE(sheet.failure);
}

TEST(OoxmlReader, SinkCanStopTheReadEarly) {
    auto book = openOoxmlWorkbook(fixture("row-jump.xlsx"));
    const Recorder seen = readBook(*book, 1);
    ASSERT_EQ(seen.sheets.size(), 1u);
    EXPECT_EQ(seen.sheets[0].numbers, (std::vector<uint64_t>{1}));
}

TEST(OoxmlReader, EncryptedPackagesAreReportedAsPasswordProtected) {
    for (const char* name : {"calamine/pass_protected.xlsx",
                             "ExcelDataReader/agile_AES256_SHA512_CBC_pwd_password.xlsx",
                             "ExcelDataReader/standard_AES128_SHA1_ECB_pwd_password.xlsx"}) {
        SKIP_WITHOUT(corpus(name));
        const auto error = errorOf([&] { openOoxmlWorkbook(corpus(name)); });
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->cause(), Cause::Encrypted) << error->what();
    }
}

TEST(OoxmlReader, EmptyZipIsDamaged) {
    const fs::path path = corpus("ExcelDataReader/EmptyZipFile.xlsx");
    SKIP_WITHOUT(path);
    const auto error = errorOf([&] { openWorkbook(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause(), Cause::Damaged) << error->what();
}

TEST(OoxmlReader, CorpusCellTexts) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* file;
        int sheet;
        size_t line;
        const char* text;
    };
    const Case cases[] = {
        // Accented Latin, Cyrillic and Arabic; empty cells kept between TABs.
        {"ExcelDataReader/TestUnicodeChars.xlsx", 0, 1,
         "\xC3\xA9\xD0\x97\t\xC3\xA0\xC3\xA7\t\xC5\xA3\xC5\x9F\thj\t\xD0\x95\xD0\x96\xD0\x97\t\t\ta"
         "aaa"},
        // Rich text runs joined into one cell.
        {"ExcelDataReader/Test_git_issue_250_richtext.xlsx", 0, 0,
         "Lorem ipsum dolor sit amet, ei pri verterem efficiantur, per id meis idque "
         "deterruisset."},
        // Phonetic runs left out; the ideographic space kept.
        {"calamine/rph.xlsx", 0, 0,
         "\xE8\xAA\xB2\xE3\x81\x8D\xE3\x81\x8F\xE3\x80\x80\xE6\xAF\x9B\xE3\x81\x93"},
        // _x000D_ escapes and line breaks read as one space.
        {"calamine/has_x000D_.xlsx", 0, 0, "ABC DEF"},
        // Formulas show their cached values, strings included.
        {"ExcelDataReader/Test_git_issue_53_Cached_Formula_String_Type.xlsx", 0, 3,
         "1\t,\t1,\tString\tYes\tThis is the case that needs to be handled"},
        // Cached error values as stored, not recalculated.
        {"calamine/errors.xlsx", 0, 3, "#NULL!"},
        // The 1904 date system, and elapsed hours.
        {"calamine/date_1904.xlsx", 0, 0, "2021-01-01\t15"},
        {"calamine/date_1904.xlsx", 0, 2, "255:10:10\t17"},
        // Strict namespaces and the built-in date format.
        {"ExcelDataReader/strict/Test_num_double_date_bool_string.xlsx", 0, 0,
         "1\t1.02\t5/11/2009\t1\tnext value is null\t5/7/2009"},
        // Parts written in UTF-16.
        {"PhpSpreadsheet/utf16be.xlsx", 0, 0, "1"},
        // Parts named with backslashes.
        {"PhpSpreadsheet/Zip-Windows-Directory-Separator.xlsx", 0, 1,
         "184323\tmail_SPDR35Removal_title_032023\tDev Update\t\t\t\t\t\t\t"
         "\xE9\x96\x8B\xE7\x99\xBA\xE3\x83\x81\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xA2\xE3\x83\x83\xE3"
         "\x83\x97"
         "\xE3\x83\x87\xE3\x83\xBC\xE3\x83\x88"},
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

TEST(OoxmlReader, TextCellsShowTheirFormatsTextSection) {
    // Shared strings under the code _-@_- show a blank either side; under General as they are.
    const fs::path path = corpus("ExcelDataReader/Test_Issue_11573_BlankValues.xlsx");
    SKIP_WITHOUT(path);
    auto book = openWorkbook(path);
    const auto lines = readAll(*book, 0);
    ASSERT_GT(lines.size(), 40u);
    EXPECT_TRUE(lines[39].ends_with("\t8000-009\t 40,26 ")) << lines[39];
    EXPECT_TRUE(lines[46].ends_with("\t 62,22 ")) << lines[46];
}

// A sheet's declared extent reaches the reader's caller before the sheet's first row, as a count
// of rows; a sheet that declares none says nothing. The count is only a hint: the last case
// declares every row of a sheet whose rows are few.
TEST(OoxmlReader, DeclaredRowsComeBeforeTheRows) {
    const struct {
        const char* file;
        std::vector<uint64_t> declared;  // 0: none
    } cases[] = {
        {"PhpSpreadsheet/issue.3770.xlsx", {36}},          // A1:AP36
        {"ExcelDataReader/Test_LotsOfSheets.xlsx", {26}},  // B2:P27
        {"PhpSpreadsheet/utf16be.xlsx", {1}},              // A1
        {"calamine/inlineStr_with_value.xlsx", {0}},       // no extent
        {"PhpSpreadsheet/issue.3982.xlsx", {1048576}},     // A1:AMJ1048576
    };
    for (const auto& c : cases) {
        const fs::path path = corpus(c.file);
        SKIP_WITHOUT(path);
        auto book = openWorkbook(path);
        const Recorder seen = readBook(*book);
        ASSERT_FALSE(seen.sheets.empty()) << c.file;
        EXPECT_EQ(std::vector<uint64_t>{seen.sheets[0].declared}, c.declared) << c.file;
        EXPECT_GT(seen.sheets[0].lines.size(), 0u) << c.file;
    }
}

TEST(OoxmlReader, ChartSheetsLeftOutHiddenSheetsKept) {
    const fs::path path = corpus("calamine/any_sheets.xlsx");
    SKIP_WITHOUT(path);
    auto book = openWorkbook(path);
    std::vector<std::string> names;
    for (const auto& sheet : fixtures::readAll(*book)) names.push_back(sheet.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Visible", "Hidden", "VeryHidden"}));
}

TEST(OoxmlReader, SheetWithoutAPartReadsEmpty) {
    const fs::path path = corpus("ExcelDataReader/Test_git_issue_68_NullSheetPath.xlsm");
    SKIP_WITHOUT(path);
    auto book = openWorkbook(path);
    const auto sheets = fixtures::readAll(*book);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"1\t1"}));
    EXPECT_TRUE(sheets[1].lines.empty());
}

// A package of two sheets over shared strings, the first sheet several MiB, so that it is read
// while the shared strings are still being read. Written with libzip into a scratch file; with
// `malformedString`, that string of the table is not well-formed XML.
class LargeSharedStringsBook {
public:
    static constexpr int kStrings = 5000;
    static constexpr int kRows = 60000;

    explicit LargeSharedStringsBook(int malformedString = -1) {
        m_path = fs::temp_directory_path() /
                 ("ooxml_reader_test_" + std::to_string(::getpid()) + ".xlsx");
        const std::string ns = "http://schemas.openxmlformats.org/";
        const std::string rel = ns + "officeDocument/2006/relationships/";
        std::string sst = "<sst xmlns=\"" + ns + "spreadsheetml/2006/main\" uniqueCount=\"" +
                          std::to_string(kStrings) + "\">";
        for (int i = 0; i < kStrings; ++i) {
            sst += i == malformedString ? "<si><t>text</x></si>"
                                        : "<si><t>text " + std::to_string(i) + "</t></si>";
        }
        sst += "</sst>";
        std::string sheet = "<worksheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><sheetData>";
        for (int r = 0; r < kRows; ++r) {
            sheet += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) +
                     "\" t=\"s\"><v>" + std::to_string((r * 7) % kStrings) + "</v></c><c r=\"B" +
                     std::to_string(r + 1) + "\"><v>" + std::to_string(r) + "</v></c></row>";
            m_lines.push_back("text " + std::to_string((r * 7) % kStrings) + "\t" +
                              std::to_string(r));
        }
        sheet += "</sheetData></worksheet>";
        m_parts = {
            {"[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
            {"_rels/.rels", "<Relationships xmlns=\"" + ns +
                                "package/2006/relationships\"><Relationship Id=\"r1\" Type=\"" +
                                rel +
                                "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
            {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" +
                                    ns +
                                    "officeDocument/2006/relationships\"><sheets>"
                                    "<sheet name=\"Data\" sheetId=\"1\" r:id=\"r1\"/>"
                                    "<sheet name=\"Small\" sheetId=\"2\" r:id=\"r2\"/>"
                                    "</sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + ns +
                                               "package/2006/relationships\">"
                                               "<Relationship Id=\"r1\" Type=\"" +
                                               rel +
                                               "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                               "<Relationship Id=\"r2\" Type=\"" +
                                               rel +
                                               "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                                               "<Relationship Id=\"r3\" Type=\"" +
                                               rel +
                                               "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                               "</Relationships>"},
            {"xl/sharedStrings.xml", sst},
            {"xl/worksheets/sheet1.xml", sheet},
            {"xl/worksheets/sheet2.xml",
             "<worksheet xmlns=\"" + ns +
                 "spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
                 "<c r=\"A1\" t=\"s\"><v>3</v></c></row></sheetData></worksheet>"},
        };
        int error = 0;
        zip_t* zip = zip_open(m_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(zip, nullptr);
        for (const auto& [name, text] : m_parts)
            zip_file_add(zip, name.c_str(), zip_source_buffer(zip, text.data(), text.size(), 0), 0);
        EXPECT_EQ(zip_close(zip), 0);
    }
    ~LargeSharedStringsBook() {
        std::error_code ec;
        fs::remove(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    const std::vector<std::string>& lines() const { return m_lines; }

    // Overwrites bytes in the middle of the first sheet's deflated data.
    void damageFirstSheet() {
        std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const size_t name = bytes.find("xl/worksheets/sheet1.xml");
        ASSERT_NE(name, std::string::npos);
        const size_t header = name - 30;
        ASSERT_EQ(bytes.compare(header, 4, "PK\x03\x04"), 0);
        const auto le = [&](size_t at) {
            return static_cast<unsigned char>(bytes[at]) |
                   (static_cast<unsigned char>(bytes[at + 1]) << 8);
        };
        const size_t compressed = le(header + 18) | (static_cast<size_t>(le(header + 20)) << 16);
        f.seekp(static_cast<std::streamoff>(header + 30 + le(header + 26) + le(header + 28) +
                                            compressed / 2));
        f.write(std::string(64, '\x5A').data(), 64);
    }

private:
    fs::path m_path;
    std::vector<std::pair<std::string, std::string>> m_parts;
    std::vector<std::string> m_lines;
};

// The first sheet is read while the shared strings are still being read: a sink that stops early
// ends the read, and every later reading is whole.
TEST(OoxmlReader, SheetReadAlongsideItsStringsReadsWholeStopsAndRereads) {
    LargeSharedStringsBook file;
    auto book = openOoxmlWorkbook(file.path());
    const Recorder stopped = readBook(*book, 3);
    ASSERT_EQ(stopped.sheets.size(), 1u);
    EXPECT_EQ(stopped.sheets[0].lines.size(), 3u);
    for (int again = 0; again < 2; ++again) {
        const auto sheets = fixtures::readAll(*book);
        ASSERT_EQ(sheets.size(), 2u);
        EXPECT_TRUE(sheets[0].lines == file.lines());
        EXPECT_EQ(sheets[1].lines, (std::vector<std::string>{"text 3"}));
    }
}

// Sheets that declare no extent are sized by their markup, and the reader tells how far through
// the sheets' parts it is: from a 32nd of them on, at each doubling up to a half, in inflated
// bytes of all the sheets together, after the rows read so far; again when read again.
TEST(OoxmlReader, TellsHowFarThroughTheSheetsTheReadingIs) {
    LargeSharedStringsBook file;
    auto book = openOoxmlWorkbook(file.path());
    const ZipArchive zip(file.path());
    const uint64_t sheets =
        *zip.size("xl/worksheets/sheet1.xml") + *zip.size("xl/worksheets/sheet2.xml");
    EXPECT_EQ(book->textBytesHint(), sheets / 4);
    const uint64_t rows = LargeSharedStringsBook::kRows + 1;
    const auto first = fixtures::expectProgressReports(*book, sheets, rows);
    EXPECT_EQ(fixtures::expectProgressReports(*book, sheets, rows), first);
}

// Damage in a sheet read alongside its strings reaches the sink after the rows before it, as the
// sheet's own cause, and the next sheet is read; what a sink throws comes out as it is, and the
// workbook stays readable.
TEST(OoxmlReader, SheetReadAlongsideItsStringsReportsDamageAndSurvivesAThrowingSink) {
    {
        LargeSharedStringsBook file;
        auto book = openOoxmlWorkbook(file.path());
        struct Throwing : Recorder {
            bool row(const Row&) override { throw std::runtime_error("the counter failed"); }
        } throwing;
        try {
            book->read(throwing);
            ADD_FAILURE() << "the sink's error was lost";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the counter failed");
        }
        EXPECT_TRUE(readAll(*book, 0) == file.lines());
    }
    LargeSharedStringsBook file;
    file.damageFirstSheet();
    auto book = openOoxmlWorkbook(file.path());
    const Recorder seen = readBook(*book);
    ASSERT_EQ(seen.sheets.size(), 2u);
    const auto& lines = seen.sheets[0].lines;
    ASSERT_TRUE(seen.sheets[0].failure);
    EXPECT_EQ(seen.sheets[0].failure->cause(), Cause::Damaged) << seen.sheets[0].failure->what();
    EXPECT_EQ(seen.sheets[0].failure->sheet(), "Data");
    ASSERT_LT(lines.size(), file.lines().size());
    EXPECT_GT(lines.size(), 1000u);  // the damage is in the middle
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), file.lines().begin()));
    EXPECT_EQ(seen.sheets[1].lines, (std::vector<std::string>{"text 3"}));
    EXPECT_FALSE(seen.sheets[1].failure);
}

// Shared strings damaged halfway: every sheet gives the rows its strings allow (up to the first
// row that needs a string past the damage, the same rows whatever the threads' timing), then fails
// with the shared strings' cause, even a sheet that needs no string past the damage.
TEST(OoxmlReader, DamagedSharedStringsFailEverySheetAfterTheRowsTheyAllow) {
    constexpr int kDamaged = 2500;
    LargeSharedStringsBook file(kDamaged);
    // Row r needs string (7 r) mod 5000: row 358 is the first to need one past the damage.
    const std::vector<std::string> allowed(file.lines().begin(), file.lines().begin() + 358);
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto book = openOoxmlWorkbook(file.path());
        for (int again = 0; again < 2; ++again) {
            const Recorder seen = readBook(*book);
            ASSERT_EQ(seen.sheets.size(), 2u);
            for (const auto& sheet : seen.sheets) {
                ASSERT_TRUE(sheet.failure) << sheet.name;
                EXPECT_EQ(sheet.failure->cause(), Cause::Damaged);
                const std::string what = sheet.failure->what();
                EXPECT_TRUE(what.starts_with("cannot read sheet '" + sheet.name + "' of '"))
                    << what;
                EXPECT_NE(what.find("': the file is damaged or is not a spreadsheet: the shared "
                                    "strings are malformed XML ("),
                          std::string::npos)
                    << what;
            }
            EXPECT_TRUE(seen.sheets[0].lines == allowed) << seen.sheets[0].lines.size();
            EXPECT_EQ(seen.sheets[1].lines, (std::vector<std::string>{"text 3"}));
        }
    }
}

}  // namespace
}  // namespace kestrium::sheets
