// Tests of the text reader: the encodings and separators spreadsheet applications write csv, tsv
// and txt files in, from small fixtures (tests/fixtures/text), texts built here and the corpus.
#include "sheets/text/text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "sheet_text.h"
#include "sheets/open_workbook.h"

namespace kestrium::sheets {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path kText = fs::path(KESTRIUM_FIXTURES) / "text";
const fs::path kCorpus = kestrium::test::corpusDir();
// 1 << 20 is 1,048,576 bytes; the tests below pad texts to just past it, so a character or a stray
// byte sits in the second piece read.
constexpr size_t kPiece = size_t{1} << 20;  // the reader's piece size, to cross its edges

// Expects exactly one sheet. When there is none it still returns an empty list, so the caller's
// comparison fails readably instead of indexing past the end.
Lines readLines(Workbook& book) {
    std::vector<fixtures::Sheet> sheets = fixtures::readAll(book);
    EXPECT_EQ(sheets.size(), 1u);
    return sheets.empty() ? Lines{} : std::move(sheets.front().lines);
}

// A row as the reader numbers it, with its cells' columns and texts.
struct NumberedRow {
    uint64_t number;
    std::vector<std::pair<uint32_t, std::string>> cells;
    bool operator==(const NumberedRow&) const = default;
};

// Lets gtest print a NumberedRow in failure messages. For example, record 2 with "C3" in column 3
// prints as "2: 3=C3".
std::ostream& operator<<(std::ostream& out, const NumberedRow& row) {
    out << row.number << ":";
    for (const auto& [column, text] : row.cells) out << " " << column << "=" << text;
    return out;
}

// The rows of a text's one sheet, until `stopAfter` rows when it is not 0.
std::vector<NumberedRow> readNumbered(Workbook& book, size_t stopAfter = 0) {
    // Collects every row's number and its cells as (column, text) pairs, in the order the reader
    // gives them.
    struct Gather : SheetSink {
        std::vector<NumberedRow> rows;
        size_t stopAfter = 0;
        bool beginSheet(const std::string&, int, uint64_t) override { return true; }
        bool row(const Row& row) override {
            // emplace_back hands back a reference to the new row, so its cells are filled in place
            // and the number is kept even when the row has no cells.
            NumberedRow& seen = rows.emplace_back(NumberedRow{row.number, {}});
            for (size_t i = 0; i < row.cellCount; ++i) {
                seen.cells.emplace_back(row.cells[i].column, row.cellText(row.cells[i]));
            }
            // Returning false asks the reader to stop. With stopAfter 0 this never happens,
            // because the list already holds at least one row here. With stopAfter 2, the second
            // row returns false.
            return rows.size() != stopAfter;
        }
        // The texts read through here are all expected to read, so any sheet failure fails the
        // test.
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
    } gather;
    gather.stopAfter = stopAfter;
    book.read(gather);
    return std::move(gather.rows);
}

// The name's extension takes part in choosing the dialect: .csv texts are sniffed, while .txt and
// .tsv texts are split at TABs.
Lines readBytes(const std::string& bytes, const std::string& name) {
    auto book = openTextWorkbook(bytes, name);
    return readLines(*book);
}

// UTF-16 code units as bytes, with a byte order mark.
std::string utf16(std::u16string_view text, bool littleEndian) {
    // FF FE marks little-endian UTF-16 and FE FF marks big-endian.
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        // Each char16_t is split into its two bytes. For example, U+00E9 becomes E9 00
        // little-endian and 00 E9 big-endian. A character past U+FFFF arrives here already as its
        // two surrogate units.
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// Writes the bytes to a file in the temp directory and deletes it when it goes out of scope. The
// process id in the name keeps files from separate test processes apart.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& bytes)
        : m_path(fs::temp_directory_path() /
                 ("kestrium-text-" + std::to_string(::getpid()) + "-" + name)) {
        // Binary mode keeps line endings byte for byte, so the \r\n and \n cases stay distinct.
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~TempFile() { fs::remove(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

struct EncodingCase {
    const char* what;
    std::string bytes;
    const char* name;
    Lines rows;
};

TEST(TextReader, EncodingComesFromTheByteOrderMarkElseUtf8ElseWindows1252) {
    // The lone-surrogate case is built with an explicit length of 9 because it holds NUL bytes.
    // After the mark, its units are 0061, D800 and 0062, then a lone byte 'c'. D800 has no low
    // surrogate after it, and 'c' is half a unit, so each becomes U+FFFD (EF BF BD). In the
    // Windows-1252 case, 0x80 becomes the euro sign, and the five undefined bytes keep their
    // values as U+0081 and the like.
    const EncodingCase cases[] = {
        {"UTF-8 with a mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9,x\n",
         "t.csv",
         {"caf\xC3\xA9\tx"}},
        {"UTF-8 without a mark", "caf\xC3\xA9,x\n", "t.csv", {"caf\xC3\xA9\tx"}},
        {"UTF-16 LE",
         utf16(u"\u00E9,\U0001F600\r\nb\r\n", true),
         "t.csv",
         {"\xC3\xA9\t\xF0\x9F\x98\x80", "b"}},
        {"UTF-16 BE",
         utf16(u"\u00E9\t\U0001F600\nb", false),
         "t.txt",
         {"\xC3\xA9\t\xF0\x9F\x98\x80", "b"}},
        {"UTF-16: a lone surrogate and an odd last byte",
         std::string("\xFF\xFE"
                     "a\0\0\xD8"
                     "b\0c",
                     9),
         "t.txt",
         {"a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD"}},
        {"Windows-1252, with the five bytes it leaves undefined",
         "caf\xE9 \x80 \x81\x8D\x8F\x90\x9D\n",
         "t.txt",
         {"caf\xC3\xA9 \xE2\x82\xAC \xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}},
        {"a mark alone", "\xFF\xFE", "t.csv", {}},
        {"nothing", "", "t.csv", {}},
    };
    for (const EncodingCase& c : cases) {
        EXPECT_EQ(readBytes(c.bytes, c.name), c.rows) << c.what;
    }
}

// What a sink is told about a text: its rows, and the warnings.
struct Told {
    Lines lines;
    std::vector<ReadError> warnings;
};

// Gathers each row's joined text, with cells separated by TABs, together with every warning, so a
// test can check both at once.
Told readTold(Workbook& book) {
    struct Gather : SheetSink {
        Told told;
        bool beginSheet(const std::string&, int, uint64_t) override { return true; }
        bool row(const Row& row) override {
            told.lines.emplace_back(row.text);
            return true;
        }
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
        void warning(const ReadError& warning) override { told.warnings.push_back(warning); }
    } gather;
    book.read(gather);
    return std::move(gather.told);
}

// A csv quote that never closes makes the rest of the text one cell, which a warning names
// with the record where it opened; a quote that closes at the very end, or a doubled one, is no
// such quote.
TEST(TextReader, AQuoteThatNeverClosesIsToldAsAWarning) {
    // The quote opened before "d" in record 2 runs to the end. The doubled quote inside it reads
    // as one quote, and the line breaks it swallows show as spaces in the row's text.
    const TempFile file("open.csv", "a,b\nc,\"d\ne,\"\"f\n");
    const Told open = readTold(*openTextWorkbook(file.path()));
    EXPECT_EQ(open.lines, (Lines{"a\tb", "c\td e,\"f "}));
    ASSERT_EQ(open.warnings.size(), 1u);
    EXPECT_EQ(open.warnings[0].cause(), Cause::UnclosedQuote);
    EXPECT_EQ(std::string(open.warnings[0].what()),
              "warning: '" + file.path().string() +
                  "': the quote that opens a cell in record 2 never closes: the rest of the "
                  "text was read as that cell");
    // Every quote here closes or is no opening quote. One closes at the very end; one cell is b
    // with a doubled quote; one quote sits mid-cell in a TAB text; one is an empty quoted cell.
    for (const char* closed : {"a,\"b\nc\"", "a,\"b\"\"\"\n", "a\tb \"c\n", "x,\"\""}) {
        SCOPED_TRACE(closed);
        EXPECT_TRUE(readTold(*openTextWorkbook(closed, "t.csv")).warnings.empty());
    }
}

// A text of UTF-8 but for a few stray bytes (here one, after the first piece read) keeps its
// UTF-8 and reads only those bytes as Windows-1252, which a warning names; a text with no
// character of UTF-8's own is all Windows-1252, without a warning.
TEST(TextReader, StrayBytesInUtf8AreReadAsWindows1252AndToldAsAWarning) {
    // The text starts with valid UTF-8 and is padded past the first piece. The reader has
    // therefore settled on UTF-8 before it meets the bad bytes.
    std::string bytes = "\xC3\xA9,x\n";
    while (bytes.size() < kPiece + 100) bytes += "filler,line\n";
    // E9 and 80 are the two bytes the warning counts. They read as "é" and "€".
    bytes += "caf\xE9 \x80\n";
    const TempFile file("late.csv", bytes);
    const Told late = readTold(*openTextWorkbook(file.path()));
    ASSERT_GT(late.lines.size(), 2u);
    EXPECT_EQ(late.lines.front(), "\xC3\xA9\tx");
    EXPECT_EQ(late.lines.back(), "caf\xC3\xA9 \xE2\x82\xAC");
    ASSERT_EQ(late.warnings.size(), 1u);
    EXPECT_EQ(late.warnings[0].cause(), Cause::NotCleanUtf8);
    EXPECT_EQ(late.warnings[0].path(), file.path());
    EXPECT_EQ(std::string(late.warnings[0].what()),
              "warning: '" + file.path().string() +
                  "': the text is UTF-8 but for 2 bytes, read as Windows-1252");

    // In the first case, F6 is stray, and the cut-off E2 82 at the end reads as two Windows-1252
    // characters, "â" and "‚". In the second, C3 followed by "(" reads as "Ã". The third case
    // holds no UTF-8 sequence at all, so it is read as Windows-1252 without a warning.
    const struct {
        std::string bytes;
        Lines lines;
        size_t warnings;
    } cases[] = {
        // A character cut short by the end, and one whose second byte is no continuation.
        {"Z\xC3\xBCrich sch\xF6n\nend \xE2\x82",
         {"Z\xC3\xBCrich sch\xC3\xB6n", "end \xC3\xA2\xE2\x80\x9A"},
         1},
        {"\xE2\x82\xAC \xC3(\n", {"\xE2\x82\xAC \xC3\x83("}, 1},
        {"caf\xE9 cr\xE8me\n", {"caf\xC3\xA9 cr\xC3\xA8me"}, 0},
        {"caf\xC3\xA9\n", {"caf\xC3\xA9"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Told told = readTold(*openTextWorkbook(c.bytes, "t.txt"));
        EXPECT_EQ(told.lines, c.lines);
        EXPECT_EQ(told.warnings.size(), c.warnings);
    }
}

TEST(TextReader, APipeThatCannotBeReadTwiceIsReadOnce) {
    // Its first piece is UTF-8, so it is read as UTF-8 to the end: the late byte that is not
    // is read as Windows-1252, and no row is lost to a second reading that cannot be made.
    const fs::path fifo =
        fs::temp_directory_path() / ("kestrium-text-" + std::to_string(::getpid()) + "-pipe.csv");
    // Opening a FIFO blocks until both ends are open, so the writer has to run on its own thread
    // while this thread reads.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << "caf\xC3\xA9,x\n";
        // Lines of 12 bytes are written until more than one piece has gone, so the Windows-1252
        // byte comes only after the reader has chosen UTF-8.
        for (size_t written = 0; written < kPiece + 100; written += 12) out << "filler,line\n";
        out << "caf\xE9\n";
    });
    const Lines lines = readLines(*openTextWorkbook(fifo));
    // Joined only after the read has drained the pipe; joining earlier could leave the writer
    // blocked on a full pipe.
    writer.join();
    fs::remove(fifo);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "caf\xC3\xA9\tx");
    EXPECT_EQ(lines.back(), "caf\xC3\xA9");
}

TEST(TextReader, CharactersCutAtTheEdgeOfAPieceStayWhole) {
    // A UTF-8 "é" whose two bytes straddle the first piece's end: still valid UTF-8.
    std::string utf8(kPiece - 1, 'a');
    utf8 += "\xC3\xA9\n";
    const TempFile utf8File("edge.txt", utf8);
    const Lines utf8Lines = readLines(*openTextWorkbook(utf8File.path()));
    ASSERT_EQ(utf8Lines.size(), 1u);
    EXPECT_TRUE(utf8Lines[0].ends_with("a\xC3\xA9"));

    // A UTF-16 surrogate pair straddling it: one character, not two replacements.
    const std::u16string units = std::u16string((kPiece - 4) / 2, u'a') + u"\U0001F600";
    const TempFile utf16File("edge16.txt", utf16(units, true));
    const Lines utf16Lines = readLines(*openTextWorkbook(utf16File.path()));
    ASSERT_EQ(utf16Lines.size(), 1u);
    // Each "a" is one UTF-8 byte, and U+1F600 is four. The mark adds nothing to the text.
    EXPECT_EQ(utf16Lines[0].size(), (kPiece - 4) / 2 + 4);
    EXPECT_TRUE(utf16Lines[0].ends_with("a\xF0\x9F\x98\x80"));
}

TEST(TextReader, DecoderGivesTheSameTextFedAByteAtATime) {
    // substr(2) drops the mark, because the decoder is told its encoding directly.
    const std::string bytes = utf16(u"Gr\u00F6\u00DFe \U0001F600 \u20AC", false).substr(2);
    TextDecoder whole(TextEncoding::Utf16Be, "t.txt");
    std::string all;
    whole.decode(bytes, all);
    whole.finish(all);
    TextDecoder bytewise(TextEncoding::Utf16Be, "t.txt");
    std::string pieced;
    // Fed one byte at a time, the decoder must hold half a code unit, and a high surrogate,
    // between calls. finish then flushes whatever is left.
    for (const char b : bytes) bytewise.decode(std::string_view(&b, 1), pieced);
    bytewise.finish(pieced);
    EXPECT_EQ(all,
              "Gr\xC3\xB6\xC3\x9F"
              "e \xF0\x9F\x98\x80 \xE2\x82\xAC");
    EXPECT_EQ(pieced, all);
}

TEST(TextReader, Utf8CheckKnowsValidFromInvalidAcrossPieces) {
    const std::pair<std::string, bool> cases[] = {
        {"plain ASCII, longer than eight bytes", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},          // an overlong NUL
        {"\xE0\x80\x80", false},      // an overlong three-byte form
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"abc\x80", false},  // a continuation byte alone
        {"abc\xC3", false},  // cut off at the end
        {"caf\xE9 au lait", false},
    };
    // Each case is checked both whole and byte by byte. A sequence split between feeds must be
    // judged the same way. F4 8F BF BF is U+10FFFF, the highest valid character, and F5 can never
    // start a sequence.
    for (const auto& [bytes, valid] : cases) {
        Utf8Check whole;
        whole.feed(bytes);
        EXPECT_EQ(whole.valid(), valid) << bytes;
        Utf8Check bytewise;
        for (const char b : bytes) bytewise.feed(std::string_view(&b, 1));
        EXPECT_EQ(bytewise.valid(), valid) << bytes;
    }
}

struct DialectCase {
    const char* text;
    const char* name;
    TextDialect dialect;
};

TEST(TextReader, DialectFromASepLineOrTheFirstLines) {
    using enum TextRowSplitter::Dialect;
    // The dialect's third value is the byte length of a sep line, and 0 when there is none.
    // "sep=;\r\n" gives 7, "sep=|\n" gives 6, and "sep=;" at the end gives 5. In "a,b;c / 1,2;3 /
    // 4;5", the semicolon is in all three lines and the comma in only two, so the semicolon wins.
    // The .tsv and .txt names give TABs whatever the content.
    const DialectCase cases[] = {
        {"sep=;\r\nA;1\r\n", "x.csv", {Csv, ';', 7}},
        {"sep=|\nA|1", "x.txt", {Csv, '|', 6}},
        {"sep=;", "x.csv", {Csv, ';', 5}},
        {"sep=;x\na,b\nc,d\n", "x.csv", {Csv, ',', 0}},  // not a sep line: data
        {"a;b;c\n1;2,5;3\n4;5;6\n", "x.csv", {Csv, ';', 0}},
        {"a,b;c\n1,2;3\n4;5\n", "x.csv", {Csv, ';', 0}},  // the more consistent one
        {"a,b;c\n1,2;3\n", "x.csv", {Csv, ',', 0}},       // a tie: comma
        {"a\tb\n1\t2\n", "x.csv", {Csv, '\t', 0}},
        {"\"1;2\",a,b\n\"3;4\",c\n\"5;6\",d,e\n",
         "x.csv",
         {Csv, ',', 0}},                                   // quoted ones do not count
        {"\"x,\ny\";b\n\nc;d\n", "x.csv", {Csv, ';', 0}},  // nor line breaks in quotes
        {"Fast, friendly service\nSlow\n", "x.csv", {Csv, ',', 0}},
        {"a;b\n1;2\n", "x.CSV", {Csv, ';', 0}},
        {"a;b\n1;2\n", "x.tsv", {Tabbed, '\t', 0}},
        {"a;b\n1;2\n", "x.txt", {Tabbed, '\t', 0}},
    };
    for (const DialectCase& c : cases) {
        EXPECT_EQ(chooseTextDialect(c.text, true, c.name), c.dialect) << c.text << " in " << c.name;
    }
}

TEST(TextReader, OnlyTheFirstTwentyLinesChooseTheSeparator) {
    std::string text;
    // Twenty lines with one semicolon each come first. The forty comma lines after them would
    // outvote them if they were counted.
    for (int i = 0; i < 20; ++i) text += "a;b\n";
    for (int i = 0; i < 40; ++i) text += "a,b,c\n";
    EXPECT_EQ(chooseTextDialect(text, true, "x.csv").separator, ';');
}

TEST(TextReader, ASepLineIsNoDataAndNamesTheSeparator) {
    // The sep line is dropped, and the quoted "1;2" keeps its semicolon. In the UTF-16 text the
    // sep line is still found, so it is looked for after decoding.
    EXPECT_EQ(readBytes("sep=;\r\nA;\"1;2\"\r\n2;3\r\n", "sep.csv"), (Lines{"A\t1;2", "2\t3"}));
    EXPECT_EQ(readBytes(utf16(u"sep=;\r\nA;1\r\n", true), "sep.txt"), (Lines{"A\t1"}));
}

TEST(TextReader, FilesAsSpreadsheetApplicationsSaveThem) {
    auto unicodeText = openWorkbook(kText / "unicode-text.txt");
    EXPECT_EQ(readLines(*unicodeText), (Lines{"Gr\xC3\xB6\xC3\x9F"
                                              "e\tZo\xC3\xAB \xF0\x9F\x98\x80",
                                              "\"quoted\"\tplain"}));
    auto european = openWorkbook(kText / "semicolon-1252.csv");
    // The Windows-1252 fixture's undefined byte 0x81 comes out as U+0081 (C2 81).
    EXPECT_EQ(readLines(*european), (Lines{"Name\tBeschreibung",
                                           "M\xC3\xBCller; J\xC3\xBCrgen\tGr\xC3\xB6\xC3\x9F"
                                           "e 1,5 m",
                                           "Preis\t10 \xE2\x82\xAC \xC2\x81"}));
}

TEST(TextReader, ATextInMemoryIsNamedLikeAFile) {
    // The sheet takes the given name without its extension.
    auto book = openTextWorkbook(std::string("a;b\n"), "standard input.csv");
    const std::vector<fixtures::Sheet> sheets = fixtures::readAll(*book);
    EXPECT_EQ(sheets, (std::vector<fixtures::Sheet>{{"standard input", {"a\tb"}}}));
    EXPECT_EQ(readLines(*book), (Lines{"a\tb"}));  // and can be read again
}

struct NumberingCase {
    const char* what;
    std::string bytes;
    const char* name;
    std::vector<NumberedRow> rows;
};

TEST(TextReader, RowsAreNumberedByRecordAndCellsByField) {
    // A quoted line break shows as a space within its cell and does not start a new record. Empty
    // fields are left out but shift the columns after them. An empty line is a record with no
    // cells. After a UTF-8 mark, FF and FE still read as Windows-1252 "ÿ" and "þ".
    const NumberingCase cases[] = {
        {"a quoted line break stays in its record; empty fields keep their numbers",
         "a,\"two\nlines\",c\n,,C3\n\n,b\n",
         "t.csv",
         {{1, {{1, "a"}, {2, "two lines"}, {3, "c"}}}, {2, {{3, "C3"}}}, {3, {}}, {4, {{2, "b"}}}}},
        {"a TAB inside a quoted cell is the cell's, not a new column",
         "\"x\ty\",z\n",
         "t.csv",
         {{1, {{1, "x\ty"}, {2, "z"}}}}},
        {"a sep line is no record",
         "sep=;\r\nA;1\r\n;2\r\n",
         "t.csv",
         {{1, {{1, "A"}, {2, "1"}}}, {2, {{2, "2"}}}}},
        {"TAB-separated text: its lines and TABs",
         "\tb\t\td\r\n\r\nx\n",
         "t.tsv",
         {{1, {{2, "b"}, {4, "d"}}}, {2, {}}, {3, {{1, "x"}}}}},
        {"bytes that are not UTF-8 after a mark: read as Windows-1252, each cell in its place",
         "\xEF\xBB\xBF\xFF,caf\xE9,\"\xFE\tz\"\n",
         "t.csv",
         {{1, {{1, "\xC3\xBF"}, {2, "caf\xC3\xA9"}, {3, "\xC3\xBE\tz"}}}}},
    };
    for (const NumberingCase& c : cases) {
        auto book = openTextWorkbook(c.bytes, c.name);
        EXPECT_EQ(readNumbered(*book), c.rows) << c.what;
    }
}

TEST(TextReader, ReadingStopsAtTheRowTheSinkRefuses) {
    // The sink refuses the second row, so the third and fourth are never reported.
    auto book = openTextWorkbook(std::string("a\nb\nc\nd\n"), "t.txt");
    const std::vector<NumberedRow> rows = readNumbered(*book, 2);
    EXPECT_EQ(rows, (std::vector<NumberedRow>{{1, {{1, "a"}}}, {2, {{1, "b"}}}}));
}

TEST(TextReader, AFileThatCannotBeOpenedIsNotReadAtAll) {
    // Fails the test if any sheet is begun or failed. An unreadable file must throw before either
    // happens.
    struct NoSheet : SheetSink {
        bool beginSheet(const std::string& name, int, uint64_t) override {
            ADD_FAILURE() << "sheet " << name << " begun";
            return true;
        }
        bool row(const Row&) override { return true; }
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
    } sink;
    // Opening the workbook does not fail here; the missing file shows only when read() tries to
    // read it.
    auto book = openTextWorkbook(kText / "no such file.csv");
    try {
        book->read(sink);
        ADD_FAILURE() << "read a file that is not there";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.cause(), Cause::Unreadable);
        // The error belongs to the file, not to a sheet, so it names no sheet.
        EXPECT_FALSE(error.sheet());
    }
}

TEST(TextReader, CorpusFilesInTheirEncodingsAndSeparators) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    // The same French rows are stored once in Windows-1252 and once in UTF-16 LE with a mark, and
    // both must read to the same lines.
    const std::pair<const char*, Lines> cases[] = {
        {"PhpSpreadsheet/premiere.win1252.csv",
         {"premi\xC3\xA8re\tsecond\ttroisi\xC3\xA8me",
          "Quatri\xC3\xA8me\tcinqui\xC3\xA8me\tsixi\xC3\xA8me"}},
        {"PhpSpreadsheet/premiere.utf16lebom.csv",
         {"premi\xC3\xA8re\tsecond\ttroisi\xC3\xA8me",
          "Quatri\xC3\xA8me\tcinqui\xC3\xA8me\tsixi\xC3\xA8me"}},
        {"ExcelDataReader/cp1252.csv", {"a\tb\tc", "1\t2\t3", "4\t5\t\xC3\xA6\xC3\xB8\xC3\xA5"}},
        {"ExcelDataReader/utf16le_bom.csv", {"a\tb\tc", "1\t2\t3", "4\t5\t\xCA\xA4"}},
        {"PhpSpreadsheet/sep.csv", {"A\t1", "2\t3"}},
    };
    for (const auto& [name, rows] : cases) {
        auto book = openWorkbook(kCorpus / name);
        EXPECT_EQ(readLines(*book), rows) << name;
    }
}

}  // namespace
}  // namespace kestrium::sheets
