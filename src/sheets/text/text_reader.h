// Rows of plain text files: csv (RFC 4180) and TAB-separated text (tsv, txt), in the encodings
// and with the separators spreadsheet applications write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/workbook.h"

namespace kestrium::sheets {

// Splits a text stream into rows, fed in pieces of any size. Each finished row is handed on as
// one line: cells joined by TAB, a line break inside a cell read as one space, a UTF-8 byte order
// mark skipped and bytes that are not UTF-8 replaced, so every row is valid UTF-8. A row's number
// is its record's (a quoted cell's line breaks do not start a new one), its cells' columns are the
// field numbers; a csv cell may itself hold a TAB, so its place is told, not found again.
class TextRowSplitter {
public:
    enum class Dialect { Csv, Tabbed };
    using RowSink = std::function<bool(std::string_view row)>;
    using CellRowSink = std::function<bool(const Row& row)>;

    static constexpr size_t kMaxRowBytes = size_t{256} << 20;
    // The most a row's buffers keep from one row to the next.
    static constexpr size_t kKeptRowBytes = size_t{16} << 20;

    // `separator` divides the cells of a csv row; quoting works the same whichever it is.
    // `validUtf8` says the text is known to be valid UTF-8, so that rows need no check: cells are
    // only ever cut at ASCII bytes.
    TextRowSplitter(Dialect dialect, RowSink sink, char separator = ',', bool validUtf8 = false);
    TextRowSplitter(Dialect dialect, CellRowSink sink, char separator = ',',
                    bool validUtf8 = false);
    // Returns false once the sink asked to stop. Throws std::length_error on a row over the limit.
    bool feed(std::string_view piece);
    bool finish();
    // After finish(): the record (from 1) where a csv cell's quote opened and never closed, all
    // the rest of the text then being that cell; 0 when every quote closed.
    uint64_t unclosedQuoteRecord() const { return m_unclosedQuote; }

private:
    bool emitRow();
    void endCell();
    void repairRow();

    Dialect m_dialect;
    CellRowSink m_sink;
    char m_separator;
    bool m_validUtf8;
    std::string m_row;              // finished cells of the row, joined by TAB
    std::vector<CellSpan> m_cells;  // where the row's cells with text stand in m_row
    std::string m_repaired;         // the row with bytes that are not UTF-8 replaced
    uint64_t m_records = 0;
    std::string m_cell;  // the cell being read
    bool m_inQuotes = false;
    bool m_quoteSeen = false;    // a quote just closed (or doubled) inside a quoted cell
    bool m_pendingCr = false;    // a CR was read; an LF right after it belongs to it
    bool m_cellStarted = false;  // a quoted cell was opened in the current row
    size_t m_cellsInRow = 0;
    bool m_bomChecked = false;
    bool m_stopped = false;
    uint64_t m_unclosedQuote = 0;
    std::string m_head;  // first bytes until the BOM check can be made
};

// Utf8WithWindows1252: UTF-8, but for bytes that are not (a stray byte of another program, a
// line pasted from a file in the Windows code page), each read as Windows-1252.
enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1252, Utf8WithWindows1252 };

// The encoding a byte order mark at the start of `head` names, and the mark's length in bytes.
struct ByteOrderMark {
    TextEncoding encoding;
    size_t length;
};
std::optional<ByteOrderMark> findByteOrderMark(std::string_view head);

// Tells, fed the bytes in pieces of any size, whether they are valid UTF-8 as a whole (a
// character may be split between pieces).
class Utf8Check {
public:
    void feed(std::string_view piece);
    // False as soon as a byte is wrong; valid() after the last piece also needs the last
    // character complete.
    bool stillValid() const { return m_valid; }
    bool valid() const { return m_valid && m_pending == 0; }

private:
    bool m_valid = true;
    int m_pending = 0;                    // continuation bytes still expected
    uint8_t m_low = 0x80, m_high = 0xBF;  // the range the next continuation byte must be in
};

// Turns text in `encoding` into UTF-8, fed in pieces of any size, with the C library's iconv.
// Nothing is lost: a UTF-16 unit that stands for no character (a lone surrogate, a last odd byte)
// becomes U+FFFD, and the five bytes Windows-1252 leaves undefined are read as the C1 controls
// of the same number. UTF-8 passes through unchanged; UTF-8 with Windows-1252 keeps every
// character of UTF-8 and reads each other byte as Windows-1252.
class TextDecoder {
public:
    // Throws ReadError naming `path` when the C library cannot convert from the encoding.
    TextDecoder(TextEncoding encoding, const std::filesystem::path& path);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Appends the UTF-8 for `piece` to `out`; a character cut at the end of the piece is held
    // back until the next.
    void decode(std::string_view piece, std::string& out);
    // Appends what is still held back (an incomplete last character, as U+FFFD; in UTF-8 with
    // Windows-1252, as Windows-1252).
    void finish(std::string& out);

    // UTF-8 with Windows-1252: the bytes read as Windows-1252, and the characters of more than
    // one byte read as UTF-8, so far.
    uint64_t strayBytes() const { return m_strayBytes; }
    uint64_t multiByteCharacters() const { return m_multiByteCharacters; }

private:
    void convert(std::string_view& in, std::string& out);
    void decodeMixed(std::string_view in, std::string& out);
    void strayByte(char byte, std::string& out);

    TextEncoding m_encoding;
    void* m_iconv = nullptr;  // iconv_t, kept out of this header
    std::string m_carry;      // bytes of a character cut at the end of the last piece
    uint64_t m_strayBytes = 0;
    uint64_t m_multiByteCharacters = 0;
};

// How a text's rows are split into cells.
struct TextDialect {
    TextRowSplitter::Dialect dialect;
    char separator;
    size_t skip;  // bytes at the start that are not data (a "sep=X" line)
    bool operator==(const TextDialect&) const = default;
};

// How many bytes of decoded text chooseTextDialect() looks at, at most.
inline constexpr size_t kDialectHeadBytes = size_t{64} << 10;

// Chooses the dialect for a text named `name` (only its extension counts) from the start of its
// UTF-8 text, `head`; `whole` says that `head` is all of the text. A first line "sep=X" names the
// separator. Otherwise a .csv file's separator is the one of comma, semicolon and TAB that splits
// its first lines (up to 20, outside quotes) most consistently into the same number of cells,
// comma on a tie; .tsv, .txt and any other name are TAB-separated text.
TextDialect chooseTextDialect(std::string_view head, bool whole, const std::filesystem::path& name);

// Where the bytes of a text come from: a file, or bytes already in memory.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Reads up to `size` bytes; fewer only at the end, 0 there. Throws ReadError on failure.
    virtual size_t read(char* buffer, size_t size) = 0;
    // Whether rewind() can start again from the first byte (not so on a pipe).
    virtual bool canRewind() const = 0;
    virtual void rewind() = 0;
};

// Reads the text from `source` and hands each row to `sink`: the encoding from a byte order mark,
// else UTF-8 when the whole text is valid UTF-8, else UTF-8 with Windows-1252 when it holds a
// character of more than one byte in UTF-8 (a UTF-8 text with a few stray bytes, whose every
// accented letter would turn to two characters read as Windows-1252), else Windows-1252; then
// the dialect as chooseTextDialect() says. A source that cannot start again is judged by its
// first megabyte. A text with a UTF-8 mark is read as UTF-8 with Windows-1252 too. `name` chooses
// the dialect and names the file in errors. `strayBytes`, when given, is set to the number of
// bytes of a UTF-8 text read as Windows-1252; `unclosedQuote`, to the record where a csv quote
// opened and never closed (0 if none). Returns false when the sink asked to stop.
bool readTextRows(TextSource& source, const std::filesystem::path& name,
                  const TextRowSplitter::CellRowSink& sink, uint64_t* strayBytes = nullptr,
                  uint64_t* unclosedQuote = nullptr);

// A text file read as a workbook of one sheet named after the file.
std::unique_ptr<Workbook> openTextWorkbook(const std::filesystem::path& path);
// The same for a text already in memory (standard input, a pipe); `name` chooses the dialect,
// names the sheet and names the text in errors.
std::unique_ptr<Workbook> openTextWorkbook(std::string bytes, const std::filesystem::path& name);

}  // namespace kestrium::sheets
