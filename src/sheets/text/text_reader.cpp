#include "text_reader.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "counting/unicode_text.h"
#include "sheets/readers.h"

namespace kestrium::sheets {

TextRowSplitter::TextRowSplitter(Dialect dialect, CellRowSink sink, char separator, bool validUtf8)
    : m_dialect(dialect), m_sink(std::move(sink)), m_separator(separator), m_validUtf8(validUtf8) {}

TextRowSplitter::TextRowSplitter(Dialect dialect, RowSink sink, char separator, bool validUtf8)
    : TextRowSplitter(
          dialect, [sink = std::move(sink)](const Row& row) { return sink(row.text); }, separator,
          validUtf8) {}

void TextRowSplitter::endCell() {
    if (m_cellsInRow > 0) m_row.push_back('\t');
    if (!m_cell.empty()) {
        m_cells.push_back({static_cast<uint32_t>(m_cellsInRow + 1),
                           static_cast<uint32_t>(m_row.size()),
                           static_cast<uint32_t>(m_cell.size())});
    }
    m_row += m_cell;
    m_cell.clear();
    ++m_cellsInRow;
}

// Replaces the bytes of the row that are not UTF-8, cell by cell so that each cell's place is
// known after (a replacement is longer than the byte it stands for). Only ASCII lies between the
// cells, and no character runs across an ASCII byte, so the row reads as if repaired whole.
void TextRowSplitter::repairRow() {
    m_repaired.clear();
    size_t at = 0;
    for (CellSpan& cell : m_cells) {
        m_repaired.append(m_row, at, cell.offset - at);
        at = size_t{cell.offset} + cell.length;
        const std::string text =
            kestrium::sanitizeUtf8(std::string_view(m_row).substr(cell.offset, cell.length));
        cell.offset = static_cast<uint32_t>(m_repaired.size());
        cell.length = static_cast<uint32_t>(text.size());
        m_repaired += text;
    }
    m_repaired.append(m_row, at);
}

bool TextRowSplitter::emitRow() {
    if (m_dialect == Dialect::Tabbed) {
        // The row is its line, its cells what lies between TABs.
        uint32_t column = 1;
        size_t start = 0;
        for (;;) {
            const size_t tab = m_row.find('\t', start);
            const size_t end = tab == std::string::npos ? m_row.size() : tab;
            if (end > start) {
                m_cells.push_back(
                    {column, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
            }
            if (tab == std::string::npos) break;
            start = tab + 1;
            ++column;
        }
    }
    const bool repair = !m_validUtf8 && !kestrium::isValidUtf8(m_row);
    if (repair) repairRow();
    Row row;
    row.number = ++m_records;
    row.text = repair ? std::string_view(m_repaired) : std::string_view(m_row);
    row.cells = m_cells.data();
    row.cellCount = m_cells.size();
    const bool more = m_sink(row);
    m_row.clear();
    // A row of hundreds of megabytes leaves no buffer of its size behind for the rows after it.
    if (m_row.capacity() > kKeptRowBytes) std::string().swap(m_row);
    if (m_cell.capacity() > kKeptRowBytes) std::string().swap(m_cell);
    m_cells.clear();
    m_cellsInRow = 0;
    m_cellStarted = false;
    if (!more) m_stopped = true;
    return !m_stopped;
}

bool TextRowSplitter::feed(std::string_view piece) {
    if (m_stopped) return false;
    if (!m_bomChecked) {
        m_head.append(piece);
        if (m_head.size() < 3) return true;
        m_bomChecked = true;
        std::string head = std::move(m_head);
        std::string_view rest(head);
        if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
        return feed(rest);
    }
    for (const char c : piece) {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == '\n') continue;  // the LF of a CR LF pair
        }
        if (m_dialect == Dialect::Tabbed) {
            // A line is its row as it stands: read straight into the row, not copied there (a
            // line of hundreds of megabytes would be held twice).
            if (c == '\r' || c == '\n') {
                m_pendingCr = c == '\r';
                if (!emitRow()) return false;
            } else {
                m_row.push_back(c);
            }
        } else if (m_inQuotes) {
            if (m_quoteSeen) {
                m_quoteSeen = false;
                if (c == '"') {  // a doubled quote stands for one
                    m_cell.push_back('"');
                    continue;
                }
                m_inQuotes = false;  // the quote closed the field; read c as outside quotes
            } else if (c == '"') {
                m_quoteSeen = true;
                continue;
            } else if (c == '\r' || c == '\n') {
                // A line break inside a cell reads as one space (CR LF counts once).
                m_pendingCr = c == '\r';
                m_cell.push_back(' ');
                continue;
            } else {
                m_cell.push_back(c);
                continue;
            }
        }
        if (m_dialect == Dialect::Csv && !m_inQuotes) {
            if (c == '"' && m_cell.empty()) {
                m_inQuotes = true;
                m_cellStarted = true;
            } else if (c == m_separator) {
                endCell();
            } else if (c == '\r' || c == '\n') {
                m_pendingCr = c == '\r';
                endCell();
                if (!emitRow()) return false;
            } else {
                m_cell.push_back(c);
            }
        }
        if (m_row.size() + m_cell.size() > kMaxRowBytes)
            throw std::length_error("a row is too long");
    }
    return true;
}

bool TextRowSplitter::finish() {
    if (m_stopped) return false;
    if (!m_bomChecked) {
        m_bomChecked = true;
        std::string head = std::move(m_head);
        std::string_view rest(head);
        if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
        if (!feed(rest)) return false;
    }
    if (m_dialect == Dialect::Csv) {
        // A quote just read may have closed the cell; one never closed held all the rest.
        if (m_inQuotes && !m_quoteSeen) m_unclosedQuote = m_records + 1;
        if (m_inQuotes || !m_cell.empty() || m_cellStarted || m_cellsInRow > 0) {
            endCell();
            return emitRow();
        }
        return true;
    }
    if (!m_row.empty()) return emitRow();
    return true;
}

std::optional<ByteOrderMark> findByteOrderMark(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{TextEncoding::Utf8, 3};
    if (head.starts_with("\xFF\xFE")) return ByteOrderMark{TextEncoding::Utf16Le, 2};
    if (head.starts_with("\xFE\xFF")) return ByteOrderMark{TextEncoding::Utf16Be, 2};
    return std::nullopt;
}

void Utf8Check::feed(std::string_view piece) {
    // The state in locals: stores through `this` would otherwise be reloaded after every byte
    // read (a char pointer may alias anything).
    const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
    const auto* const end = p + piece.size();
    bool valid = m_valid;
    int pending = m_pending;
    uint8_t low = m_low;
    uint8_t high = m_high;
    const auto continuation = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    while (valid && p < end) {
        if (pending > 0) {  // a character begun in the last piece, a byte at a time
            const uint8_t b = *p++;
            valid = b >= low && b <= high;
            --pending;
            low = 0x80;
            high = 0xBF;
            continue;
        }
        // Most text is ASCII: pass over it eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080u) break;
            p += 8;
        }
        if (p == end) break;
        const uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // The lead byte says how many continuation bytes follow, and the first of them is
        // narrowed where a wider range would allow overlong forms, surrogates or code points
        // past U+10FFFF.
        int length = 0;
        low = 0x80;
        high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            valid = false;
            break;
        }
        if (end - p < length) {  // cut off by the piece's end: on byte by byte
            ++p;
            pending = length - 1;
            continue;
        }
        valid = p[1] >= low && p[1] <= high && (length < 3 || continuation(p[2])) &&
                (length < 4 || continuation(p[3]));
        p += length;
        low = 0x80;
        high = 0xBF;
    }
    m_valid = valid;
    m_pending = pending;
    m_low = low;
    m_high = high;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

iconv_t openIconv(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf16Le:
            return ::iconv_open("UTF-8", "UTF-16LE");
        case TextEncoding::Utf16Be:
            return ::iconv_open("UTF-8", "UTF-16BE");
        case TextEncoding::Windows1252:
        case TextEncoding::Utf8WithWindows1252: {
            iconv_t cd = ::iconv_open("UTF-8", "WINDOWS-1252");
            return cd != reinterpret_cast<iconv_t>(-1) ? cd : ::iconv_open("UTF-8", "CP1252");
        }
        case TextEncoding::Utf8:
            break;
    }
    return reinterpret_cast<iconv_t>(-1);
}

const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf16Le:
            return "UTF-16LE";
        case TextEncoding::Utf16Be:
            return "UTF-16BE";
        case TextEncoding::Windows1252:
        case TextEncoding::Utf8WithWindows1252:
            return "Windows-1252";
        case TextEncoding::Utf8:
            break;
    }
    return "UTF-8";
}

}  // namespace

TextDecoder::TextDecoder(TextEncoding encoding, const std::filesystem::path& path)
    : m_encoding(encoding) {
    if (encoding == TextEncoding::Utf8) return;
    iconv_t cd = openIconv(encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw ReadError::cannotOpen(path, Cause::Unsupported,
                                    std::string("the text is in ") + encodingName(encoding) +
                                        ", which this system cannot convert (iconv)");
    }
    m_iconv = cd;
}

TextDecoder::~TextDecoder() {
    if (m_iconv) ::iconv_close(static_cast<iconv_t>(m_iconv));
}

void TextDecoder::convert(std::string_view& in, std::string& out) {
    const auto cd = static_cast<iconv_t>(m_iconv);
    char* inPtr = const_cast<char*>(in.data());  // iconv's interface; it does not write there
    size_t inLeft = in.size();
    while (inLeft > 0) {
        // One input byte gives at most three bytes of UTF-8, so one round usually does it all.
        const size_t start = out.size();
        out.resize(start + inLeft * 3 + 16);
        char* outPtr = out.data() + start;
        size_t outLeft = out.size() - start;
        const size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.resize(static_cast<size_t>(outPtr - out.data()));
        if (done != static_cast<size_t>(-1) || error == E2BIG) continue;
        if (error == EINVAL) break;  // a character cut at the end: wait for the rest
        if (m_encoding != TextEncoding::Utf16Le && m_encoding != TextEncoding::Utf16Be) {
            // WORKAROUND: glibc leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined in
            // Windows-1252; read them as the C1 controls of the same number, as other
            // applications do, so that every byte stays a character.
            kestrium::appendUtf8(out, static_cast<unsigned char>(*inPtr));
            ++inPtr;
            --inLeft;
        } else {
            // A UTF-16 unit that is no character (a lone surrogate).
            out += kReplacement;
            const size_t skip = std::min<size_t>(inLeft, 2);
            inPtr += skip;
            inLeft -= skip;
        }
    }
    in = std::string_view(inPtr, inLeft);
}

namespace {


}  // namespace

void TextDecoder::strayByte(char byte, std::string& out) {
    std::string_view one(&byte, 1);
    convert(one, out);
    ++m_strayBytes;
}

void TextDecoder::decodeMixed(std::string_view in, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t run = 0;  // where the bytes not yet appended start
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = utf8CharacterLength(p + i, n - i);
        if (length > 0) {
            i += static_cast<size_t>(length);
            ++m_multiByteCharacters;
            continue;
        }
        out.append(in.substr(run, i - run));
        if (length < 0) {  // cut at the piece's end: wait for the rest
            m_carry.assign(in.substr(i));
            return;
        }
        strayByte(in[i], out);
        run = ++i;
    }
    out.append(in.substr(run));
}

void TextDecoder::decode(std::string_view piece, std::string& out) {
    if (m_encoding == TextEncoding::Utf8) {
        out.append(piece);
        return;
    }
    if (m_encoding == TextEncoding::Utf8WithWindows1252) {
        if (m_carry.empty()) return decodeMixed(piece, out);
        std::string joined = std::move(m_carry);
        m_carry.clear();
        joined.append(piece);
        return decodeMixed(joined, out);
    }
    if (!m_carry.empty()) {
        std::string joined = std::move(m_carry);
        m_carry.clear();
        joined.append(piece);
        std::string_view in(joined);
        convert(in, out);
        m_carry.assign(in);
        return;
    }
    convert(piece, out);
    m_carry.assign(piece);
}

void TextDecoder::finish(std::string& out) {
    if (m_encoding == TextEncoding::Utf8WithWindows1252) {
        // A character cut short by the text's end: none of its bytes is UTF-8.
        for (const char byte : m_carry) strayByte(byte, out);
    } else if (!m_carry.empty()) {
        out += kReplacement;
    }
    m_carry.clear();
}

namespace {

constexpr size_t kDialectLines = 20;

// The number of cells in each of the first lines of `text` split at `separator`, outside quotes;
// blank lines and a last line that may be cut off are left out.
std::vector<size_t> cellCounts(std::string_view text, bool whole, char separator) {
    if (text.size() > kDialectHeadBytes) {
        text = text.substr(0, kDialectHeadBytes);
        whole = false;
    }
    std::vector<size_t> counts;
    size_t cells = 1;
    bool inQuotes = false;
    bool cellStart = true;
    bool blank = true;
    for (size_t i = 0; i < text.size() && counts.size() < kDialectLines; ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    ++i;
                } else {
                    inQuotes = false;
                }
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (!blank) counts.push_back(cells);
            cells = 1;
            cellStart = true;
            blank = true;
            continue;
        }
        blank = false;
        if (c == separator) {
            ++cells;
            cellStart = true;
            continue;
        }
        if (c == '"' && cellStart) inQuotes = true;
        cellStart = false;
    }
    if (whole && !blank && counts.size() < kDialectLines) counts.push_back(cells);
    return counts;
}

char findSeparator(std::string_view head, bool whole) {
    // In order of preference on a tie.
    constexpr char kCandidates[] = {',', ';', '\t'};
    char best = ',';
    size_t bestAlike = 0;  // lines with the most common number of cells ...
    size_t bestLines = 1;  // ... of this many
    for (const char separator : kCandidates) {
        const std::vector<size_t> counts = cellCounts(head, whole, separator);
        std::map<size_t, size_t> lines;  // cells in a line -> lines that have so many
        for (const size_t n : counts) ++lines[n];
        size_t commonCells = 0;
        size_t alike = 0;
        for (const auto& [cells, howMany] : lines) {
            if (howMany >= alike) {  // the larger number of cells on a tie
                commonCells = cells;
                alike = howMany;
            }
        }
        if (commonCells < 2) continue;  // a separator that splits nothing says nothing
        if (alike * bestLines > bestAlike * counts.size()) {
            best = separator;
            bestAlike = alike;
            bestLines = counts.size();
        }
    }
    return best;
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

TextDialect chooseTextDialect(std::string_view head, bool whole,
                              const std::filesystem::path& name) {
    // "sep=X" alone on the first line: spreadsheet applications write it to say which separator
    // the file uses, and read it as no data.
    if (head.size() >= 5 && head.starts_with("sep=")) {
        const char separator = head[4];
        const std::string_view rest = head.substr(5);
        size_t lineEnd = 0;
        bool alone = false;
        if (rest.starts_with("\r\n")) {
            lineEnd = 2;
            alone = true;
        } else if (rest.starts_with("\r") || rest.starts_with("\n")) {
            lineEnd = 1;
            alone = true;
        } else {
            alone = rest.empty() && whole;
        }
        const bool usable = static_cast<unsigned char>(separator) < 0x80 && separator != '"' &&
                            separator != '\r' && separator != '\n';
        if (alone && usable) return {TextRowSplitter::Dialect::Csv, separator, 5 + lineEnd};
    }
    if (lowerExtension(name) != ".csv") return {TextRowSplitter::Dialect::Tabbed, '\t', 0};
    return {TextRowSplitter::Dialect::Csv, findSeparator(head, whole), 0};
}

namespace {

// Whether the text, whose first piece is `first` (all of it when `whole`), holds a character of
// more than one byte in UTF-8. Stops at the first; the source is left anywhere.
bool holdsUtf8Character(TextSource& source, std::string_view first, bool whole,
                        const std::filesystem::path& name) {
    TextDecoder census(TextEncoding::Utf8WithWindows1252, name);
    std::string scratch;
    census.decode(first, scratch);
    if (census.multiByteCharacters() > 0 || whole) return census.multiByteCharacters() > 0;
    std::string piece(first.size(), '\0');
    while (census.multiByteCharacters() == 0) {
        const size_t n = source.read(piece.data(), piece.size());
        if (n == 0) break;
        scratch.clear();
        census.decode(std::string_view(piece.data(), n), scratch);
    }
    return census.multiByteCharacters() > 0;
}

}  // namespace

bool readTextRows(TextSource& source, const std::filesystem::path& name,
                  const TextRowSplitter::CellRowSink& sink, uint64_t* strayBytes,
                  uint64_t* unclosedQuote) {
    constexpr size_t kPiece = size_t{1} << 20;
    // Left unfilled: a small file touches a page of it, not a mebibyte of zeros (which held the
    // fuzzer, reading thousands of small files, to a few hundred a second).
    struct Buffer {
        std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kPiece);
        char* data() { return bytes.get(); }
    } buffer;
    size_t got = source.read(buffer.data(), kPiece);

    TextEncoding encoding = TextEncoding::Utf8;
    size_t markLength = 0;
    if (const auto mark = findByteOrderMark(std::string_view(buffer.data(), got))) {
        encoding = mark->encoding;
        markLength = mark->length;
        // A mark says UTF-8; a byte that is not is read as the Windows code page all the same.
        if (encoding == TextEncoding::Utf8) encoding = TextEncoding::Utf8WithWindows1252;
    } else {
        // UTF-8 only when all of the text is: a text in the Windows code page may hold its first
        // accented letter anywhere. Checking reads the text once more before its rows, which
        // costs far less than counting it (and nothing when the first piece settles it).
        const std::string_view first(buffer.data(), got);
        Utf8Check check;
        check.feed(first);
        if (got == kPiece && !source.canRewind()) {
            // A pipe cannot be read twice: its first piece decides, and bytes further on that
            // are not UTF-8 are read as Windows-1252.
            encoding = check.stillValid() || holdsUtf8Character(source, first, true, name)
                           ? TextEncoding::Utf8WithWindows1252
                           : TextEncoding::Windows1252;
        } else {
            if (got == kPiece && check.stillValid()) {
                Buffer scan;
                while (check.stillValid()) {
                    const size_t n = source.read(scan.data(), kPiece);
                    if (n == 0) break;
                    check.feed(std::string_view(scan.data(), n));
                }
                source.rewind();
                got = source.read(buffer.data(), kPiece);
            }
            if (!check.valid()) {
                const bool utf8 = holdsUtf8Character(source, std::string_view(buffer.data(), got),
                                                     got < kPiece, name);
                encoding = utf8 ? TextEncoding::Utf8WithWindows1252 : TextEncoding::Windows1252;
                if (got == kPiece) {
                    source.rewind();
                    got = source.read(buffer.data(), kPiece);
                }
            }
        }
    }

    // Decoded text is valid UTF-8, and so is a text checked to be: its rows need no repair.
    const bool validUtf8 = true;
    TextDecoder decoder(encoding, name);
    std::optional<TextRowSplitter> splitter;
    std::string text;  // decoded, not yet split
    std::string_view piece(buffer.data() + std::min(markLength, got),
                           got - std::min(markLength, got));
    bool atEnd = got == 0;
    for (;;) {
        decoder.decode(piece, text);
        if (atEnd) decoder.finish(text);
        // The dialect is chosen once enough of the text is decoded to choose from.
        if (!splitter && (atEnd || text.size() >= kDialectHeadBytes)) {
            const TextDialect dialect = chooseTextDialect(text, atEnd, name);
            splitter.emplace(dialect.dialect, sink, dialect.separator, validUtf8);
            text.erase(0, dialect.skip);
        }
        if (splitter) {
            if (!splitter->feed(text)) return false;
            text.clear();
        }
        if (atEnd) break;
        got = source.read(buffer.data(), kPiece);
        piece = std::string_view(buffer.data(), got);
        atEnd = got == 0;
    }
    if (strayBytes) *strayBytes = decoder.strayBytes();
    const bool more = splitter->finish();
    if (unclosedQuote) *unclosedQuote = splitter->unclosedQuoteRecord();
    return more;
}

namespace {

class FileSource : public TextSource {
public:
    FileSource(std::ifstream& in, const std::filesystem::path& path) : m_in(in), m_path(path) {
        std::error_code error;
        m_regular = std::filesystem::is_regular_file(path, error);
    }

    size_t read(char* buffer, size_t size) override {
        m_in.read(buffer, static_cast<std::streamsize>(size));
        if (m_in.bad()) {
            throw ReadError::cannotRead(m_path, m_path.stem().string(), Cause::Unreadable,
                                        "reading the file failed");
        }
        return static_cast<size_t>(m_in.gcount());
    }
    bool canRewind() const override { return m_regular; }
    void rewind() override {
        m_in.clear();
        m_in.seekg(0);
    }

private:
    std::ifstream& m_in;
    const std::filesystem::path& m_path;
    bool m_regular = false;
};

class MemorySource : public TextSource {
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}

    size_t read(char* buffer, size_t size) override {
        const size_t n = std::min(size, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    bool canRewind() const override { return true; }
    void rewind() override { m_at = 0; }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

class TextWorkbook : public Workbook {
public:
    explicit TextWorkbook(std::filesystem::path path) : m_path(std::move(path)) {}
    TextWorkbook(std::string bytes, std::filesystem::path name)
        : m_path(std::move(name)), m_bytes(std::move(bytes)) {}

    void read(SheetSink& sink) override {
        // A file that cannot be opened is not read at all; a failure on the way is the sheet's.
        std::ifstream in;
        if (!m_bytes) {
            in.open(m_path, std::ios::binary);
            if (!in) throw ReadError::cannotOpen(m_path, Cause::Unreadable);
        }
        const std::string name = m_path.stem().string();
        if (!sink.beginSheet(name, 0, 0)) return;
        const TextRowSplitter::CellRowSink rows = [&](const Row& row) { return sink.row(row); };
        uint64_t strayBytes = 0;
        uint64_t unclosedQuote = 0;
        try {
            if (m_bytes) {
                MemorySource source(*m_bytes);
                readTextRows(source, m_path, rows, &strayBytes, &unclosedQuote);
            } else {
                FileSource source(in, m_path);
                readTextRows(source, m_path, rows, &strayBytes, &unclosedQuote);
            }
            if (unclosedQuote > 0) {
                sink.warning(ReadError::warning(
                    m_path, Cause::UnclosedQuote,
                    "the quote that opens a cell in record " + std::to_string(unclosedQuote) +
                        " never closes: the rest of the text was read as that cell"));
            }
            if (strayBytes > 0) {
                sink.warning(ReadError::warning(
                    m_path, Cause::NotCleanUtf8,
                    "the text is UTF-8 but for " + std::to_string(strayBytes) +
                        (strayBytes == 1 ? " byte, read" : " bytes, read") + " as Windows-1252"));
            }
        } catch (const std::length_error&) {
            sink.sheetFailed(
                ReadError::cannotRead(m_path, name, Cause::TooLarge,
                                      "a row is longer than 256 MiB (an unclosed quote?)"));
        } catch (const ReadError& error) {
            if (!error.sheet()) throw;
            sink.sheetFailed(error);
        }
    }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_bytes;  // the text itself, when it was handed over in memory
};

}  // namespace

std::unique_ptr<Workbook> openTextWorkbook(const std::filesystem::path& path) {
    return std::make_unique<TextWorkbook>(path);
}

std::unique_ptr<Workbook> openTextWorkbook(std::string bytes, const std::filesystem::path& name) {
    return std::make_unique<TextWorkbook>(std::move(bytes), name);
}

}  // namespace kestrium::sheets
