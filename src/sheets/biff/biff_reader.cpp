// The xls reader: BIFF2 to BIFF8 record streams, inside an OLE compound file (read through
// libgsf) or bare (BIFF2-4 files written without a container). Cells are streamed one row block
// at a time and shown as the spreadsheet shows them: numbers under their cell's number format,
// strings from the shared string table, cached formula results.
#include <gsf/gsf-input.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "counting/unicode_text.h"
#include "sheets/io/little_endian.h"
#include "sheets/io/ole_container.h"
#include "numfmt/number_format.h"
#include "sheets/crypto/encrypted_package.h"
#include "sheets/crypto/office_crypto.h"
#include "sheets/readers.h"

namespace kestrium::sheets {
namespace {

// Record types (BIFF2 numbers where they differ are listed beside their later forms).
enum : uint16_t {
    kBof2 = 0x0009,
    kBof3 = 0x0209,
    kBof4 = 0x0409,
    kBof = 0x0809,
    kEof = 0x000A,
    kBoundSheet = 0x0085,
    kBundleSheet4 = 0x008F,
    kCodePage = 0x0042,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kFormat = 0x041E,
    kFormat2 = 0x001E,
    kXf = 0x00E0,
    kXf2 = 0x0043,
    kXf3 = 0x0243,
    kXf4 = 0x0443,
    kIxfe2 = 0x0044,
    kFont = 0x0031,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kLabelSst = 0x00FD,
    kLabel = 0x0204,
    kLabel2 = 0x0004,
    kRString = 0x00D6,
    kNumber = 0x0203,
    kNumber2 = 0x0003,
    kInteger2 = 0x0002,
    kRk = 0x027E,
    kMulRk = 0x00BD,
    kBoolErr = 0x0205,
    kBoolErr2 = 0x0005,
    kFormula = 0x0006,
    kFormula3 = 0x0206,
    kFormula4 = 0x0406,
    kString = 0x0207,
    kString2 = 0x0007,
    kRow = 0x0208,
    kRow2 = 0x0008,
    kDbCell = 0x00D7,
    kDimensions = 0x0200,
    kDimensions2 = 0x0000,
    // Never encrypted, with BOF and FILEPASS.
    kInterfaceHdr = 0x00E1,
    kRrdHead = 0x0138,
    kUsrExcl = 0x0194,
    kFileLock = 0x0195,
    kRrdInfo = 0x0196,
};

enum class Version { Biff2, Biff3, Biff4, Biff5, Biff8 };

// A text cell may hold at most this many bytes of UTF-8 (a BIFF string has at most 65535
// characters; a longer joined value means a damaged record chain).
constexpr size_t kMaxCombinedRecord = size_t{512} << 20;
constexpr size_t kChunk = size_t{1} << 20;
// The room set aside for the shared string table before it is read.
constexpr uint64_t kSstRoom = uint64_t{64} << 20;
constexpr uint32_t kMaxColumn = 16383;
// Cells held back while a row block is open; past this the rows before the current one are
// written out, so a sheet written without row blocks still reads in bounded memory.
constexpr size_t kMaxPendingBytes = size_t{32} << 20;

double f64(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double decodeRk(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    if (rk & 1) v /= 100;
    return v;
}

using kestrium::appendUtf8;

// Appends UTF-16LE code units; a lone surrogate becomes U+FFFD. `pendingHigh` carries a high
// surrogate across pieces of one string split over CONTINUE records. Nearly all text is ASCII,
// which is copied a run at a time rather than encoded character by character.
void appendUtf16(std::string& out, const uint8_t* p, size_t units, uint32_t& pendingHigh) {
    size_t i = 0;
    while (i < units) {
        if (pendingHigh == 0) {
            size_t run = i;
            while (run < units && p[2 * run + 1] == 0 && p[2 * run] - 1u < 0x7Fu) ++run;
            if (run > i) {
                const size_t at = out.size();
                out.resize(at + (run - i));
                char* to = out.data() + at;
                for (size_t k = i; k < run; ++k) *to++ = static_cast<char>(p[2 * k]);
                i = run;
                if (i == units) break;
            }
        }
        const uint32_t u = le16(p + 2 * i);
        ++i;
        if (pendingHigh != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
                pendingHigh = 0;
                continue;
            }
            appendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            pendingHigh = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else if (u != 0) {
            appendUtf8(out, u);
        }
    }
}

// Compressed BIFF8 strings hold the low bytes of UTF-16 code units, i.e. Latin-1; NULs are
// dropped. ASCII runs are copied whole.
void appendLatin1(std::string& out, const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && p[run] - 1u < 0x7Fu) ++run;
        out.append(reinterpret_cast<const char*>(p + i), run - i);
        if (run == n) break;
        if (p[run] != 0) appendUtf8(out, p[run]);
        i = run + 1;
    }
}

// Whether a byte may be a line break or a TAB: one compare for the three of them (all at or
// below CR); the few other control bytes it lets through are copied as they are.
bool isBreakOrTab(char c) {
    return static_cast<unsigned char>(c) <= '\r';
}

// Appends a cell's text with each line break inside it (CR LF, LF or CR) read as one space, and
// so a TAB, which would otherwise split the cell. The text is copied whole and only mended where
// one of those is found, which is rare.
void appendFlat(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.append(text);
    char* s = out.data();
    const size_t end = out.size();
    size_t r = start;
    while (r < end && !isBreakOrTab(s[r])) ++r;
    if (r == end) return;
    size_t w = r;
    for (; r < end; ++r) {
        const char c = s[r];
        if (c == '\r') {
            if (r + 1 < end && s[r + 1] == '\n') ++r;
            s[w++] = ' ';
        } else if (c == '\n' || c == '\t') {
            s[w++] = ' ';
        } else {
            s[w++] = c;
        }
    }
    out.resize(w);
}

const char* errorText(uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "";
    }
}

// The iconv name of a Windows code page number as a workbook's CODEPAGE record gives it.
std::string iconvName(uint16_t codePage) {
    switch (codePage) {
        case 367:
            return "ASCII";
        case 1200:
            return "";  // UTF-16: only BIFF8, whose strings say so themselves
        case 10000:
        case 32768:
            return "MACINTOSH";
        case 10006:
            return "MAC-GREEK";
        case 10007:
            return "MAC-CYRILLIC";
        case 10029:
            return "MAC-CENTRALEUROPE";
        case 10079:
            return "MAC-IS";
        case 10081:
            return "MAC-TURKISH";
        case 32769:
            return "CP1252";
        case 1361:
            return "JOHAB";
        default:
            return "CP" + std::to_string(codePage);
    }
}

// The code page of a font's character set number; 0 for the default and symbol sets.
uint16_t codePageOfCharset(uint8_t charset) {
    switch (charset) {
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        default:
            return 0;
    }
}

// Decodes the 8-bit strings of BIFF5 and older in the workbook's code page.
class CodePageDecoder {
public:
    CodePageDecoder() { setCodePage(1252); }
    ~CodePageDecoder() { close(); }
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    void setCodePage(uint16_t codePage) {
        close();
        const std::string name = iconvName(codePage);
        if (!name.empty()) m_cd = iconv_open("UTF-8", name.c_str());
        if (m_cd == reinterpret_cast<iconv_t>(-1)) m_cd = iconv_open("UTF-8", "CP1252");
    }

    void append(std::string& out, const uint8_t* p, size_t n) {
        size_t ascii = 0;
        while (ascii < n && p[ascii] < 0x80 && p[ascii] != 0) ++ascii;
        out.append(reinterpret_cast<const char*>(p), ascii);
        if (ascii == n) return;
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            appendLatin1(out, p + ascii, n - ascii);
            return;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        const size_t start = out.size();
        char* in = const_cast<char*>(reinterpret_cast<const char*>(p + ascii));
        size_t inLeft = n - ascii;
        std::array<char, 4096> buf{};
        while (inLeft > 0) {
            char* dst = buf.data();
            size_t dstLeft = buf.size();
            const size_t rc = iconv(m_cd, &in, &inLeft, &dst, &dstLeft);
            out.append(buf.data(), buf.size() - dstLeft);
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                // A byte the code page does not map (or a cut multi-byte character).
                appendUtf8(out, 0xFFFD);
                ++in;
                --inLeft;
            }
        }
        // Drop NULs some writers pad with.
        out.erase(std::remove(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\0'),
                  out.end());
    }

private:
    void close() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
        m_cd = reinterpret_cast<iconv_t>(-1);
    }
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

struct Damaged {};    // the record stream breaks its own rules
struct Truncated {};  // the stream ends inside a record

// Reads records (type, length, data) from a stream, through a large buffer so that a record is
// always whole in memory. Record data stays valid until the next call.
class RecordReader {
public:
    explicit RecordReader(GsfInput* input) : m_input(input), m_buf(kChunk + 0x10004) {
        const gsf_off_t size = gsf_input_size(input);
        m_size = size > 0 ? static_cast<uint64_t>(size) : 0;
        // gsf_input_seek returns TRUE on failure.
        if (gsf_input_seek(input, 0, G_SEEK_SET)) throw Damaged{};
    }

    // Records read from here on are decrypted (record headers never are encrypted).
    void setDecryptor(BiffDecryptor* decryptor) { m_decryptor = decryptor; }

    void seek(uint64_t offset) {
        // Records in the buffer are decrypted as they are read: going back over them would
        // decrypt them twice, so an encrypted stream is read again instead.
        if (!m_decryptor && offset >= m_bufStart && offset <= m_bufStart + m_end) {
            m_pos = static_cast<size_t>(offset - m_bufStart);
            return;
        }
        if (offset > m_size ||
            gsf_input_seek(m_input, static_cast<gsf_off_t>(offset), G_SEEK_SET)) {
            throw Damaged{};
        }
        m_bufStart = offset;
        m_pos = m_end = 0;
        m_readPos = offset;
    }

    // Reads the next record; false at the end of the stream.
    bool next() {
        if (!fill(4)) {
            if (m_end - m_pos != 0) throw Truncated{};
            return false;
        }
        const uint8_t* h = m_buf.data() + m_pos;
        const uint16_t type = le16(h);
        const uint16_t len = le16(h + 2);
        if (!fill(4 + size_t{len})) throw Truncated{};
        m_offset = m_bufStart + m_pos;
        m_type = type;
        uint8_t* data = m_buf.data() + m_pos + 4;
        if (m_decryptor) decryptRecord(type, data, len);
        m_data = std::span<const uint8_t>(data, len);
        m_pos += 4 + size_t{len};
        return true;
    }

    // The type of the record after the current one, or -1 at the end.
    int peekType() {
        if (!fill(4)) return -1;
        return le16(m_buf.data() + m_pos);
    }

    uint16_t type() const { return m_type; }
    std::span<const uint8_t> data() const { return m_data; }
    uint64_t offset() const { return m_offset; }
    // The most that the current record and those after it can hold.
    uint64_t bytesLeft() const {
        const uint64_t at = m_bufStart + m_pos;
        return m_data.size() + (m_size > at ? m_size - at : 0);
    }

    // The current record joined with the CONTINUE records after it; `bounds` receives where
    // each CONTINUE's data starts in the result.
    void readContinued(std::vector<uint8_t>& out, std::vector<size_t>& bounds) {
        out.assign(m_data.begin(), m_data.end());
        bounds.clear();
        while (peekType() == kContinue) {
            next();
            if (out.size() + m_data.size() > kMaxCombinedRecord) throw Damaged{};
            bounds.push_back(out.size());
            out.insert(out.end(), m_data.begin(), m_data.end());
        }
    }

private:
    void decryptRecord(uint16_t type, uint8_t* data, uint16_t len) {
        switch (type) {
            case kBof:
            case kFilePass:
            case kInterfaceHdr:
            case kRrdHead:
            case kUsrExcl:
            case kFileLock:
            case kRrdInfo:
                return;
            case kBoundSheet:
                // The sheet's stream position stays in the clear.
                if (len > 4) m_decryptor->decrypt(m_offset + 8, data + 4, len - 4u);
                return;
            default:
                m_decryptor->decrypt(m_offset + 4, data, len);
        }
    }

    // Makes `need` bytes available from m_pos; false when the stream holds fewer.
    bool fill(size_t need) {
        if (m_end - m_pos >= need) return true;
        if (m_pos > 0) {
            std::memmove(m_buf.data(), m_buf.data() + m_pos, m_end - m_pos);
            m_bufStart += m_pos;
            m_end -= m_pos;
            m_pos = 0;
        }
        while (m_end < need) {
            const uint64_t left = m_size > m_readPos ? m_size - m_readPos : 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, m_buf.size() - m_end));
            if (want == 0) return false;
            const size_t got = readSome(want);
            if (got == 0) return false;
            m_end += got;
            m_readPos += got;
        }
        return true;
    }

    // Reads up to `want` bytes. A stream whose declared size runs past the file's data reads
    // as ending where its data ends: a failed read is retried in smaller pieces to find it.
    size_t readSome(size_t want) {
        while (want > 0) {
            if (gsf_input_read(m_input, want, m_buf.data() + m_end)) return want;
            if (gsf_input_seek(m_input, static_cast<gsf_off_t>(m_readPos), G_SEEK_SET)) break;
            want = want > 512 ? want / 2 : 0;
        }
        m_size = m_readPos;
        return 0;
    }

    GsfInput* m_input;
    std::vector<uint8_t> m_buf;
    uint64_t m_size = 0;
    uint64_t m_bufStart = 0;  // stream offset of m_buf[0]
    uint64_t m_readPos = 0;   // stream offset of the next byte to read from the input
    size_t m_pos = 0;
    size_t m_end = 0;
    uint16_t m_type = 0;
    uint64_t m_offset = 0;
    std::span<const uint8_t> m_data;
    BiffDecryptor* m_decryptor = nullptr;
};

// Walks a record joined with its CONTINUE records, where BIFF8 strings restart their
// compressed/uncompressed flag byte at each CONTINUE that splits their characters.
class ContinuedCursor {
public:
    ContinuedCursor(const std::vector<uint8_t>& data, const std::vector<size_t>& bounds,
                    size_t start = 0)
        : m_data(data), m_bounds(bounds), m_pos(start) {
        while (m_next < m_bounds.size() && m_bounds[m_next] <= m_pos) ++m_next;
    }

    size_t left() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }

    uint8_t byte() {
        need(1);
        return advance(1)[0];
    }
    uint16_t word() {
        need(2);
        const uint8_t b0 = byte();
        const uint8_t b1 = byte();
        return static_cast<uint16_t>(b0 | (b1 << 8));
    }
    uint32_t dword() {
        const uint32_t lo = word();
        const uint32_t hi = word();
        return lo | (hi << 16);
    }
    void skip(size_t n) {
        need(n);
        m_pos += n;
        while (m_next < m_bounds.size() && m_bounds[m_next] <= m_pos) ++m_next;
    }

    // Reads `count` characters, the first piece in the given width; each CONTINUE met before
    // the characters are done starts with a new flag byte.
    void chars(size_t count, bool wide, std::string& out) {
        uint32_t pendingHigh = 0;
        while (count > 0) {
            const size_t segEnd = m_next < m_bounds.size() ? m_bounds[m_next] : m_data.size();
            if (m_pos >= segEnd) {
                if (m_next >= m_bounds.size()) throw Damaged{};
                // At a CONTINUE boundary in the middle of the characters.
                ++m_next;
                need(1);
                wide = (m_data[m_pos] & 0x01) != 0;
                ++m_pos;
                continue;
            }
            const size_t width = wide ? 2 : 1;
            const size_t avail = (segEnd - m_pos) / width;
            if (avail == 0) throw Damaged{};  // a wide character cut by a CONTINUE
            const size_t take = std::min(avail, count);
            if (wide) {
                appendUtf16(out, m_data.data() + m_pos, take, pendingHigh);
            } else {
                appendLatin1(out, m_data.data() + m_pos, take);
            }
            m_pos += take * width;
            count -= take;
        }
        if (pendingHigh != 0) appendUtf8(out, 0xFFFD);
    }

private:
    void need(size_t n) const {
        if (m_data.size() - m_pos < n) throw Damaged{};
    }
    const uint8_t* advance(size_t n) {
        const uint8_t* p = m_data.data() + m_pos;
        m_pos += n;
        while (m_next < m_bounds.size() && m_bounds[m_next] <= m_pos) ++m_next;
        return p;
    }

    const std::vector<uint8_t>& m_data;
    const std::vector<size_t>& m_bounds;
    size_t m_pos;
    size_t m_next = 0;  // index of the first CONTINUE starting after m_pos
};

// Reads one BIFF8 rich extended string (the SST form): length, flags, optional run and
// phonetic counts, characters, then the skipped runs and phonetic data. The characters are
// appended to `out`.
void readRichString(ContinuedCursor& c, std::string& out) {
    const uint16_t cch = c.word();
    const uint8_t flags = c.byte();
    uint16_t runs = 0;
    uint32_t ext = 0;
    if (flags & 0x08) runs = c.word();
    if (flags & 0x04) ext = c.dword();
    c.chars(cch, (flags & 0x01) != 0, out);
    c.skip(size_t{runs} * 4);
    c.skip(ext);
}

// The shared string table, every string end to end in one buffer: a workbook holds hundreds of
// thousands of them, which as strings of their own cost an allocation each to make and to free.
class SharedStrings {
public:
    size_t size() const { return m_ends.size(); }
    std::string_view operator[](size_t i) const {
        const size_t from = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_text).substr(from, m_ends[i] - from);
    }
    void reserve(size_t strings) { m_ends.reserve(strings); }
    // The buffer to append the next string to; end() closes it, drop() takes it back.
    std::string& text() { return m_text; }
    void end() { m_ends.push_back(m_text.size()); }
    void drop() { m_text.resize(m_ends.empty() ? 0 : m_ends.back()); }

private:
    std::string m_text;
    std::vector<size_t> m_ends;
};

// A cell's place before it is placed in its row; its text is in the assembler's buffer.
struct Cell {
    uint32_t row;
    uint32_t col;
    uint64_t seq;  // arrival order: a later cell at the same place wins
    size_t offset;
    size_t length;
    bool hasNumber = false;  // a number cell, or a formula with a number result
    double number = 0;       // what it stores (its text may show it rounded)
};

// What a held cell counts for against kMaxPendingBytes besides its text.
constexpr size_t kCellBytes = 64;

// Collects the cells of the open row block and hands whole rows, in row order, to the sink. The
// sheet is begun with the sink when the sheet's extent has been read, or before its first row,
// so that the rows the file declares reach the sink before the rows themselves.
class RowAssembler {
public:
    RowAssembler(SheetSink& sink, const std::string& name, int index)
        : m_sink(sink), m_name(name), m_index(index) {}

    // The rows the sheet says it spans, told to the sink when the sheet is begun.
    void declareRows(uint64_t rows) { m_declared = rows; }
    // Begins the sheet if it has not been; false once the sink asked to stop.
    bool begin() {
        if (!m_begun && !m_stopped) {
            m_begun = true;
            if (!m_sink.beginSheet(m_name, m_index, m_declared)) stop();
        }
        return !m_stopped;
    }

    void add(uint32_t row, uint32_t col, std::string_view text) { place(row, col, text, false, 0); }
    // A cell storing `number`, shown as `text`.
    void addNumber(uint32_t row, uint32_t col, std::string_view text, double number) {
        place(row, col, text, true, number);
    }

    // Hands on every held row. Returns false once the sink asked to stop.
    bool flush() { return flushBefore(UINT32_MAX) && !m_stopped; }
    bool stopped() const { return m_stopped; }

private:
    void place(uint32_t row, uint32_t col, std::string_view text, bool hasNumber, double number) {
        if (col > kMaxColumn) return;
        const size_t offset = m_text.size();
        appendFlat(m_text, text);
        const size_t length = m_text.size() - offset;
        m_pendingBytes += length + kCellBytes;
        m_cells.push_back(Cell{row, col, m_seq++, offset, length, hasNumber, number});
        if (m_pendingBytes > m_flushAt) {
            flushBefore(row);
            // What is left is the open row; it is not sorted again until it has doubled.
            m_flushAt = std::max(kMaxPendingBytes, 2 * m_pendingBytes);
        }
    }

    std::string_view textOf(const Cell& cell) const {
        return std::string_view(m_text).substr(cell.offset, cell.length);
    }

    bool flushBefore(uint32_t limit) {
        if (!begin()) return false;
        const auto before = [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.col != b.col ? a.col < b.col : a.seq < b.seq;
        };
        // Cells nearly always come in order already.
        if (!std::is_sorted(m_cells.begin(), m_cells.end(), before)) {
            std::stable_sort(m_cells.begin(), m_cells.end(), before);
        }
        size_t i = 0;
        while (i < m_cells.size() && m_cells[i].row < limit) {
            const uint32_t row = m_cells[i].row;
            m_line.clear();
            m_spans.clear();
            uint32_t col = 0;
            for (; i < m_cells.size() && m_cells[i].row == row; ++i) {
                // The last of several cells at one place wins.
                if (i + 1 < m_cells.size() && m_cells[i + 1].row == row &&
                    m_cells[i + 1].col == m_cells[i].col) {
                    continue;
                }
                m_line.append(m_cells[i].col - col, '\t');
                col = m_cells[i].col;
                const std::string_view text = textOf(m_cells[i]);
                if (!text.empty()) {
                    m_spans.push_back({col + 1, static_cast<uint32_t>(m_line.size()),
                                       static_cast<uint32_t>(text.size()), m_cells[i].hasNumber,
                                       m_cells[i].number});
                }
                m_line += text;
            }
            while (!m_line.empty() && m_line.back() == '\t') m_line.pop_back();
            // Rows the sheet skips are not handed on; each row carries its own number, so a row
            // met again out of order (a cell in a later block) still says where it stands.
            Row out;
            out.number = uint64_t{row} + 1;
            out.text = m_line;
            out.cells = m_spans.data();
            out.cellCount = m_spans.size();
            if (!m_sink.row(out)) return stop();
        }
        // What is left moves to the front of the buffers. Of several cells held at one place
        // only the last counts (a damaged file may repeat one cell without end).
        std::string kept;
        size_t count = 0;
        for (size_t k = i; k < m_cells.size(); ++k) {
            if (k + 1 < m_cells.size() && m_cells[k + 1].row == m_cells[k].row &&
                m_cells[k + 1].col == m_cells[k].col) {
                continue;
            }
            Cell cell = m_cells[k];
            cell.offset = kept.size();
            kept += textOf(m_cells[k]);
            m_cells[count++] = cell;
        }
        m_cells.resize(count);
        if (count == 0) {
            m_text.clear();  // its buffer is kept for the next block
        } else {
            m_text = std::move(kept);
        }
        m_pendingBytes = m_text.size() + kCellBytes * m_cells.size();
        return true;
    }
    bool stop() {
        m_stopped = true;
        m_cells.clear();
        m_text.clear();
        return false;
    }

    SheetSink& m_sink;
    const std::string& m_name;
    int m_index;
    uint64_t m_declared = 0;
    bool m_begun = false;
    std::vector<Cell> m_cells;
    std::string m_text;  // the held cells' texts, end to end
    // The row being handed on, kept from row to row so that their buffers are reused.
    std::string m_line;
    std::vector<CellSpan> m_spans;
    size_t m_pendingBytes = 0;
    size_t m_flushAt = kMaxPendingBytes;
    uint64_t m_seq = 0;
    bool m_stopped = false;
};

struct SheetEntry {
    std::string name;
    uint64_t offset;
    int ordinal;  // place among all the workbook's substreams (charts and modules included)
};

class BiffWorkbook : public Workbook {
public:
    explicit BiffWorkbook(std::unique_ptr<OleContainer> container)
        : m_path(container->path()), m_container(std::move(container)) {}

    void open() {
        if (m_container->hasOleSignature()) {
            openWorkbookStream();
        } else {
            m_stream = GsfInputPtr(GSF_INPUT(g_object_ref(m_container->file())));
        }
        try {
            readGlobals();
        } catch (const Damaged&) {
            throw ReadError::cannotOpen(m_path, Cause::Damaged);
        } catch (const Truncated&) {
            throw ReadError::cannotOpen(m_path, Cause::Damaged);
        }
    }

    void read(SheetSink& sink) override {
        for (size_t s = 0; s < m_sheets.size(); ++s) {
            if (!readSheetInto(m_sheets[s], static_cast<int>(s), sink)) return;
        }
    }


private:
    // Begins sheet `index` with `sink` and reads its rows into it; a sheet that breaks off is told
    // to it after the rows before the break. Returns false when the sink stopped the read.
    bool readSheetInto(const SheetEntry& sheet, int index, SheetSink& sink) {
        RowAssembler rows(sink, sheet.name, index);
        try {
            readCells(sheet, rows);
            return rows.begin();
        } catch (const Damaged&) {
        } catch (const Truncated&) {
        }
        if (!rows.flush()) return false;
        sink.sheetFailed(ReadError::cannotRead(m_path, sheet.name, Cause::Damaged));
        return true;
    }

    void openWorkbookStream() {
        if (!m_container->isOle()) throw ReadError::cannotOpen(m_path, Cause::Damaged);
        // A password-protected OOXML workbook travels in an OLE container of its own.
        if (holdsEncryptedPackage(*m_container))
            throw ReadError::cannotOpen(m_path, Cause::Encrypted);
        const int workbook = m_container->findStream("Workbook");
        const int index = workbook >= 0 ? workbook : m_container->findStream("Book");
        if (index < 0) throw ReadError::cannotOpen(m_path, Cause::Damaged);
        m_stream = m_container->openStream(index);
        if (!m_stream) throw ReadError::cannotOpen(m_path, Cause::Damaged);
        m_streamIsBook = workbook < 0;
    }

    static bool isBof(uint16_t type) {
        return type == kBof || type == kBof2 || type == kBof3 || type == kBof4;
    }

    Version versionOf(uint16_t bofType, std::span<const uint8_t> data) const {
        switch (bofType) {
            case kBof2:
                return Version::Biff2;
            case kBof3:
                return Version::Biff3;
            case kBof4:
                return Version::Biff4;
            default:
                break;
        }
        const uint16_t vers = data.size() >= 2 ? le16(data.data()) : 0;
        if (vers == 0x0600) return Version::Biff8;
        if (vers == 0x0500 || vers == 0x0400 || vers == 0x0300 || vers == 0x0200)
            return Version::Biff5;
        // A bare stream whose BOF gives no version comes from a writer of the BIFF5 era or
        // before, which mixes that version's records with older ones; it reads as BIFF5, as
        // other spreadsheet applications read it.
        if (vers == 0 && !m_container->isOle()) return Version::Biff5;
        return m_streamIsBook ? Version::Biff5 : Version::Biff8;
    }

    // Reads an 8-bit string (BIFF2-5) or a BIFF8 XLUnicodeString with a `lenBytes`-byte count.
    std::string readString(std::span<const uint8_t> d, size_t at, int lenBytes) {
        std::string out;
        if (d.size() < at + static_cast<size_t>(lenBytes)) throw Damaged{};
        const size_t cch = lenBytes == 1 ? d[at] : le16(d.data() + at);
        at += static_cast<size_t>(lenBytes);
        if (m_version == Version::Biff8) {
            if (d.size() < at + 1) throw Damaged{};
            const uint8_t flags = d[at++];
            if (flags & 0x08) at += 2;
            if (flags & 0x04) at += 4;
            const size_t bytes = cch * ((flags & 0x01) ? 2 : 1);
            if (d.size() < at || d.size() - at < bytes) throw Damaged{};
            if (flags & 0x01) {
                uint32_t pending = 0;
                appendUtf16(out, d.data() + at, cch, pending);
                if (pending) appendUtf8(out, 0xFFFD);
            } else {
                appendLatin1(out, d.data() + at, cch);
            }
        } else {
            if (d.size() - at < cch) throw Damaged{};
            m_decoder.append(out, d.data() + at, cch);
        }
        return out;
    }

    void readGlobals() {
        RecordReader in(m_stream.get());
        if (!in.next() || !isBof(in.type())) throw Damaged{};
        m_version = versionOf(in.type(), in.data());
        const uint16_t bofKind = in.data().size() >= 4 ? le16(in.data().data() + 2) : 0x0010;
        // A stream may hold one worksheet alone (BIFF2-4 files, written without a container).
        const bool singleSheet = bofKind == 0x0010;
        if (bofKind != 0x0100 && bofKind != 0x0010 && bofKind != 0x0005) {
            // A bare chart or macro sheet holds no cells to read.
            throw ReadError::cannotOpen(m_path, Cause::Unsupported);
        }
        int depth = 1;
        uint16_t format2Index = 0;
        bool codePageSeen = false;
        uint16_t fontCodePage = 0;
        while (depth > 0 && in.next()) {
            const auto d = in.data();
            switch (in.type()) {
                case kBof:
                case kBof2:
                case kBof3:
                case kBof4:
                    ++depth;
                    break;
                case kEof:
                    --depth;
                    break;
                case kFilePass:
                    // Everything after this record is encrypted. A workbook encrypted with the
                    // format's default password opens as in any spreadsheet application; with
                    // any other password (or an unknown scheme) it is never guessed at.
                    if (m_version == Version::Biff8) m_decryptor = biffDecryptor(d);
                    if (!m_decryptor) throw ReadError::cannotOpen(m_path, Cause::Encrypted);
                    in.setDecryptor(m_decryptor.get());
                    break;
                case kCodePage:
                    if (d.size() >= 2) {
                        m_decoder.setCodePage(le16(d.data()));
                        codePageSeen = true;
                    }
                    break;
                case kFont:
                    // Without a CODEPAGE record, 8-bit text is in the character set of the
                    // workbook's fonts (a Russian workbook has Cyrillic fonts).
                    if (!codePageSeen && !fontCodePage && m_version == Version::Biff5 &&
                        d.size() >= 13) {
                        fontCodePage = codePageOfCharset(d[12]);
                        if (fontCodePage) m_decoder.setCodePage(fontCodePage);
                    }
                    break;
                case kDateMode:
                    if (d.size() >= 2) m_date1904 = le16(d.data()) == 1;
                    break;
                case kFormat2:
                case kFormat:
                    if (depth == 1) readFormat(in.type(), d, format2Index);
                    break;
                case kXf:
                case kXf2:
                case kXf3:
                case kXf4:
                    if (depth == 1) readXf(in.type(), d);
                    break;
                case kBoundSheet:
                case kBundleSheet4:
                    if (depth == 1) readBoundSheet(in.type(), d);
                    break;
                case kSst:
                    if (depth == 1 && m_version == Version::Biff8) {
                        std::vector<uint8_t> data;
                        std::vector<size_t> bounds;
                        // The table is most of a workbook's bytes: room for all it can hold is
                        // set aside at once (only what is written to is used), so that joining
                        // it does not copy it again and again; past kSstRoom it grows as it must.
                        data.reserve(
                            static_cast<size_t>(std::min<uint64_t>(in.bytesLeft(), kSstRoom)));
                        in.readContinued(data, bounds);
                        readSst(data, bounds);
                    }
                    break;
                default:
                    break;
            }
        }
        m_globalsEnd = in.offset() + 4 + in.data().size();
        // Every workbook has a sheet: globals that list none are not a workbook's.
        if (!singleSheet && m_substreams == 0) throw Damaged{};
        if (singleSheet) {
            // Named as the common spreadsheet applications name such a sheet.
            std::string name = m_version == Version::Biff2 ? m_path.stem().string() : "Sheet1";
            m_sheets.push_back(SheetEntry{std::move(name), 0, -1});
        }
    }

    void readFormat(uint16_t type, std::span<const uint8_t> d, uint16_t& nextIndex) {
        // A BIFF5-8 stream that mixes in the older layouts' records: they would be read with the
        // wrong layout, and are passed over, as in readXf().
        if (m_version > Version::Biff4 && type == kFormat2) return;
        int index;
        std::string code;
        if (m_version == Version::Biff8) {
            if (d.size() < 2) return;
            index = le16(d.data());
            code = readString(d, 2, 2);
        } else if (m_version == Version::Biff5) {
            if (d.size() < 2) return;
            index = le16(d.data());
            code = readString(d, 2, 1);
        } else if (m_version == Version::Biff4 && type == kFormat) {
            index = nextIndex++;
            code = readString(d, 2, 1);
        } else {
            index = nextIndex++;
            code = readString(d, 0, 1);
        }
        m_formats[index] = std::move(code);
    }

    void readXf(uint16_t type, std::span<const uint8_t> d) {
        if (m_version > Version::Biff4 && type != kXf) return;  // as in readFormat()
        uint16_t fmt = 0;
        if (type == kXf && d.size() >= 4) {
            fmt = le16(d.data() + 2);
        } else if ((type == kXf3 || type == kXf4) && d.size() >= 2) {
            fmt = d[1];
        } else if (type == kXf2 && d.size() >= 3) {
            fmt = d[2] & 0x3F;
        }
        m_xfFormat.push_back(fmt);
    }

    void readBoundSheet(uint16_t type, std::span<const uint8_t> d) {
        if (d.size() < 7) return;
        const int ordinal = m_substreams++;
        const uint32_t offset = le32(d.data());
        std::string name;
        if (type == kBoundSheet) {
            const uint8_t sheetType = d[5];
            if (sheetType != 0) return;  // macro sheet, chart or module: no cells to count
            name = readString(d, 6, 1);
        } else {
            // BIFF4 workbooks: the sheet kind is in the high byte of the option word.
            if (d[5] != 0) return;
            name = readString(d, 6, 1);
        }
        m_sheets.push_back(SheetEntry{std::move(name), offset, ordinal});
    }

    void readSst(const std::vector<uint8_t>& data, const std::vector<size_t>& bounds) {
        if (data.size() < 8) return;
        const uint32_t unique = le32(data.data() + 4);
        // The counts are not trusted (writers get them wrong): strings are read while data lasts.
        m_sst.reserve(std::min<size_t>(unique, data.size() / 3));
        m_sst.text().reserve(data.size());
        ContinuedCursor c(data, bounds, 8);
        try {
            while (!c.atEnd()) {
                readRichString(c, m_sst.text());
                m_sst.end();
            }
        } catch (const Damaged&) {
            // A string cut short by the end of the table: keep those read before it.
            m_sst.drop();
        }
    }

    // A format code, and whether it changes how text cells show (worked out once per format).
    struct FormatEntry {
        std::string code;
        bool changesText = false;
    };

    // The format for a cell's XF (BIFF3+) or a BIFF2 cell's own format index.
    const FormatEntry& formatEntry(uint32_t fmt) {
        auto it = m_codeCache.find(fmt);
        if (it != m_codeCache.end()) return it->second;
        std::string code;
        if (auto f = m_formats.find(static_cast<int>(fmt)); f != m_formats.end()) {
            code = f->second;
        } else if (m_version > Version::Biff4) {
            code = std::string(numfmt::builtinFormatCode(static_cast<int>(fmt)));
        }
        if (code.empty()) code = "General";
        const bool changesText = numfmt::formatChangesText(code);
        return m_codeCache.emplace(fmt, FormatEntry{std::move(code), changesText}).first->second;
    }

    const FormatEntry& formatForXf(uint32_t xf) {
        return formatEntry(xf < m_xfFormat.size() ? m_xfFormat[xf] : 0);
    }

    const std::string& codeForXf(uint32_t xf) { return formatForXf(xf).code; }

    // A text cell as its format's text section shows it; `scratch` holds a text the format
    // changed.
    static std::string_view shownText(std::string_view text, const FormatEntry& format,
                                      std::string& scratch) {
        if (!format.changesText || text.empty()) return text;
        scratch = numfmt::formatText(text, format.code);
        return scratch;
    }

    std::string numberText(double v, const std::string& code) {
        return numfmt::formatNumber(v, code, m_date1904);
    }

    // The position and style of a cell record: BIFF2 keeps a 3-byte attribute block where later
    // versions keep an XF index.
    struct CellHead {
        uint32_t row;
        uint32_t col;
        const std::string* code;
        const FormatEntry* format;
        size_t body;  // offset of the value
    };

    CellHead cellHead(std::span<const uint8_t> d, bool biff2Record) {
        if (biff2Record) {
            if (d.size() < 7) throw Damaged{};
            const FormatEntry& f = formatEntry(d[5] & 0x3F);
            return CellHead{le16(d.data()), le16(d.data() + 2), &f.code, &f, 7};
        }
        if (d.size() < 6) throw Damaged{};
        const FormatEntry& f = formatForXf(le16(d.data() + 4));
        return CellHead{le16(d.data()), le16(d.data() + 2), &f.code, &f, 6};
    }

    // Where a sheet's substream starts when its recorded offset is wrong (some writers get it
    // wrong): the substreams follow the globals in the order of their sheet entries.
    uint64_t findSubstream(int ordinal) {
        if (!m_substreamsFound) {
            m_substreamsFound = true;
            RecordReader in(m_stream.get());
            in.setDecryptor(m_decryptor.get());
            in.seek(m_globalsEnd);
            int depth = 0;
            try {
                while (in.next()) {
                    if (isBof(in.type())) {
                        if (depth == 0) m_substreamOffsets.push_back(in.offset());
                        ++depth;
                    } else if (in.type() == kEof && depth > 0) {
                        --depth;
                    }
                }
            } catch (const Truncated&) {
            }
        }
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= m_substreamOffsets.size())
            throw Damaged{};
        return m_substreamOffsets[static_cast<size_t>(ordinal)];
    }

    void readCells(const SheetEntry& sheet, RowAssembler& rows) {
        RecordReader in(m_stream.get());
        in.setDecryptor(m_decryptor.get());
        bool found = false;
        try {
            in.seek(sheet.offset);
            found = in.next() && isBof(in.type());
        } catch (const Damaged&) {
        } catch (const Truncated&) {
        }
        if (!found) {
            if (sheet.ordinal < 0) throw Damaged{};
            in.seek(findSubstream(sheet.ordinal));
            if (!in.next() || !isBof(in.type())) throw Damaged{};
        }
        int depth = 1;
        bool pendingString = false;  // a FORMULA with a string result waits for its STRING record
        uint32_t pendingRow = 0;
        uint32_t pendingCol = 0;
        const FormatEntry* pendingFormat = nullptr;
        bool cellsSinceRow = false;
        std::vector<uint8_t> joined;
        std::vector<size_t> bounds;

        std::string scratch;  // a text its format changed
        auto add = [&](uint32_t row, uint32_t col, std::string_view text) {
            rows.add(row, col, text);
            cellsSinceRow = true;
        };
        // A cell storing `v`, shown by its format.
        auto addNumber = [&](uint32_t row, uint32_t col, double v, const std::string& code) {
            rows.addNumber(row, col, numberText(v, code), v);
            cellsSinceRow = true;
        };

        while (depth > 0) {
            if (rows.stopped()) return;
            if (!in.next()) throw Truncated{};
            const uint16_t type = in.type();
            const auto d = in.data();
            if (isBof(type)) {
                ++depth;
                continue;
            }
            if (type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1) continue;  // an embedded chart
            // A bad cell record is skipped; the rest of the sheet still reads.
            try {
                switch (type) {
                    case kRow:
                    case kRow2:
                        if (cellsSinceRow) {
                            if (!rows.flush()) return;
                            cellsSinceRow = false;
                        }
                        break;
                    case kDimensions:
                    case kDimensions2: {
                        // The sheet's extent: first row, and one past the last (32-bit in
                        // BIFF8, 16-bit before). Only a hint for the sink, so it is only taken
                        // when it makes sense.
                        const bool wide = m_version == Version::Biff8 && type == kDimensions;
                        if (type == kDimensions2 && m_version != Version::Biff2) break;
                        if (d.size() < (wide ? 8u : 4u)) break;
                        const uint32_t first = wide ? le32(d.data()) : le16(d.data());
                        const uint32_t end = wide ? le32(d.data() + 4) : le16(d.data() + 2);
                        if (end > first && end <= 65536) rows.declareRows(end - first);
                        if (!rows.begin()) return;
                        break;
                    }
                    case kDbCell:
                        if (!rows.flush()) return;
                        cellsSinceRow = false;
                        break;
                    case kNumber:
                    case kNumber2: {
                        const CellHead h = cellHead(d, type == kNumber2);
                        if (d.size() < h.body + 8) throw Damaged{};
                        addNumber(h.row, h.col, f64(d.data() + h.body), *h.code);
                        break;
                    }
                    case kInteger2: {
                        const CellHead h = cellHead(d, true);
                        if (d.size() < h.body + 2) throw Damaged{};
                        addNumber(h.row, h.col, le16(d.data() + h.body), *h.code);
                        break;
                    }
                    case kRk: {
                        const CellHead h = cellHead(d, false);
                        if (d.size() < 10) throw Damaged{};
                        addNumber(h.row, h.col, decodeRk(le32(d.data() + 6)), *h.code);
                        break;
                    }
                    case kMulRk: {
                        if (d.size() < 6) throw Damaged{};
                        const uint32_t row = le16(d.data());
                        const uint32_t first = le16(d.data() + 2);
                        const size_t count = (d.size() - 6) / 6;
                        for (size_t i = 0; i < count; ++i) {
                            const uint8_t* p = d.data() + 4 + 6 * i;
                            addNumber(row, first + static_cast<uint32_t>(i), decodeRk(le32(p + 2)),
                                      codeForXf(le16(p)));
                        }
                        break;
                    }
                    case kLabelSst: {
                        const CellHead h = cellHead(d, false);
                        if (d.size() < 10) throw Damaged{};
                        const uint32_t index = le32(d.data() + 6);
                        if (index < m_sst.size())
                            add(h.row, h.col, shownText(m_sst[index], *h.format, scratch));
                        break;
                    }
                    case kLabel:
                    case kRString: {
                        const CellHead h = cellHead(d, false);
                        add(h.row, h.col, shownText(readString(d, 6, 2), *h.format, scratch));
                        break;
                    }
                    case kLabel2: {
                        const CellHead h = cellHead(d, true);
                        add(h.row, h.col, shownText(readString(d, 7, 1), *h.format, scratch));
                        break;
                    }
                    case kBoolErr:
                    case kBoolErr2: {
                        const CellHead h = cellHead(d, type == kBoolErr2);
                        if (d.size() < h.body + 2) throw Damaged{};
                        const uint8_t value = d[h.body];
                        if (d[h.body + 1] != 0) {
                            add(h.row, h.col, errorText(value));
                        } else {
                            add(h.row, h.col, value ? "TRUE" : "FALSE");
                        }
                        break;
                    }
                    case kFormula:
                    case kFormula3:
                    case kFormula4: {
                        pendingString = false;
                        const bool biff2 = m_version == Version::Biff2 && type == kFormula;
                        const CellHead h = cellHead(d, biff2);
                        if (d.size() < h.body + 8) throw Damaged{};
                        const uint8_t* r = d.data() + h.body;
                        // A number result (the cached value, for shared and array formulas too):
                        // anything but the 0xFFFF mark of a string, boolean or error result.
                        if (le16(r + 6) != 0xFFFF) {
                            addNumber(h.row, h.col, f64(r), *h.code);
                        } else if (r[0] == 0) {
                            pendingString = true;
                            pendingRow = h.row;
                            pendingCol = h.col;
                            pendingFormat = h.format;
                        } else if (r[0] == 1) {
                            add(h.row, h.col, r[2] ? "TRUE" : "FALSE");
                        } else if (r[0] == 2) {
                            add(h.row, h.col, errorText(r[2]));
                        }
                        continue;  // keep the pending string result
                    }
                    case kString:
                    case kString2: {
                        if (!pendingString) break;
                        pendingString = false;
                        if (m_version == Version::Biff8) {
                            in.readContinued(joined, bounds);
                            ContinuedCursor c(joined, bounds);
                            const uint16_t cch = c.word();
                            const uint8_t flags = c.byte();
                            std::string text;
                            c.chars(cch, (flags & 0x01) != 0, text);
                            add(pendingRow, pendingCol, shownText(text, *pendingFormat, scratch));
                        } else {
                            add(pendingRow, pendingCol,
                                shownText(readString(d, 0, type == kString2 ? 1 : 2),
                                          *pendingFormat, scratch));
                        }
                        break;
                    }
                    case 0x04BC:   // SHRFMLA
                    case 0x0221:   // ARRAY
                    case 0x0021:   // ARRAY (BIFF2)
                    case 0x0236:   // TABLE
                        continue;  // may stand between a FORMULA and its STRING
                    default:
                        break;
                }
            } catch (const Damaged&) {
                // skip the bad cell
            }
            if (type != kString && type != kString2) pendingString = false;
        }
        rows.flush();
    }

    std::filesystem::path m_path;
    std::unique_ptr<OleContainer> m_container;
    GsfInputPtr m_stream;
    bool m_streamIsBook = false;
    Version m_version = Version::Biff8;
    bool m_date1904 = false;
    CodePageDecoder m_decoder;
    std::map<int, std::string> m_formats;
    std::vector<uint16_t> m_xfFormat;
    std::map<uint32_t, FormatEntry> m_codeCache;
    SharedStrings m_sst;
    std::vector<SheetEntry> m_sheets;
    int m_substreams = 0;
    bool m_substreamsFound = false;
    std::vector<uint64_t> m_substreamOffsets;
    uint64_t m_globalsEnd = 0;
    std::unique_ptr<BiffDecryptor> m_decryptor;  // set when the workbook is encrypted
};

}  // namespace

std::unique_ptr<Workbook> openBiffWorkbook(std::unique_ptr<OleContainer> container) {
    auto book = std::make_unique<BiffWorkbook>(std::move(container));
    book->open();
    return book;
}

std::unique_ptr<Workbook> openBiffWorkbook(const std::filesystem::path& path) {
    return openBiffWorkbook(std::make_unique<OleContainer>(path));
}

}  // namespace kestrium::sheets
