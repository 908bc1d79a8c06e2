// What every reader owes its caller, checked on each format with the same small book: rows carry
// the sheet's own row numbers (a row the sheet skips is not a row of text) and each cell its
// column; a sink that says stop is told nothing more; a sheet damaged midway delivers the rows
// before the damage, then its failure with the cause named; a cell is read whole, and one too
// long to read safely fails its sheet naming the cell rather than being cut.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sheets/ooxml/ooxml_text.h"
#include "sheets/open_workbook.h"

namespace kestrium::sheets {
namespace {

namespace fs = std::filesystem;

// ---- the book, in every format ----
// Sheet "Data": A1 alpha, B1 beta; row 2 empty; C3 gamma; A4 delta, C4 epsilon.

struct SeenRow {
    // The sheet's own row number as the reader reports it, so a sheet's skipped row leaves a gap
    // (1, 3, 4 in the book) rather than being renumbered.
    uint64_t number = 0;
    std::string text;
    // Columns count from 1 as the book's expectations show: A1 is column 1 and C3 is column 3.
    std::vector<std::pair<uint32_t, std::string>> cells;  // column, text
    // Defaulted equality compares number, text and cells in order, which lets EXPECT_EQ compare
    // whole vectors of seen rows against kBookRows.
    bool operator==(const SeenRow&) const = default;
};

// Lets gtest print a row in failure messages, e.g. `row 3 "\t\tgamma" cells 3:gamma`, instead of
// raw bytes.
void PrintTo(const SeenRow& row, std::ostream* os) {
    *os << "row " << row.number << " \"" << row.text << "\" cells";
    for (const auto& [column, text] : row.cells) *os << " " << column << ":" << text;
}

// Row text joins cells by tabs, leaving an empty field for each column skipped: row 3 holds only
// C, so it reads "\t\tgamma". Row 2 is absent because the Recorder keeps only rows whose text is
// not empty.
const std::vector<SeenRow> kBookRows = {
    {1, "alpha\tbeta", {{1, "alpha"}, {2, "beta"}}},
    {3, "\t\tgamma", {{3, "gamma"}}},
    {4, "delta\t\tepsilon", {{1, "delta"}, {3, "epsilon"}}},
};

// Parts are deflated, or with `store` stored as they are (quicker for parts of many megabytes).
void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& parts,
              bool store = false) {
    int error = 0;
    // ZIP_TRUNCATE replaces an archive left by an earlier run instead of adding to it.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : parts) {
        const zip_int64_t index =
            zip_file_add(zip, name.c_str(), zip_source_buffer(zip, text.data(), text.size(), 0), 0);
        // Compression is set per entry after it is added, using the index zip_file_add returned.
        if (store) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // zip_close is where the archive is actually written, so its result is the one that shows
    // whether the file exists.
    ASSERT_EQ(zip_close(zip), 0);
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, before any reader
    // opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A package of one sheet "Data" holding `sheetData` (the rows), with `sharedStrings` (the <si>
// items) when not empty.
std::vector<std::pair<std::string, std::string>> xlsxParts(const std::string& sheetData,
                                                           const std::string& sharedStrings = {}) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "relationships\"><Relationship Id=\"r1\" Type=\"" +
             rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"s1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"s1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
             (sharedStrings.empty() ? std::string()
                                    : "<Relationship Id=\"s2\" Type=\"" + rel +
                                          "/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main +
                                         "\"><dimension ref=\"A1:C4\"/><sheetData>" + sheetData +
                                         "</sheetData></worksheet>"}};
    // The shared-strings part is added only under the same condition that adds its relationship in
    // workbook.xml.rels, so the package never names a part it lacks.
    if (!sharedStrings.empty())
        parts.push_back(
            {"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + sharedStrings + "</sst>"});
    return parts;
}

// Cells are inline strings, so no shared-string part is written; row 2 has no XML at all, so the
// reader must take row numbers from the r attributes. The dimension A1:C4 written by xlsxParts is
// what makes xlsx declare 4 rows.
void writeXlsx(const fs::path& path) {
    auto cell = [](const char* ref, const char* text) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    writeZip(path, xlsxParts("<row r=\"1\">" + cell("A1", "alpha") + cell("B1", "beta") + "</row>" +
                             "<row r=\"3\">" + cell("C3", "gamma") + "</row>" + "<row r=\"4\">" +
                             cell("A4", "delta") + cell("C4", "epsilon") + "</row>"));
}

// Shared by content.xml in a package and by the single-file flat document, which wrap the same
// body.
const std::string kOdfNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";

std::string odfCell(const std::string& text) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text +
           "</text:p></table:table-cell>";
}

// A sheet "Data" holding `rows`.
std::string odfBody(const std::string& rows) {
    return "<office:body><office:spreadsheet><table:table table:name=\"Data\">" + rows +
           "</table:table></office:spreadsheet></office:body>";
}

// ODF rows carry no numbers, so each row is written out: row 2 is an empty row holding one empty
// cell, C3 is reached by one empty cell repeated twice (columns A and B), and row 4 skips B with
// an empty cell.
std::string odfTable() {
    auto cell = [](const char* text) { return odfCell(text); };
    return "<office:body><office:spreadsheet><table:table table:name=\"Data\">"
           "<table:table-row>" +
           cell("alpha") + cell("beta") +
           "</table:table-row>"
           "<table:table-row><table:table-cell/></table:table-row>"
           "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>" +
           cell("gamma") + "</table:table-row><table:table-row>" + cell("delta") +
           "<table:table-cell/>" + cell("epsilon") +
           "</table:table-row></table:table></office:spreadsheet></office:body>";
}

// The mimetype part is written first, ahead of the manifest and content; `store` is passed through
// for large test bodies.
void writeOdsBody(const fs::path& path, const std::string& body, bool store = false) {
    writeZip(path,
             {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
              {"META-INF/manifest.xml",
               "<manifest:manifest "
               "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
               "<manifest:file-entry manifest:full-path=\"content.xml\" "
               "manifest:media-type=\"text/xml\"/></manifest:manifest>"},
              {"content.xml", "<office:document-content " + kOdfNamespaces + ">" + body +
                                  "</office:document-content>"}},
             store);
}

void writeOds(const fs::path& path) {
    writeOdsBody(path, odfTable());
}

std::string fodsBody(const std::string& body) {
    return "<?xml version=\"1.0\"?><office:document " + kOdfNamespaces +
           " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">" + body +
           "</office:document>";
}

std::string fodsText() {
    return fodsBody(odfTable());
}

// Row 3 is reached by ss:Index="3" on the row, row 4 follows it with no index, and a cell's
// ss:Index="3" jumps to column C, so the gaps match the other formats.
std::string xml2003Text() {
    auto cell = [](const char* at, const char* text) {
        return std::string("<Cell") + at + "><Data ss:Type=\"String\">" + text + "</Data></Cell>";
    };
    return "<?xml version=\"1.0\"?><Workbook "
           "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"Data\">"
           "<Table><Row>" +
           cell("", "alpha") + cell("", "beta") + "</Row><Row ss:Index=\"3\">" +
           cell(" ss:Index=\"3\"", "gamma") + "</Row><Row>" + cell("", "delta") +
           cell(" ss:Index=\"3\"", "epsilon") + "</Row></Table></Worksheet></Workbook>";
}

// ---- a bare BIFF8 stream ----

std::string le16(unsigned v) {
    // Two bytes, low byte first.
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(uint32_t v) {
    // The low 16 bits go first, so the four bytes are little-endian.
    return le16(v & 0xFFFF) + le16(v >> 16);
}
std::string rec(unsigned type, const std::string& data) {
    // A record is its type, then its data length, each two bytes little-endian, then the data
    // itself.
    return le16(type) + le16(static_cast<unsigned>(data.size())) + data;
}
std::string label(unsigned row, unsigned column, const std::string& text) {
    // Row and column count from 0 here, so label(2, 2, ...) is C3. After them come a zero field,
    // the character count, a zero byte and the text.
    return rec(0x0204, le16(row) + le16(column) + le16(0) +
                           le16(static_cast<unsigned>(text.size())) + '\0' + text);
}

// Globals and one sheet "Data" holding `cells`.
std::string biff8Book(const std::string& cells) {
    const std::string bof = rec(0x0809, le16(0x0600) + le16(0x0005) + le32(0) + le32(0) + le32(0));
    const std::string xf = rec(0x00E0, le16(0) + le16(0) + std::string(16, '\0'));
    auto boundSheet = [](uint32_t offset) {
        // Holds the sheet's absolute offset in the stream, then two zero bytes, the name length 4,
        // a zero byte and the name "Data".
        return rec(0x0085, le32(offset) + '\0' + '\0' + '\4' + '\0' + "Data");
    };
    const std::string head = bof + xf;
    const std::string tail = rec(0x000A, "");
    // The sheet begins right after the globals: head, the pointer record and the end record. The
    // pointer's size does not depend on the offset it holds, because le32 always gives four bytes,
    // so measuring boundSheet(0) gives the right length.
    const auto sheetAt = static_cast<uint32_t>(head.size() + boundSheet(0).size() + tail.size());
    const std::string sheetBof =
        rec(0x0809, le16(0x0600) + le16(0x0010) + le32(0) + le32(0) + le32(0));
    // Each stream, the globals and the sheet, ends with its own empty record.
    return head + boundSheet(sheetAt) + tail + sheetBof + cells + rec(0x000A, "");
}

std::string xlsBytes() {
    // Zero-based (0,0), (0,1), (2,2), (3,0), (3,2) give A1, B1, C3, A4 and C4, the same cells as
    // the other formats.
    return biff8Book(label(0, 0, "alpha") + label(0, 1, "beta") + label(2, 2, "gamma") +
                     label(3, 0, "delta") + label(3, 2, "epsilon"));
}

// A sheet cut inside a record after its first row.
std::string damagedXlsBytes() {
    const std::string book = biff8Book(label(0, 0, "kept") + label(1, 0, "too"));
    // Drops the sheet's closing record, which is four bytes since its data is empty. In its place
    // goes the first 9 bytes of a third label: a 4-byte header claiming 13 bytes of data, of which
    // only 5 follow. The two whole labels "kept" and "too" come before the cut.
    return book.substr(0, book.size() - 4) + label(2, 0, "lost").substr(0, 9);
}

// ---- what a sink is told ----

struct Seen {
    // One name for each beginSheet call, in the order the calls came.
    std::vector<std::string> sheets;
    // The declared row count each beginSheet received, parallel to `sheets`.
    std::vector<uint64_t> declared;
    std::vector<SeenRow> rows;  // rows with text, of every sheet
    // Causes only; the long-cell test keeps the messages through a subclass.
    std::vector<Cause> failures;
    std::vector<std::string> calls;  // every call in order, for the checks of stopping
};

class Recorder : public SheetSink {
public:
    // Stops at the given beginSheet (its index from 0) or row (its count from 1), when not -1.
    Recorder(int stopAtSheet, int stopAtRow) : m_stopAtSheet(stopAtSheet), m_stopAtRow(stopAtRow) {}

    // Checks that indexes run 0, 1, 2... in call order; returning false asks the reader to skip
    // everything after.
    bool beginSheet(const std::string& name, int index, uint64_t declaredRows) override {
        seen.calls.push_back("sheet " + name);
        seen.sheets.push_back(name);
        seen.declared.push_back(declaredRows);
        EXPECT_EQ(index, static_cast<int>(seen.sheets.size()) - 1) << name;
        // With -1, no index a reader passes can match, so reading goes on.
        return index != m_stopAtSheet;
    }
    // Every call is counted toward the stop, including rows with empty text such as the ODF book's
    // row 2. So stopAtRow counts calls, not the rows kept in seen.rows.
    bool row(const Row& row) override {
        seen.calls.push_back("row " + std::to_string(row.number));
        ++m_rowCount;
        if (!row.text.empty()) {
            SeenRow r{row.number, std::string(row.text), {}};
            for (size_t c = 0; c < row.cellCount; ++c)
                r.cells.emplace_back(row.cells[c].column, std::string(row.cellText(row.cells[c])));
            seen.rows.push_back(std::move(r));
        }
        // The count is raised before the comparison, so stopAtRow 1 stops on the very first row
        // call.
        return m_rowCount != m_stopAtRow;
    }
    void sheetFailed(const ReadError& error) override {
        seen.calls.push_back("failed");
        seen.failures.push_back(error.cause());
    }

    Seen seen;

private:
    int m_stopAtSheet;
    int m_stopAtRow;
    int m_rowCount = 0;
};

struct Format {
    std::string name;
    std::string fileName;
    std::function<void(const fs::path&)> write;
    Engine engine = Engine::Builtin;
    // Only xlsx declares rows, taking 4 from its dimension A1:C4; every other entry expects 0.
    uint64_t declaredRows = 0;  // what the file says of the sheet's rows
    // A file damaged midway, where one exists, and the rows it holds before the damage.
    std::function<fs::path(const fs::path& dir)> damaged;
    std::vector<std::string> sheetsBeforeDamage;
    std::vector<std::string> textBeforeDamage;
};

void PrintTo(const Format& format, std::ostream* os) {
    *os << format.name;
}

fs::path fixture(const std::string& relative) {
    // Fixtures are found under the directory named by KESTRIUM_FIXTURES.
    return fs::path(KESTRIUM_FIXTURES) / relative;
}

std::vector<Format> formats() {
    // Turns a maker of bytes into a writer of the book file.
    auto bytes = [](std::string (*make)()) {
        return [make](const fs::path& p) { writeBytes(p, make()); };
    };
    auto text = [](std::string content) {
        return [content](const fs::path& p) { writeBytes(p, content); };
    };
    // Returns a fixture path and ignores the directory, for damaged files kept on disk.
    auto file = [](std::string relative) {
        return [relative](const fs::path&) { return fixture(relative); };
    };
    // The text formats take the sheet name from the file's stem, which is why they are named
    // Data.csv and the like. The office entry reads the same xlsx through the office engine and
    // expects no declared rows.
    return {
        {"xlsx",
         "book.xlsx",
         writeXlsx,
         Engine::Builtin,
         4,
         file("ooxml/malformed-sheet.xlsx"),
         {"Data"},
         {"1", "2"}},
        {"xls",
         "book.xls",
         bytes(xlsBytes),
         Engine::Builtin,
         0,
         [](const fs::path& dir) {
             writeBytes(dir / "damaged.xls", damagedXlsBytes());
             return dir / "damaged.xls";
         },
         {"Data"},
         {"kept", "too"}},
        {"ods",
         "book.ods",
         writeOds,
         Engine::Builtin,
         0,
         file("odf/damaged-mid-sheet.ods"),
         {"First", "Second"},
         {"one", "two", "r1", "r2"}},
        {"fods", "book.fods", bytes(fodsText), Engine::Builtin, 0, {}, {}, {}},
        {"xml2003",
         "book.xml",
         bytes(xml2003Text),
         Engine::Builtin,
         0,
         file("xml2003/damaged-mid-sheet.xml"),
         {"One", "Two"},
         {"first", "a"}},
        {"csv",
         "Data.csv",
         text("alpha,beta\n\n,,gamma\ndelta,,epsilon\n"),
         Engine::Builtin,
         0,
         {},
         {},
         {}},
        {"tsv",
         "Data.tsv",
         text("alpha\tbeta\n\n\t\tgamma\ndelta\t\tepsilon\n"),
         Engine::Builtin,
         0,
         {},
         {},
         {}},
        {"txt",
         "Data.txt",
         text("alpha\tbeta\r\n\r\n\t\tgamma\r\ndelta\t\tepsilon\r\n"),
         Engine::Builtin,
         0,
         {},
         {},
         {}},
        {"office", "book.xlsx", writeXlsx, Engine::Office, 0, {}, {}, {}},
    };
}

class ReaderContract : public testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        // The skip comes before the directory is made, so m_dir stays empty and TearDown removes
        // nothing.
        if (GetParam().engine == Engine::Office && !officeEngineAvailable())
            GTEST_SKIP() << "LibreOffice is not installed";
        // The process id and the format name keep concurrent runs and formats from sharing a
        // directory.
        m_dir = fs::temp_directory_path() /
                ("reader-contract-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::create_directories(m_dir);
        m_book = m_dir / GetParam().fileName;
        GetParam().write(m_book);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps cleanup from throwing in TearDown.
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }

    Seen read(const fs::path& path, int stopAtSheet = -1, int stopAtRow = -1) {
        Recorder recorder(stopAtSheet, stopAtRow);
        // Each read opens the file afresh, so one test can read the book several times with
        // different stops.
        openWorkbook(path, GetParam().engine)->read(recorder);
        return recorder.seen;
    }

    fs::path m_dir;
    fs::path m_book;
};

TEST_P(ReaderContract, RowsCarryTheSheetsRowNumbersAndCellsTheirColumns) {
    const Seen seen = read(m_book);
    EXPECT_EQ(seen.sheets, (std::vector<std::string>{"Data"}));
    EXPECT_EQ(seen.rows, kBookRows);
    EXPECT_TRUE(seen.failures.empty());
}

TEST_P(ReaderContract, TellsTheRowsTheSheetDeclares) {
    const Seen seen = read(m_book);
    EXPECT_EQ(seen.declared, (std::vector<uint64_t>{GetParam().declaredRows}));
}

TEST_P(ReaderContract, StopsAtOnceWhenTheSinkSaysSo) {
    // At the sheet's start: not one row.
    EXPECT_EQ(read(m_book, 0).calls, (std::vector<std::string>{"sheet Data"}));
    // At a row: nothing after it.
    for (const int k : {1, 2}) {
        const Seen seen = read(m_book, -1, k);
        // Stopped at row k, the calls must be the sheet start plus exactly k rows, the last being
        // a row: nothing, not even a failure, follows the stop.
        ASSERT_EQ(seen.calls.size(), static_cast<size_t>(k) + 1) << "stopped at row " << k;
        EXPECT_TRUE(seen.calls.back().starts_with("row ")) << seen.calls.back();
    }
}

TEST_P(ReaderContract, DeliversTheRowsBeforeDamageThenNamesTheCause) {
    const Format& format = GetParam();
    if (!format.damaged) GTEST_SKIP() << "no damaged " << format.name << " file to read";
    const fs::path damaged = format.damaged(m_dir);
    Recorder recorder(-1, -1);
    try {
        // Damage may arrive through sheetFailed or as a ReadError thrown out of read; both land in
        // failures, so the check below wants exactly one in either case.
        openWorkbook(damaged, format.engine)->read(recorder);
    } catch (const ReadError& error) {
        recorder.seen.failures.push_back(error.cause());
    }
    const Seen& seen = recorder.seen;
    EXPECT_EQ(seen.sheets, format.sheetsBeforeDamage);
    std::vector<std::string> texts;
    for (const SeenRow& row : seen.rows) texts.push_back(row.text);
    EXPECT_EQ(texts, format.textBeforeDamage);
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0], Cause::Damaged);
}

TEST_P(ReaderContract, StoppingBeforeTheDamageMeetsNoFailure) {
    const Format& format = GetParam();
    if (!format.damaged) GTEST_SKIP() << "no damaged " << format.name << " file to read";
    const fs::path damaged = format.damaged(m_dir);
    // Stopped at the last sheet's start: the damage in it is never reached.
    const int last = static_cast<int>(format.sheetsBeforeDamage.size()) - 1;
    const Seen seen = read(damaged, last);
    EXPECT_EQ(seen.sheets, format.sheetsBeforeDamage);
    EXPECT_TRUE(seen.failures.empty());
}

std::string formatName(const testing::TestParamInfo<Format>& info) {
    // Becomes the test name's suffix, e.g. ReaderContract.X/xlsx, so names must be unique
    // identifiers; "office" and "xlsx" share a file name but not a name.
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReaderContract, testing::ValuesIn(formats()), formatName);

// ---- one long cell ----
// Sheet "Data": A1 "before", B2 a long text. Every reader reads a cell whole, up to the most a row
// may hold; past it the sheet fails naming the cell, after the rows before it, instead of
// counting the cell cut short. (An xls cell cannot be long: its strings count their characters
// in 16 bits.)

struct LongCellFormat {
    std::string name;
    std::string fileName;
    // Writes the book with `text` in B2; `store` leaves zip parts uncompressed.
    std::function<void(const fs::path&, const std::string& text, bool store)> write;
    // Each shown format sets kMaxRowText except csv, whose 0 makes the cap test skip.
    size_t cap = 0;  // past this a cell fails its sheet; 0 when the test does not reach the cap
};

void PrintTo(const LongCellFormat& format, std::ostream* os) {
    *os << format.name;
}

std::vector<LongCellFormat> longCellFormats() {
    const std::string before =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>before</t></is></c></row>";
    // Row 2 is left open after one empty cell, so the long cell appended by the writer lands in
    // column B; each writer then closes the row.
    const std::string odfRows = "<table:table-row>" + odfCell("before") +
                                "</table:table-row><table:table-row><table:table-cell/>";
    return {
        {"xlsx_shared", "book.xlsx",
         [=](const fs::path& p, const std::string& text, bool store) {
             // Row 2 refers to shared string 0, so the long text is read from the shared-string
             // table rather than the sheet.
             writeZip(p,
                      xlsxParts(before + "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c></row>",
                                "<si><t>" + text + "</t></si>"),
                      store);
         },
         kMaxRowText},
        {"xlsx_inline", "book.xlsx",
         [=](const fs::path& p, const std::string& text, bool store) {
             writeZip(p,
                      xlsxParts(before + "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>" + text +
                                "</t></is></c></row>"),
                      store);
         },
         kMaxRowText},
        {"xlsx_formula_text", "book.xlsx",
         [=](const fs::path& p, const std::string& text, bool store) {
             // The long text is the cached value of a string formula, not a literal cell.
             writeZip(p,
                      xlsxParts(before + "<row r=\"2\"><c r=\"B2\" t=\"str\"><f>A1</f><v>" + text +
                                "</v></c></row>"),
                      store);
         },
         kMaxRowText},
        {"ods", "book.ods",
         [=](const fs::path& p, const std::string& text, bool store) {
             writeOdsBody(p, odfBody(odfRows + odfCell(text) + "</table:table-row>"), store);
         },
         kMaxRowText},
        {"fods", "book.fods",
         [=](const fs::path& p, const std::string& text, bool) {
             writeBytes(p, fodsBody(odfBody(odfRows + odfCell(text) + "</table:table-row>")));
         },
         kMaxRowText},
        {"xml2003", "book.xml",
         [](const fs::path& p, const std::string& text, bool) {
             writeBytes(p,
                        "<?xml version=\"1.0\"?><Workbook "
                        "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
                        "<Worksheet ss:Name=\"Data\"><Table><Row><Cell><Data ss:Type=\"String\">"
                        "before</Data></Cell></Row><Row><Cell ss:Index=\"2\"><Data "
                        "ss:Type=\"String\">" +
                            text + "</Data></Cell></Row></Table></Worksheet></Workbook>");
         },
         kMaxRowText},
        // A text file's own cap on a row is larger than a test writes quickly.
        {"csv", "Data.csv",
         [](const fs::path& p, const std::string& text, bool) {
             // The leading comma leaves column A empty, so the text is cell B2.
             writeBytes(p, "before\n," + text + "\n");
         },
         0},
    };
}

class LongCell : public testing::TestWithParam<LongCellFormat> {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("reader-long-cell-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::create_directories(m_dir);
        m_book = m_dir / GetParam().fileName;
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }

    fs::path m_dir;
    fs::path m_book;
};

// "good value good value ...", `bytes` long, not ending in a space.
std::string goodValues(size_t bytes) {
    std::string text;
    // Appends overshoot the goal by at most 10 bytes, since the phrase is 11, so the extra room
    // spares reallocation.
    text.reserve(bytes + 16);
    while (text.size() < bytes) text += "good value ";
    text.resize(bytes);
    // E.g. 11 bytes gives "good value ", whose trailing space becomes "good valuex".
    if (text.back() == ' ') text.back() = 'x';
    return text;
}

TEST_P(LongCell, IsReadWhole) {
    const std::string text = goodValues(size_t{5} << 20);
    GetParam().write(m_book, text, false);
    Recorder recorder(-1, -1);
    openWorkbook(m_book)->read(recorder);
    const Seen& seen = recorder.seen;
    EXPECT_TRUE(seen.failures.empty());
    ASSERT_EQ(seen.rows.size(), 2u);
    EXPECT_EQ(seen.rows[0].text, "before");
    EXPECT_EQ(seen.rows[1].number, 2u);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints the size instead of megabytes of
    // text. The leading tab is empty column A.
    EXPECT_TRUE(seen.rows[1].text == "\t" + text) << seen.rows[1].text.size() << " bytes";
    ASSERT_EQ(seen.rows[1].cells.size(), 1u);
    EXPECT_EQ(seen.rows[1].cells[0].first, 2u);
    EXPECT_EQ(seen.rows[1].cells[0].second.size(), text.size());
}

TEST_P(LongCell, PastTheCapFailsItsSheetNamingTheCell) {
    const LongCellFormat& format = GetParam();
    if (format.cap == 0) GTEST_SKIP() << format.name << ": the cap is past what this test writes";
    // One byte past the cap, with parts stored uncompressed to keep writing quick.
    GetParam().write(m_book, goodValues(format.cap + 1), true);
    // Keeps each failure's message as well, since Recorder records only its cause.
    struct Failures : Recorder {
        Failures() : Recorder(-1, -1) {}
        void sheetFailed(const ReadError& error) override {
            Recorder::sheetFailed(error);
            messages.emplace_back(error.what());
        }
        std::vector<std::string> messages;
    } recorder;
    openWorkbook(m_book)->read(recorder);
    const Seen& seen = recorder.seen;
    ASSERT_EQ(seen.rows.size(), 1u);
    EXPECT_EQ(seen.rows[0].text, "before");
    ASSERT_EQ(seen.failures, std::vector<Cause>{Cause::TooLarge});
    // The message names the sheet, the file path and the cell by its reference.
    EXPECT_EQ(recorder.messages[0], "cannot read sheet 'Data' of '" + m_book.string() +
                                        "': cell B2 is too long to be read safely");
}

std::string longCellName(const testing::TestParamInfo<LongCellFormat>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryReader, LongCell, testing::ValuesIn(longCellFormats()), longCellName);

}  // namespace
}  // namespace kestrium::sheets
