// Tests of the xls (BIFF) reader: sample workbooks from public projects, and small record
// streams built here to reach the edge cases (CONTINUE splits, cells out of order, damaged
// records, encryption) that a sample shows only by luck.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "numfmt/number_format.h"
#include "sheets/crypto/office_crypto.h"
#include "sheets/io/ole_container.h"
#include "sheets/readers.h"
#include "sheets/open_workbook.h"
#include "corpus.h"
#include "ole_file_writer.h"
#include "every_sheet.h"

namespace fs = std::filesystem;
using namespace kestrium::sheets;
namespace numfmt = kestrium::numfmt;

namespace {

using test_support::readEverySheet;

const fs::path kCorpus = kestrium::test::corpusDir();

// A sheet as read(), each row at its own number: lines[n - 1] is row n, rows the sheet skips
// empty (a row met again out of order is put where it is met).
struct Sheet {
    std::string name;
    std::vector<std::string> lines;
};

// Reads the whole workbook; the first sheet that fails ends the read with its error, thrown.
std::vector<Sheet> readRows(Workbook& book) {
    struct Gather : SheetSink {
        std::vector<Sheet> sheets;
        bool beginSheet(const std::string& name, int, uint64_t) override {
            sheets.push_back({name, {}});
            return true;
        }
        bool row(const Row& row) override {
            auto& lines = sheets.back().lines;
            while (lines.size() + 1 < row.number) lines.emplace_back();
            lines.emplace_back(row.text);
            return true;
        }
        void sheetFailed(const ReadError& error) override { throw error; }
    } gather;
    book.read(gather);
    return std::move(gather.sheets);
}

std::vector<Sheet> readFile(const fs::path& path) {
    auto book = openWorkbook(path);
    return readRows(*book);
}

// The error of opening `path`, or nothing when it opens.
std::optional<ReadError> openError(const fs::path& path) {
    try {
        openBiffWorkbook(path);
    } catch (const ReadError& e) {
        return e;
    }
    return std::nullopt;
}

// The cause of the error of opening `path`; Cause::Other also when it opens.
Cause openCause(const fs::path& path) {
    const auto error = openError(path);
    return error ? error->cause() : Cause::Other;
}

// ---- building record streams ----

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
std::string f64(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}
std::string rec(unsigned type, const std::string& data) {
    return le16(type) + le16(static_cast<unsigned>(data.size())) + data;
}
std::string utf16(const std::u16string& s) {
    std::string out;
    for (const char16_t c : s) out += le16(c);
    return out;
}
// A BIFF8 XLUnicodeString with a 16-bit count, compressed.
std::string xlString(const std::string& latin1) {
    return le16(static_cast<unsigned>(latin1.size())) + '\0' + latin1;
}
std::string cellHead(unsigned row, unsigned col, unsigned xf) {
    return le16(row) + le16(col) + le16(xf);
}
uint32_t rkInt(int v) {
    return (static_cast<uint32_t>(v) << 2) | 2;
}

// A bare BIFF8 workbook: globals with the given records and one sheet "Data" holding `cells`.
std::string biff8Book(const std::string& globals, const std::string& cells) {
    const std::string bof = rec(0x0809, le16(0x0600) + le16(0x0005) + le32(0) + le32(0) + le32(0));
    const std::string xfs = rec(0x00E0, le16(0) + le16(0) + std::string(16, '\0')) +
                            rec(0x00E0, le16(0) + le16(164) + std::string(16, '\0'));
    const std::string format = rec(0x041E, le16(164) + xlString("0.0"));
    auto boundSheet = [](uint32_t offset) {
        return rec(0x0085, le32(offset) + '\0' + '\0' + '\4' + '\0' + "Data");
    };
    const std::string head = bof + format + xfs + globals;
    const std::string tail = rec(0x000A, "");
    const uint32_t sheetAt =
        static_cast<uint32_t>(head.size() + boundSheet(0).size() + tail.size());
    const std::string sheetBof =
        rec(0x0809, le16(0x0600) + le16(0x0010) + le32(0) + le32(0) + le32(0));
    return head + boundSheet(sheetAt) + tail + sheetBof + cells + rec(0x000A, "");
}

class BiffFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("biff-reader-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // An OLE compound file holding the given streams.
    fs::path writeOle(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& streams) {
        const fs::path p = m_dir / name;
        kestrium::sheets::fixtures::writeOleFile(p, streams);
        return p;
    }

    fs::path m_dir;
};

}  // namespace

// ---- sample workbooks ----

struct CorpusLine {
    const char* file;
    int sheet;
    const char* sheetName;
    int line;
    const char* text;
    bool wholeLine = true;  // else the line starts with `text`
};

class BiffCorpus : public ::testing::TestWithParam<CorpusLine> {};

TEST_P(BiffCorpus, ReadsTheCellAsShown) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    const CorpusLine& c = GetParam();
    const auto sheets = readFile(kCorpus / c.file);
    ASSERT_LT(c.sheet, static_cast<int>(sheets.size()));
    const Sheet& s = sheets[static_cast<size_t>(c.sheet)];
    EXPECT_EQ(s.name, c.sheetName);
    ASSERT_LT(c.line, static_cast<int>(s.lines.size()));
    const std::string& line = s.lines[static_cast<size_t>(c.line)];
    if (c.wholeLine) {
        EXPECT_EQ(line, c.text);
    } else {
        EXPECT_TRUE(line.starts_with(c.text)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, BiffCorpus,
    ::testing::Values(
        // BIFF8: Arabic, Cyrillic and accented Latin; an empty cell inside a row.
        CorpusLine{"ExcelDataReader/TestUnicodeChars.xls", 0, "Sheet1", 1,
                   "éЗ\tàç\tţş\thj\tЕЖЗ\t\t\taaaa"},
        CorpusLine{"ExcelDataReader/TestUnicodeChars.xls", 0, "Sheet1", 2,
                   "gdf\taaaa\tةةلك\taaaa\tةةلك\taaaa\tةةلك\taaaa"},
        // Japanese strings split by CONTINUE records right after their characters.
        CorpusLine{"ExcelDataReader/StringContinuationAfterCharacterData.xls", 17, "Table15", 1,
                   "\t第15表 家電大型専門店都道府県別販売額等及び前年同月比増減率"},
        CorpusLine{"calamine/sst_continue.xls", 0, "Sheet1", 0,
                   "This is a long string with a serial number at the end 0001"},
        // Strings and the booleans Excel shows as TRUE and FALSE.
        CorpusLine{"ExcelDataReader/Test_num_double_date_bool_string.xls", 0, "Sheet1", 0,
                   "1\t1.02\t5/11/2009\t1\tnext value is null\t5/7/2009"},
        // Bare BIFF2 and BIFF3 streams; error values.
        CorpusLine{"ExcelDataReader/as3xls_BIFF2.xls", 0, "as3xls_BIFF2", 3,
                   "4\tyou doing\tSaturday\t14.7543176023568\t87.0410757253369"},
        CorpusLine{"ExcelDataReader/Test_git_issue_466_biff3.xls", 0, "Sheet1", 0,
                   "#DIV/0!\t#N/A\t#VALUE!\t#NAME?\t#REF!"},
        // A bare stream whose BOF gives version 0, mixing every version's records.
        CorpusLine{"ExcelDataReader/Test_git_issue_368_header.xls", 0, "Sheet1", 0,
                   "BIFF2\t1234.5678\t1234"},
        CorpusLine{"ExcelDataReader/Test_git_issue_368_header.xls", 0, "Sheet1", 1,
                   "BIFF3-5\t8765.4321\t4321"},
        // BIFF2 cells carry their own number format index.
        CorpusLine{"ExcelDataReader/Test_git_issue_368_formats.xls", 0,
                   "Test_git_issue_368_formats", 10, "10 0.00"},
        // BIFF5 without a CODEPAGE record: Cyrillic text in the fonts' character set.
        CorpusLine{
            "ExcelDataReader/Test_git_issue_411.xls", 0, "Sheet1", 1,
            "\tУниверсальный передаточный документ\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tСчет-фактура №",
            false},
        // BIFF5 in the Mac Central European code page, sheet name included.
        CorpusLine{"PhpSpreadsheet/maccentraleurope.biff5.xls", 0, "Ärkusz1", 0,
                   "NumerPolisy\tNumerWyceny\tNrRejestracyjny\tVIN\tRodzajPojazdu\tMarka\tModel\tPr"
                   "zebieg\tŁadowność\tPojemnoscSilnika\tMocSilnika\tRodzajPaliwa\tLiczbaMiejsc\tRo"
                   "kProdukcji\tDataPierwszejRejestracji\tWycenaPojazdu"},
        // An OLE container whose small-block table sector count is far too large.
        CorpusLine{"ExcelDataReader/ExcelLibrary_newdoc.xls", 0, "First Sheet", 2,
                   "9999999\t\tText string\t\tSecond string"},
        // A sheet entry whose stream offset is wrong: the sheet is found by its order.
        CorpusLine{"ExcelDataReader/Test_git_issue624.xls", 0, "Confirmation Sheet", 9,
                   "Transref. AM\tNEWM/CANC\tRel. transref.\tPortfolio ID  AM\tPortfolio ID "
                   "KVG\tPortfolio name",
                   false}));

TEST(BiffReader, ListsWorksheetsIncludingHiddenOnesButNoCharts) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    auto book = openBiffWorkbook(kCorpus / "calamine/any_sheets.xls");
    const auto sheets = readRows(*book);
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "Visible");
    EXPECT_EQ(sheets[1].name, "Hidden");
    EXPECT_EQ(sheets[2].name, "VeryHidden");
    EXPECT_EQ(sheets[0].lines,
              (std::vector<std::string>{
                  "1\t2", "3\t4", "5\t6", "",
                  "This workbook contains 4 sheets: Visible, Hidden, VeryHidden and Chart"}));
    EXPECT_TRUE(sheets[1].lines.empty());
}

TEST(BiffReader, ReadsEverySheetOfALargeContinuedWorkbook) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    const auto sheets =
        readFile(kCorpus / "ExcelDataReader/StringContinuationAfterCharacterData.xls");
    ASSERT_EQ(sheets.size(), 29u);
    size_t lines = 0;
    for (const auto& s : sheets) lines += s.lines.size();
    EXPECT_GT(lines, 1000u);
}

struct OpenFailure {
    const char* file;
    Cause cause;
};

class BiffCorpusFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(BiffCorpusFailure, NamesTheCause) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    const auto error = openError(kCorpus / GetParam().file);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause(), GetParam().cause) << error->what();
    EXPECT_EQ(error->path(), kCorpus / GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, BiffCorpusFailure,
    ::testing::Values(
        // FILEPASS with a password of the user's: XOR obfuscation, RC4 CryptoAPI at 128 and 40
        // bits.
        OpenFailure{"ExcelDataReader/Test_git_issue_242_xor_pwd_password.xls", Cause::Encrypted},
        OpenFailure{"ExcelDataReader/Test_git_issue_242_std_rc4_pwd_password.xls",
                    Cause::Encrypted},
        OpenFailure{"ExcelDataReader/Test_git_issue_477_crypto_keylength40.xls", Cause::Encrypted},
        // A password-protected OOXML workbook in its OLE envelope.
        OpenFailure{"ExcelDataReader/agile_AES128_SHA1_CBC_pwd_password.xlsb", Cause::Encrypted},
        // Not workbooks, or broken ones.
        OpenFailure{"ExcelDataReader/TestFail_Binary.xls", Cause::Damaged},
        OpenFailure{"ExcelDataReader/Test_git_issue_382_oom.xls", Cause::Damaged},
        OpenFailure{"PhpSpreadsheet/oleloop.xls", Cause::Damaged},
        OpenFailure{"calamine/too_small.xls", Cause::Damaged}));

// Fuzzed files must read or fail cleanly: no crash, no hang, no runaway allocation.
TEST(BiffReader, DamagedSamplesFailCleanly) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    for (const char* file :
         {"calamine/OOM_alloc.xls", "calamine/OOM_alloc2.xls",
          "ExcelDataReader/Test_Issue_12556_corrupt.xls",
          "PhpSpreadsheet/pr.4687.excel.badendian.xls", "calamine/ptgexp-truncated-operand.xls",
          "PhpSpreadsheet/CF_Basic_Comparisons.xls"}) {
        SCOPED_TRACE(file);
        try {
            auto book = openBiffWorkbook(kCorpus / file);
            readEverySheet(*book);
        } catch (const ReadError&) {
        }
    }
}

// ---- record streams built here ----

TEST_F(BiffFiles, PlacesCellsByRowAndColumnWhateverTheirOrder) {
    const std::string sst = rec(
        0x00FC, le32(3) + le32(3) + xlString("first") + xlString("second row") + xlString("late"));
    std::string cells;
    cells += rec(0x0208, le16(0) + std::string(14, '\0'));
    cells += rec(0x0208, le16(1) + std::string(14, '\0'));
    // Within a row block cells may come in any order.
    cells += rec(0x00FD, cellHead(1, 0, 0) + le32(1));
    cells += rec(0x0203, cellHead(0, 2, 1) + f64(1.5));
    cells += rec(0x00FD, cellHead(0, 0, 0) + le32(0));
    cells += rec(0x00D7, le32(0));
    // Next block: MULRK, booleans and errors, formula results.
    cells += rec(0x0208, le16(3) + std::string(14, '\0'));
    cells += rec(0x00BD, le16(3) + le16(1) + le16(0) + le32(rkInt(7)) + le16(1) +
                             le32(rkInt(314) | 1) + le16(0) + le32(rkInt(-2)) + le16(3));
    cells += rec(0x0205, cellHead(4, 0, 0) + '\1' + '\0');
    cells += rec(0x0205, cellHead(4, 1, 0) + '\7' + '\1');
    cells += rec(0x0205, cellHead(4, 2, 0) + '\0' + '\0');
    const std::string stringResult = std::string("\0\0\0\0\0\0\xFF\xFF", 8);
    cells += rec(0x0006, cellHead(5, 0, 0) + stringResult + le16(0) + le32(0) + le16(0));
    cells += rec(0x04BC, std::string(10, '\0'));  // a shared formula may stand before the STRING
    cells += rec(0x0207, xlString("from a formula"));
    cells += rec(0x0006, cellHead(5, 1, 0) + std::string("\1\0\0\0\0\0\xFF\xFF", 8) + le16(0) +
                             le32(0) + le16(0));
    cells += rec(0x0006, cellHead(5, 2, 0) + std::string("\2\0\x2A\0\0\0\xFF\xFF", 8) + le16(0) +
                             le32(0) + le16(0));
    cells += rec(0x0006, cellHead(5, 3, 1) + f64(2.25) + le16(0) + le32(0) + le16(0));
    // Line breaks and TABs inside a cell; a blank cell at the end of the row.
    cells += rec(0x0204, cellHead(6, 0, 0) + xlString("one\r\ntwo\nthree\rfour\tfive"));
    cells += rec(0x0201, cellHead(6, 3, 0));
    // A string index past the table and a column past any sheet are skipped.
    cells += rec(0x00FD, cellHead(7, 1, 0) + le32(99));
    cells += rec(0x0203, cellHead(8, 40000, 0) + f64(1));
    cells += rec(0x00FD, cellHead(8, 0, 0) + le32(2));

    const auto sheets = readFile(write("cells.xls", biff8Book(sst, cells)));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, "Data");
    const std::vector<std::string> expected{
        "first\t\t" + numfmt::formatNumber(1.5, "0.0"),
        "second row",
        "",
        "\t" + numfmt::formatNumber(7, "General") + "\t" + numfmt::formatNumber(3.14, "0.0") + "\t" +
            numfmt::formatNumber(-2, "General"),
        "TRUE\t#DIV/0!\tFALSE",
        "from a formula\tFALSE\t#N/A\t" + numfmt::formatNumber(2.25, "0.0"),
        "one two three four five",
        "",
        "late",
    };
    EXPECT_EQ(sheets[0].lines, expected);
}

// Rows carry the sheet's own numbers and cells their columns, from the cell records' 0-based
// places: rows the sheet skips are not handed on, and a row met again in a later row block
// (written where it is met) still says where it stands.
TEST_F(BiffFiles, RowsAndCellsCarryTheirPlacesInTheSheet) {
    std::string cells;
    cells += rec(0x0204, cellHead(1, 2, 0) + xlString("C2"));
    cells += rec(0x0204, cellHead(4, 3, 0) + xlString("D5"));
    cells += rec(0x0204, cellHead(4, 0, 0) + xlString("A5"));
    cells += rec(0x0204, cellHead(4, 1, 0) + xlString(""));
    cells += rec(0x00D7, le32(0));
    cells += rec(0x0204, cellHead(1, 1, 0) + xlString("B2 late"));
    struct Place {
        uint64_t row;
        std::string text;
        std::vector<std::pair<uint32_t, std::string>> cells;
        bool operator==(const Place&) const = default;
    };
    struct Gather : SheetSink {
        std::vector<Place> rows;
        bool beginSheet(const std::string&, int, uint64_t) override { return true; }
        bool row(const Row& row) override {
            Place place{row.number, std::string(row.text), {}};
            for (size_t i = 0; i < row.cellCount; ++i)
                place.cells.emplace_back(row.cells[i].column, row.cellText(row.cells[i]));
            rows.push_back(std::move(place));
            return true;
        }
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
    } gather;
    openWorkbook(write("places.xls", biff8Book("", cells)))->read(gather);
    const std::vector<Place> expected{
        {2, "\t\tC2", {{3, "C2"}}},
        {5, "A5\t\t\tD5", {{1, "A5"}, {4, "D5"}}},
        {2, "\tB2 late", {{2, "B2 late"}}},
    };
    EXPECT_EQ(gather.rows, expected);
}

TEST_F(BiffFiles, PlacesCellsOfASheetWithoutRowBlocks) {
    // Some writers put cells column by column and write no ROW records at all.
    const std::string sst = rec(0x00FC, le32(4) + le32(4) + xlString("a1") + xlString("a2") +
                                            xlString("b1") + xlString("b2"));
    std::string cells;
    cells += rec(0x00FD, cellHead(0, 0, 0) + le32(0));
    cells += rec(0x00FD, cellHead(1, 0, 0) + le32(1));
    cells += rec(0x00FD, cellHead(0, 1, 0) + le32(2));
    cells += rec(0x00FD, cellHead(1, 1, 0) + le32(3));
    const auto sheets = readFile(write("columns.xls", biff8Book(sst, cells)));
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"a1\tb1", "a2\tb2"}));
}

TEST_F(BiffFiles, LaterCellAtOnePlaceWinsAndNoCellIsLost) {
    std::string cells;
    cells += rec(0x0208, le16(0) + std::string(14, '\0'));
    cells += rec(0x0204, cellHead(0, 0, 0) + xlString("old"));
    cells += rec(0x0204, cellHead(0, 0, 0) + xlString("new"));
    cells += rec(0x0204, cellHead(1, 0, 0) + xlString("b"));
    cells += rec(0x00D7, le32(0));
    // A cell for a row already written (its block is closed) is still delivered, on a line of
    // its own where it is met.
    cells += rec(0x0204, cellHead(0, 1, 0) + xlString("straggler"));
    cells += rec(0x0204, cellHead(2, 0, 0) + xlString("c"));
    const auto sheets = readFile(write("dup.xls", biff8Book("", cells)));
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"new", "b", "\tstraggler", "c"}));
}

TEST_F(BiffFiles, JoinsSharedStringsSplitAcrossContinueRecords) {
    // String 1 starts compressed and goes on in UTF-16 after a CONTINUE (new flag byte).
    // String 2 has rich-text runs and phonetic data; its characters end exactly where the SST
    // record ends, so the CONTINUE starts with the runs, without a flag byte.
    std::string sst = le32(3) + le32(3);
    sst += le16(6) + '\0' + "ABC";
    std::string cont1 = std::string(1, '\1') + utf16(u"DEé");
    cont1 += le16(2) + '\x0C' + le16(2) + le32(3);
    std::string cont2 = std::string("\0\0\1\0\2\0\1\0", 8) + "xyz";  // 2 runs, 3 bytes of phonetics
    cont2 += le16(3) + '\0' + "end";
    cont1 += "Hi";  // the characters of string 2, compressed, ending the record
    const std::string globals = rec(0x00FC, sst) + rec(0x003C, cont1) + rec(0x003C, cont2);
    std::string cells;
    cells += rec(0x00FD, cellHead(0, 0, 0) + le32(0));
    cells += rec(0x00FD, cellHead(0, 1, 0) + le32(1));
    cells += rec(0x00FD, cellHead(0, 2, 0) + le32(2));
    const auto sheets = readFile(write("sst.xls", biff8Book(globals, cells)));
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"ABCDEé\tHi\tend"}));
}

// Each text is read as a shared string and as a cell's own string, compressed (Latin-1) and in
// UTF-16: ASCII runs of every length around the eight bytes copied at a time, broken by
// characters that need encoding, NULs some writers pad with, surrogates paired and lone, and the
// line breaks and TABs a cell reads as spaces.
TEST_F(BiffFiles, DecodesTextOfEitherWidthAsWritten) {
    struct Case {
        std::string latin1;  // empty: the text has no compressed form
        std::u16string utf16;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a", u"a", "a"},
        {"seven77", u"seven77", "seven77"},
        {"eight888 and then more than sixteen", u"eight888 and then more than sixteen",
         "eight888 and then more than sixteen"},
        {"caf\xE9 cr\xE8me br\xFBl\xE9\xE9", u"caf\u00E9 cr\u00E8me br\u00FBl\u00E9\u00E9",
         "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\xC3\xA9"},
        {std::string("pad\0ded\0", 8), std::u16string(u"pad\0ded\0", 8), "padded"},
        {"\xFF\x80\x7F"
         "abc",
         u"\u00FF\u0080\u007Fabc",
         "\xC3\xBF\xC2\x80\x7F"
         "abc"},
        {"one\r\ntwo\rthree\nfour\tfive", u"one\r\ntwo\rthree\nfour\tfive",
         "one two three four five"},
        {"", u"smile \xD83D\xDE00 twice \xD83D\xDE00",
         "smile \xF0\x9F\x98\x80 twice \xF0\x9F\x98\x80"},
        {"", u"lone \xD800high", "lone \xEF\xBF\xBDhigh"},
        {"", u"lone \xDC00low", "lone \xEF\xBF\xBDlow"},
        {"", u"ends high \xD800", "ends high \xEF\xBF\xBD"},
        {"", u"\x4E2D\x6587 and ascii", "\xE4\xB8\xAD\xE6\x96\x87 and ascii"},
    };
    // One string as the SST and a LABEL hold it.
    auto compressed = [](const std::string& latin1) {
        return le16(static_cast<unsigned>(latin1.size())) + '\0' + latin1;
    };
    auto wide = [](const std::u16string& text) {
        return le16(static_cast<unsigned>(text.size())) + '\1' + utf16(text);
    };
    std::string strings;
    uint32_t count = 0;
    std::string cells;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::vector<std::string> forms;
        if (!c.latin1.empty()) forms.push_back(compressed(c.latin1));
        forms.push_back(wide(c.utf16));
        for (const std::string& form : forms) {
            const auto row = static_cast<unsigned>(expected.size());
            strings += form;
            cells += rec(0x00FD, cellHead(row, 0, 0) + le32(count++));
            cells += rec(0x0204, cellHead(row, 1, 0) + form);
            expected.push_back(c.expected + "\t" + c.expected);
        }
    }
    const std::string globals = rec(0x00FC, le32(count) + le32(count) + strings);
    const auto sheets = readFile(write("widths.xls", biff8Book(globals, cells)));
    EXPECT_EQ(sheets[0].lines, expected);
}

// A sheet without row blocks holds its cells until they pass a limit; the rows before the open
// one are then written out and the open row's cells, their texts moved, wait for the rest of it.
TEST_F(BiffFiles, CellsHeldPastTheLimitKeepTheirTexts) {
    std::string cells;
    std::vector<std::string> expected;
    for (unsigned row = 0; row < 3; ++row) {
        cells += rec(0x0204, cellHead(row, 0, 0) + xlString("row " + std::to_string(row + 1)));
        expected.push_back("row " + std::to_string(row + 1));
    }
    // Row 4: a cell written twice (the later one wins), then cells of 60,000 letters each, a
    // letter of their own, past the limit of held text; then the row goes on.
    cells += rec(0x0204, cellHead(3, 0, 0) + xlString("old"));
    cells += rec(0x0204, cellHead(3, 0, 0) + xlString("new"));
    std::string open = "new";
    const unsigned big = 600;
    for (unsigned col = 1; col <= big; ++col) {
        const std::string text(60000, static_cast<char>('a' + col % 26));
        cells += rec(0x0204, cellHead(3, col, 0) + xlString(text));
        open += "\t" + text;
    }
    cells += rec(0x0204, cellHead(3, big + 2, 0) + xlString("last"));
    open += "\t\tlast";
    expected.push_back(open);
    cells += rec(0x0204, cellHead(4, 0, 0) + xlString("after"));
    expected.push_back("after");
    const auto sheets = readFile(write("held.xls", biff8Book("", cells)));
    ASSERT_EQ(sheets[0].lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_TRUE(sheets[0].lines[i] == expected[i]) << sheets[0].lines[i].substr(0, 200);
    }
}

TEST_F(BiffFiles, LongFormulaStringGoesOnInAContinueRecord) {
    std::string cells;
    cells += rec(0x0006, cellHead(0, 0, 0) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + le16(0) +
                             le32(0) + le16(0));
    cells += rec(0x0207, le16(5) + '\0' + "ab");
    cells += rec(0x003C, std::string(1, '\1') + utf16(u"cdé"));
    const auto sheets = readFile(write("string.xls", biff8Book("", cells)));
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"abcdé"}));
}

TEST_F(BiffFiles, TextCellsShowTheirFormatsTextSection) {
    // XF 2 has an accounting code whose text section pads text with a blank either side; XF 1
    // ("0.0") has no text section, so its text shows as it is.
    std::string globals = rec(0x041E, le16(165) + xlString("_(* #,##0_);_(* (#,##0);;_(@_)"));
    globals += rec(0x00E0, le16(0) + le16(165) + std::string(16, '\0'));
    globals += rec(0x00FC, le32(1) + le32(1) + xlString("Gas"));
    std::string cells;
    cells += rec(0x00FD, cellHead(0, 0, 2) + le32(0));            // LABELSST
    cells += rec(0x0204, cellHead(0, 1, 2) + xlString("Power"));  // LABEL
    cells += rec(0x0006, cellHead(0, 2, 2) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + le16(0) +
                             le32(0) + le16(0));  // string result
    cells += rec(0x0207, xlString("Coal"));
    cells += rec(0x0203, cellHead(0, 3, 2) + f64(-1234));  // numbers unchanged
    cells += rec(0x00FD, cellHead(0, 4, 1) + le32(0));
    cells += rec(0x0204, cellHead(0, 5, 2) + xlString(""));  // nothing to show stays empty
    const auto sheets = readFile(write("textfmt.xls", biff8Book(globals, cells)));
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{" Gas \t Power \t Coal \t (1,234)\tGas"}));
}

// Workbooks encrypted with the format's default password open as in any spreadsheet
// application: the same text as LibreOffice shows for them.
TEST(BiffReader, ReadsWorkbooksEncryptedWithTheDefaultPassword) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"ExcelDataReader/TestExcel_2040.xls", {"Name\tId\tEducation", "Kathiravan\t100\tM.S"}},
        {"ExcelDataReader/protectedsheet-xxx.xls", {"x", "1.4"}},
        {"PhpSpreadsheet/pwtest.xls", {"x"}},
        {"calamine/issue_385.xls", {}},
    };
    for (const auto& [file, lines] : cases) {
        SCOPED_TRACE(file);
        const auto sheets = readFile(kCorpus / file);
        ASSERT_FALSE(sheets.empty());
        EXPECT_EQ(sheets[0].name, "Sheet1");
        EXPECT_EQ(sheets[0].lines, lines);
    }
}

namespace {

std::vector<uint8_t> fixtureBytes(const std::string& name) {
    std::ifstream in(fs::path(KESTRIUM_FIXTURES) / "filepass" / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// FILEPASS records of sample workbooks: the original RC4 scheme under the default password, and
// CryptoAPI RC4 with 128-bit and 40-bit keys under "password". Only the right password gives a
// decryptor, and no cut of the record gets past the checks.
TEST(BiffDecryptor, OnlyTheFilesPasswordOpensIt) {
    struct Case {
        const char* file;
        std::u16string_view password;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"TestExcel_2040.bin", kDefaultOfficePassword, true},
        {"TestExcel_2040.bin", u"password", false},
        {"Test_git_issue_242_std_rc4_pwd_password.bin", u"password", true},
        {"Test_git_issue_242_std_rc4_pwd_password.bin", kDefaultOfficePassword, false},
        {"Test_git_issue_477_crypto_keylength40.bin", u"password", true},
        {"Test_git_issue_477_crypto_keylength40.bin", kDefaultOfficePassword, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> filePass = fixtureBytes(c.file);
        ASSERT_GT(filePass.size(), 50u);
        EXPECT_EQ(biffDecryptor(filePass, c.password) != nullptr, c.opens);
        for (size_t cut = 0; cut < filePass.size(); ++cut) {
            std::vector<uint8_t> shorter(filePass.begin(), filePass.begin() + cut);
            EXPECT_EQ(biffDecryptor(shorter, c.password), nullptr) << cut;
        }
    }
    // XOR obfuscation (type 0) is not read, and a header size past the record is refused.
    EXPECT_EQ(biffDecryptor(std::vector<uint8_t>{0, 0, 0xCD, 0xAB, 0x34, 0x12}), nullptr);
    std::vector<uint8_t> wrongSize = fixtureBytes("Test_git_issue_477_crypto_keylength40.bin");
    wrongSize[10] = 0xFF;
    EXPECT_EQ(biffDecryptor(wrongSize, u"password"), nullptr);
}

// The key changes every 1024 bytes of the stream: any stretch decrypts the same whether read in
// one go, in pieces out of order, or across block boundaries.
TEST(BiffDecryptor, DecryptsAnyStretchByItsOffset) {
    const std::vector<uint8_t> filePass = fixtureBytes("TestExcel_2040.bin");
    std::vector<uint8_t> plain(5000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> whole = plain;
    biffDecryptor(filePass)->decrypt(0, whole.data(), whole.size());
    EXPECT_NE(whole, plain);

    auto pieces = biffDecryptor(filePass);
    std::vector<uint8_t> pieced = plain;
    const std::vector<std::pair<size_t, size_t>> stretches = {
        {4000, 1000}, {1020, 10}, {0, 1020}, {3000, 1000}, {1030, 1970}};
    for (const auto& [at, n] : stretches) pieces->decrypt(at, pieced.data() + at, n);
    EXPECT_EQ(pieced, whole);

    // RC4 undoes itself: decrypting again gives the plain bytes back.
    pieces->decrypt(0, pieced.data(), pieced.size());
    EXPECT_EQ(pieced, plain);
}

// A workbook encrypted as the default password encrypts it, long enough that its records run over
// many 1024-byte blocks and the sheet is reached by seeking: the same text as the plain workbook.
// The record headers, BOF, FILEPASS and the sheet's stream position stay in the clear.
TEST_F(BiffFiles, ReadsAWorkbookEncryptedOverManyBlocks) {
    const std::vector<uint8_t> filePassBytes = fixtureBytes("TestExcel_2040.bin");
    const std::string filePass(filePassBytes.begin(), filePassBytes.end());
    std::string sst = le32(300) + le32(300);
    std::string cells;
    for (unsigned i = 0; i < 300; ++i) {
        sst += xlString("shared string number " + std::to_string(i));
        cells += rec(0x00FD, cellHead(i, 0, 0) + le32(i));
        cells += rec(0x0203, cellHead(i, 1, 1) + f64(i * 1.5));
    }
    const std::string plainBook = biff8Book(rec(0x002F, filePass) + rec(0x00FC, sst), cells);
    std::string book = plainBook;
    auto cipher = biffDecryptor(filePassBytes);
    ASSERT_NE(cipher, nullptr);
    bool afterFilePass = false;
    for (size_t at = 0; at + 4 <= book.size();) {
        const unsigned type =
            static_cast<uint8_t>(book[at]) | (static_cast<uint8_t>(book[at + 1]) << 8);
        const size_t len =
            static_cast<uint8_t>(book[at + 2]) | (static_cast<uint8_t>(book[at + 3]) << 8);
        auto* data = reinterpret_cast<uint8_t*>(book.data() + at + 4);
        if (afterFilePass && type != 0x0809) {
            if (type == 0x0085) {
                cipher->decrypt(at + 8, data + 4, len - 4);
            } else {
                cipher->decrypt(at + 4, data, len);
            }
        }
        afterFilePass = afterFilePass || type == 0x002F;
        at += 4 + len;
    }
    ASSERT_GT(book.size(), 8 * 1024u);
    ASSERT_NE(book, plainBook);
    const auto expected = readFile(write("plain.xls", biff8Book(rec(0x00FC, sst), cells)));
    ASSERT_EQ(expected[0].lines.size(), 300u);
    EXPECT_EQ(expected[0].lines[299], "shared string number 299\t448.5");
    const auto sheets = readFile(writeOle("encrypted.xls", {{"Workbook", book}}));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].lines, expected[0].lines);

    // The same workbook with its verifier damaged is refused as password-protected.
    std::string wrong = book;
    wrong[wrong.find(filePass.substr(0, 12)) + 30] ^= 0x55;
    EXPECT_EQ(openCause(writeOle("wrong.xls", {{"Workbook", wrong}})), Cause::Encrypted);
}

TEST_F(BiffFiles, FilePassMeansEncrypted) {
    const std::string book = biff8Book(rec(0x002F, le16(0) + le16(0xABCD) + le16(0x1234)), "");
    const fs::path path = write("secret.xls", book);
    const auto error = openError(path);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause(), Cause::Encrypted);
    EXPECT_STREQ(
        error->what(),
        ("cannot open '" + path.string() + "': the workbook is protected with a password").c_str());
}

TEST_F(BiffFiles, DamagedRecordsGiveAnErrorNotACrash) {
    // A record whose length runs past the end of the globals.
    const std::string cut = rec(0x0809, le16(0x0600) + le16(0x0005) + le32(0) + le32(0) + le32(0)) +
                            le16(0x00FC) + le16(100) + std::string(10, 'x');
    EXPECT_EQ(openCause(write("cut.xls", cut)), Cause::Damaged);

    // A sheet cut inside a record: the rows before the cut are delivered, then the error.
    std::string cells = rec(0x0204, cellHead(0, 0, 0) + xlString("kept")) +
                        rec(0x0208, le16(1) + std::string(14, '\0'));
    std::string book = biff8Book("", cells);
    book = book.substr(0, book.size() - 4) + rec(0x0203, cellHead(2, 0, 0) + f64(1)).substr(0, 9);
    auto wb = openWorkbook(write("cutsheet.xls", book));
    struct Cut : SheetSink {
        std::vector<std::string> lines;
        std::optional<ReadError> failure;
        bool beginSheet(const std::string&, int, uint64_t) override { return true; }
        bool row(const Row& row) override {
            EXPECT_FALSE(failure) << "a row after the failure";
            lines.emplace_back(row.text);
            return true;
        }
        void sheetFailed(const ReadError& error) override { failure = error; }
    } sink;
    wb->read(sink);
    ASSERT_TRUE(sink.failure) << "a cut sheet must fail";
    EXPECT_EQ(sink.failure->cause(), Cause::Damaged);
    EXPECT_EQ(sink.failure->sheet(), "Data");
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"kept"}));

    // An SST string claiming more characters than the table holds keeps the strings before it.
    const std::string sst =
        rec(0x00FC, le32(2) + le32(2) + xlString("ok") + le16(60000) + '\0' + "short");
    const std::string sstCells =
        rec(0x00FD, cellHead(0, 0, 0) + le32(0)) + rec(0x00FD, cellHead(0, 1, 0) + le32(1));
    EXPECT_EQ(readFile(write("sst.xls", biff8Book(sst, sstCells)))[0].lines,
              (std::vector<std::string>{"ok"}));

    // Cell records too short for their fields are skipped.
    const std::string shortCells = rec(0x0203, le16(0)) + rec(0x00BD, le16(0)) +
                                   rec(0x0204, cellHead(0, 1, 0) + le16(200) + '\0' + "x") +
                                   rec(0x0204, cellHead(0, 0, 0) + xlString("fine"));
    EXPECT_EQ(readFile(write("short.xls", biff8Book("", shortCells)))[0].lines,
              (std::vector<std::string>{"fine"}));
}

TEST_F(BiffFiles, AContinueChainToTheEndOfTheStreamEnds) {
    std::string book = rec(0x0809, le16(0x0600) + le16(0x0005) + le32(0) + le32(0) + le32(0));
    book += rec(0x00FC, le32(1000000) + le32(1000000) + le16(65535) + '\1');
    for (int i = 0; i < 20000; ++i) book += rec(0x003C, std::string(200, 'z'));
    // No EOF and no sheet: either a clean error or an empty workbook.
    try {
        auto wb = openBiffWorkbook(write("endless.xls", book));
        EXPECT_TRUE(readRows(*wb).empty());
    } catch (const ReadError& e) {
        EXPECT_EQ(e.cause(), Cause::Damaged);
    }
}

TEST_F(BiffFiles, StopsWhenTheSinkSaysSo) {
    std::string cells;
    for (int r = 0; r < 100; ++r)
        cells += rec(0x0203, cellHead(static_cast<unsigned>(r), 0, 0) + f64(r));
    auto wb = openWorkbook(write("many.xls", biff8Book("", cells)));
    struct StopAtThird : SheetSink {
        int sheets = 0;
        int rows = 0;
        bool beginSheet(const std::string&, int, uint64_t) override { return ++sheets < 2; }
        bool row(const Row&) override { return ++rows < 3; }
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
    } sink;
    wb->read(sink);
    EXPECT_EQ(sink.rows, 3);
    EXPECT_EQ(sink.sheets, 1);
}

// The rows a sheet's DIMENSIONS record says it spans reach the sink with the sheet, before its
// rows (the tally sizes its tables from them); an extent that makes no sense is not passed on.
TEST_F(BiffFiles, TellsTheSinkTheRowsTheSheetDeclares) {
    const struct {
        const char* name;
        std::string dimensions;
        uint64_t declared;
    } cases[] = {
        {"none", "", 0},
        {"rows 1 to 3", rec(0x0200, le32(0) + le32(3) + le16(0) + le16(1) + le16(0)), 3},
        {"rows 5 to 40", rec(0x0200, le32(4) + le32(40) + le16(0) + le16(1) + le16(0)), 36},
        {"empty", rec(0x0200, le32(0) + le32(0) + le16(0) + le16(0) + le16(0)), 0},
        {"backwards", rec(0x0200, le32(9) + le32(2) + le16(0) + le16(1) + le16(0)), 0},
        {"past the grid", rec(0x0200, le32(0) + le32(70000) + le16(0) + le16(1) + le16(0)), 0},
        {"cut short", rec(0x0200, le32(0)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cells = c.dimensions;
        cells += rec(0x0208, le16(0) + std::string(14, '\0'));
        cells += rec(0x0204, cellHead(0, 0, 0) + xlString("a"));
        cells += rec(0x0204, cellHead(2, 0, 0) + xlString("c"));
        auto book = openWorkbook(write("dimensions.xls", biff8Book("", cells)));
        struct Record : SheetSink {
            std::vector<std::string> calls;
            bool beginSheet(const std::string& name, int index, uint64_t declared) override {
                calls.push_back(name + " " + std::to_string(index) + " " +
                                std::to_string(declared));
                return true;
            }
            bool row(const Row& row) override {
                calls.push_back(std::to_string(row.number) + ": " + std::string(row.text));
                return true;
            }
            void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
        } sink;
        book->read(sink);
        EXPECT_EQ(sink.calls, (std::vector<std::string>{"Data 0 " + std::to_string(c.declared),
                                                        "1: a", "3: c"}));
    }
}

TEST_F(BiffFiles, DecodesBiff5TextInTheWorkbookCodePage) {
    const std::string bof = rec(0x0809, le16(0x0500) + le16(0x0005) + le32(0));
    const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in windows-1251
    auto book = [&](const std::string& globals) {
        const std::string sheetName = "\xCB\xE8\xF1\xF2";  // "Лист"
        auto boundSheet = [&](uint32_t at) {
            return rec(0x0085, le32(at) + '\0' + '\0' + '\4' + sheetName);
        };
        const std::string head = bof + globals;
        const std::string tail = rec(0x000A, "");
        const uint32_t at = static_cast<uint32_t>(head.size() + boundSheet(0).size() + tail.size());
        return head + boundSheet(at) + tail + rec(0x0809, le16(0x0500) + le16(0x0010) + le32(0)) +
               rec(0x0204, cellHead(0, 0, 0) + le16(6) + privet) + rec(0x000A, "");
    };
    // With a CODEPAGE record.
    auto a = openWorkbook(write("cp.xls", book(rec(0x0042, le16(1251)))));
    const auto sheets = readRows(*a);
    EXPECT_EQ(sheets[0].name, "Лист");
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"Привет"}));
    // Without one, from the character set of the fonts.
    const std::string font = rec(0x0031, le16(200) + le16(0) + le16(0x7FFF) + le16(400) + le16(0) +
                                             '\0' + '\0' + '\xCC' + '\0' + '\5' + "Arial");
    auto b = openWorkbook(write("font.xls", book(font)));
    EXPECT_EQ(readRows(*b)[0].lines, (std::vector<std::string>{"Привет"}));
}

TEST_F(BiffFiles, ReadsABareBiff2Worksheet) {
    std::string s = rec(0x0009, le16(2) + le16(0x0010));
    s += rec(0x001E, std::string("\7General"));
    s += rec(0x001E, std::string("\4"
                                 "0.00"));
    const std::string attrFmt1("\0\1\0", 3);  // format index 1 in the cell's own attributes
    const std::string attr0("\0\0\0", 3);
    s += rec(0x0004, le16(0) + le16(0) + attr0 + '\5' + "hello");
    s += rec(0x0002, le16(0) + le16(1) + attrFmt1 + le16(5));
    s += rec(0x0003, le16(1) + le16(0) + attr0 + f64(0.5));
    s += rec(0x0005, le16(1) + le16(2) + attr0 + '\1' + '\0');
    s += rec(0x000A, "");
    const fs::path p = write("old.xls", s);
    EXPECT_EQ(detectFileKind(p), FileKind::Biff);
    const auto sheets = readFile(p);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, "old");
    EXPECT_EQ(sheets[0].lines,
              (std::vector<std::string>{"hello\t" + numfmt::formatNumber(5, "0.00"),
                                        numfmt::formatNumber(0.5, "General") + "\t\tTRUE"}));
}

// Some writers leave the version out of a bare stream's BOF and then mix the records of every
// version: read as BIFF5, the older versions' FORMAT and XF records (which that layout would
// misread) are passed over and their cells show in General; the cells of every version read.
TEST_F(BiffFiles, ReadsABareStreamWhoseBofGivesNoVersion) {
    std::string s = rec(0x0809, le16(0) + le16(0x0010) + le16(0));
    s += rec(0x041E, le16(0) + '\7' + "General");
    s += rec(0x001E, std::string("\1"
                                 "0"));  // too short for the BIFF5 layout
    s += rec(0x041E, le16(1) + '\4' + "0.00");
    for (unsigned xf = 0; xf < 2; ++xf)
        s += rec(0x0443, '\0' + std::string(1, static_cast<char>(xf)) + std::string(10, '\0'));
    const std::string attr0("\0\0\0", 3);
    s += rec(0x0004, le16(0) + le16(0) + attr0 + '\5' + "BIFF2");
    s += rec(0x0003, le16(0) + le16(1) + attr0 + f64(1234.5678));
    s += rec(0x0002, le16(0) + le16(2) + attr0 + le16(1234));
    s += rec(0x0204, cellHead(1, 0, 1) + le16(7) + "BIFF3-5");
    s += rec(0x0203, cellHead(1, 1, 1) + f64(8765.4321));
    s += rec(0x027E, cellHead(1, 2, 1) + le32(rkInt(4321)));
    s += rec(0x000A, "");
    const fs::path p = write("mixed.xls", s);
    EXPECT_EQ(detectFileKind(p), FileKind::Biff);
    const auto sheets = readFile(p);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, "Sheet1");
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"BIFF2\t1234.5678\t1234",
                                                         "BIFF3-5\t8765.4321\t4321"}));
}

TEST_F(BiffFiles, ReadsTheOleContainerByStreamName) {
    std::string cells = rec(0x0204, cellHead(0, 0, 0) + xlString("inside"));
    // The stream name is matched without regard to case.
    const auto sheets = readFile(writeOle("ole.xls", {{"WORKBOOK", biff8Book("", cells)}}));
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"inside"}));

    EXPECT_EQ(openCause(writeOle("letter.xls", {{"WordDocument", std::string(512, 'w')}})),
              Cause::Damaged);
    EXPECT_EQ(openCause(writeOle("locked.xls", {{"EncryptionInfo", std::string(64, 'i')},
                                                {"EncryptedPackage", std::string(512, 'p')}})),
              Cause::Encrypted);
}

TEST_F(BiffFiles, OpeningAFileOpensItOnce) {
    // The check for an encrypted package and the xls reader share one opening of the file,
    // whatever the opening finds.
    const std::string cells = rec(0x0204, cellHead(0, 0, 0) + xlString("once"));
    const struct {
        const char* name;
        fs::path path;
        std::optional<Cause> cause;  // none: the workbook opens and reads
    } cases[] = {
        {"container", writeOle("ole.xls", {{"Workbook", biff8Book("", cells)}}), std::nullopt},
        {"bare stream", write("bare.xls", biff8Book("", cells)), std::nullopt},
        {"no workbook stream", writeOle("letter.xls", {{"WordDocument", std::string(512, 'w')}}),
         Cause::Damaged},
        {"encrypted package",
         writeOle("locked.xls", {{"EncryptionInfo", std::string(64, 'i')},
                                 {"EncryptedPackage", std::string(512, 'p')}}),
         Cause::Encrypted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = OleContainer::openedSoFar();
        std::optional<Cause> cause;
        try {
            EXPECT_EQ(readFile(c.path)[0].lines, (std::vector<std::string>{"once"}));
        } catch (const ReadError& e) {
            cause = e.cause();
        }
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(OleContainer::openedSoFar() - before, 1u);
    }
}

TEST_F(BiffFiles, ReadsAContainerWhoseSmallBlockTableCountIsTooLarge) {
    // A small Workbook stream lives in small blocks. Some writers store the count of small blocks
    // where the count of small-block table sectors belongs; the file reads all the same.
    const std::string cells = rec(0x0204, cellHead(0, 0, 0) + xlString("small"));
    const fs::path good = writeOle("good.xls", {{"Workbook", biff8Book("", cells)}});
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 1024u);
    const auto patched = [&](uint32_t miniFatStart, uint32_t miniFatCount) {
        std::string b = bytes;
        if (miniFatStart != 0xFFFFFFFF) b.replace(0x3C, 4, le32(miniFatStart));
        b.replace(0x40, 4, le32(miniFatCount));
        return b;
    };
    const auto sheets = readFile(write("count.xls", patched(0xFFFFFFFF, 40000)));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"small"}));
    // A table that starts outside the file stays damaged.
    EXPECT_EQ(openCause(write("outside.xls", patched(5000, 40000))), Cause::Damaged);
}
