// The OpenDocument spreadsheet reader: packaged (.ods, the sheets are in content.xml) and flat
// (.fods, one XML file). Sheets are streamed row by row straight from the XML as the parser meets
// them, so that reading every sheet in order reads the document once.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting/unicode_text.h"
#include "numfmt/number_format.h"
#include "sheets/io/inflate_ahead.h"
#include "sheets/io/read_progress.h"
#include "sheets/io/sheet_xml_scanner.h"
#include "sheets/io/xml_stream.h"
#include "sheets/io/zip_archive.h"
#include "sheets/ooxml/ooxml_text.h"
#include "sheets/readers.h"

namespace kestrium::sheets {

namespace {

constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kDrawNs = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";

// The largest sheet a spreadsheet application holds; rows and columns past it are dropped, which
// also keeps a file that claims a billion repeated rows from costing anything.
constexpr uint64_t kMaxRows = 1048576;
constexpr uint64_t kMaxColumns = 16384;
// What repeated rows and cells, and counted spaces (<text:s text:c="N"/>), may add to a workbook's
// text beyond what the file itself holds. A few hundred bytes in a crafted file can otherwise ask
// for the whole grid filled with text. The budget is the workbook's, not each sheet's: a small
// file can hold thousands of sheets, each asking for as much.
constexpr uint64_t kMaxRepeatedBytes = uint64_t{256} << 20;

// One of the namespaces read. A parser hands each namespace over from a table of its own, at the
// same address every time; the address of a match is remembered, so that most elements and
// attributes are told apart without comparing their namespaces' fifty bytes.
class KnownNamespace {
public:
    explicit KnownNamespace(std::string_view uri) : m_uri(uri) {}
    bool is(std::string_view ns) {
        if (ns.data() == m_seen && ns.size() == m_uri.size()) return true;
        if (ns != m_uri) return false;
        m_seen = ns.data();
        return true;
    }
    // The same for a NUL-terminated namespace, or null for none.
    bool is(const char* ns) {
        if (ns == m_seen) return ns != nullptr;
        if (!ns || std::strncmp(ns, m_uri.data(), m_uri.size()) != 0 || ns[m_uri.size()] != 0)
            return false;
        m_seen = ns;
        return true;
    }

private:
    std::string_view m_uri;
    const char* m_seen = nullptr;
};

bool is(const XmlName& name, std::string_view ns, std::string_view local) {
    return name.local == local && name.ns == ns;
}

// Whether an attribute's local name, as the parser hands it over (NUL-terminated), is `name`.
bool named(const unsigned char* local, std::string_view name) {
    return std::strncmp(reinterpret_cast<const char*>(local), name.data(), name.size()) == 0 &&
           local[name.size()] == 0;
}

// A repeat count attribute; absent, zero or unreadable counts as 1, huge ones saturate.
uint64_t repeatCount(std::string_view text) {
    if (text.empty()) return 1;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return value == 0 ? 1 : value;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > (uint64_t{1} << 40)) return uint64_t{1} << 40;
    }
    return value == 0 ? 1 : value;
}

// Text from an attribute may hold TAB or line breaks, which would split the line: they read as
// spaces, as they do inside a paragraph.
void appendFlat(std::string& out, std::string_view text) {
    for (const char c : text) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

// "2024-03-05" or "2024-03-05T14:30:00.5" → "2024-03-05" or "2024-03-05 14:30:00".
void appendDate(std::string& out, std::string_view value) {
    const size_t t = value.find('T');
    if (t == std::string_view::npos) {
        appendFlat(out, value);
        return;
    }
    std::string_view time = value.substr(t + 1);
    time = time.substr(0, std::min(time.find('.'), time.size()));
    appendFlat(out, value.substr(0, t));
    if (time != "00:00:00" && time != "00:00") {
        out.push_back(' ');
        appendFlat(out, time);
    }
}

// A duration "PT14H30M05S" (or "P1DT2H", or with fractional seconds) → "14:30:05", hours counted
// past 24 as a duration is.
void appendTime(std::string& out, std::string_view value) {
    std::string_view rest = value;
    bool negative = false;
    if (rest.starts_with('-')) {
        negative = true;
        rest.remove_prefix(1);
    }
    if (!rest.starts_with('P')) {
        appendFlat(out, value);
        return;
    }
    rest.remove_prefix(1);
    // Summed in doubles: the numbers come from the file and may be anything from_chars takes
    // ("1e300"), which a cast to an integer or an integer product would overflow.
    double hours = 0;
    double minutes = 0;
    double seconds = 0;
    bool inTime = false;
    while (!rest.empty()) {
        if (rest.front() == 'T') {
            inTime = true;
            rest.remove_prefix(1);
            continue;
        }
        double number = 0;
        const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        if (result.ec != std::errc() || result.ptr == rest.data() + rest.size()) {
            appendFlat(out, value);
            return;
        }
        const char unit = *result.ptr;
        rest.remove_prefix(static_cast<size_t>(result.ptr - rest.data()) + 1);
        if (unit == 'D') {
            hours += std::trunc(number) * 24;
        } else if (unit == 'H' && inTime) {
            hours += std::trunc(number);
        } else if (unit == 'M' && inTime) {
            minutes += std::trunc(number);
        } else if (unit == 'S' && inTime) {
            seconds += number;
        } else {
            appendFlat(out, value);
            return;
        }
    }
    const double totalSeconds = hours * 3600 + minutes * 60 + std::trunc(seconds + 0.5);
    // A duration too long to count in whole seconds (past 10^18) is shown as written.
    if (!(std::fabs(totalSeconds) < 1e18)) {
        appendFlat(out, value);
        return;
    }
    const auto total = static_cast<long long>(totalSeconds);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld:%02lld", negative ? "-" : "", total / 3600,
                  total / 60 % 60, total % 60);
    out += buffer;
}

enum class ValueType { None, Number, Date, Time, Boolean, String };

ValueType valueTypeOf(std::string_view type) {
    if (type.empty()) return ValueType::None;
    if (type == "float" || type == "percentage" || type == "currency") return ValueType::Number;
    if (type == "string") return ValueType::String;
    if (type == "date") return ValueType::Date;
    if (type == "time") return ValueType::Time;
    if (type == "boolean") return ValueType::Boolean;
    return ValueType::None;
}

std::string_view valueAttributeOf(ValueType type) {
    switch (type) {
        case ValueType::Number:
            return "value";
        case ValueType::Date:
            return "date-value";
        case ValueType::Time:
            return "time-value";
        case ValueType::Boolean:
            return "boolean-value";
        case ValueType::String:
            return "string-value";
        case ValueType::None:
            break;
    }
    return {};
}

// The text of a cell that has a value but no paragraph (some writers leave the display text out).
void appendValue(std::string& out, ValueType type, std::string_view raw) {
    switch (type) {
        case ValueType::Number:  // one that reads as a number is written by the caller
            appendFlat(out, raw);
            break;
        case ValueType::Date:
            appendDate(out, raw);
            break;
        case ValueType::Time:
            appendTime(out, raw);
            break;
        case ValueType::Boolean:
            if (raw == "true" || raw == "1") {
                out += "TRUE";
            } else if (raw == "false" || raw == "0") {
                out += "FALSE";
            } else {
                appendFlat(out, raw);
            }
            break;
        case ValueType::String:
            appendFlat(out, raw);
            break;
        case ValueType::None:
            break;
    }
}

// The rows of one table, delivered as TAB-joined lines with their row numbers and their cells'
// columns: repeated rows and cells, and covered cells, take up the rows and columns they stand
// for. It sees the table as the child of an outer element (its events start at depth 1, the
// table's at depth 2). Empty rows and cells are only counted until something follows them, so
// trailing ones cost nothing and are never written.
class SheetHandler final : public XmlHandler {
public:
    // `repeatedBytes` is the workbook's running total against kMaxRepeatedBytes.
    SheetHandler(SheetSink& sink, uint64_t& repeatedBytes)
        : m_sink(sink), m_repeatedBytes(repeatedBytes) {}
    bool stoppedTheParser() const { return m_stoppedParser; }
    void attach(XmlPartParser& parser) { m_parser = &parser; }

    bool finished() const { return m_finished; }
    bool tooLarge() const { return m_tooLarge; }
    // What was too large, where it can be named ("cell C7 is too long to be read safely").
    const std::string& tooLargeWhy() const { return m_tooLargeWhy; }
    std::exception_ptr failure() const { return m_failure; }

    void startElement(const XmlName& name, const XmlAttributes& attributes) override {
        ++m_depth;
        if (m_finished || m_skipDepth != 0) return;
        if (m_cellDepth != 0) {
            startInCell(name, attributes);
        } else if (m_rowDepth != 0) {
            if (m_tableNs.is(name.ns) &&
                (name.local == "table-cell" || name.local == "covered-table-cell")) {
                startCell(attributes);
            } else {
                m_skipDepth = m_depth;
            }
        } else if (m_tableDepth != 0) {
            if (!m_tableNs.is(name.ns)) {
                m_skipDepth = m_depth;
            } else if (name.local == "table-row") {
                startRow(attributes);
            } else if (name.local != "table-header-rows" && name.local != "table-row-group" &&
                       name.local != "table-rows") {
                m_skipDepth = m_depth;  // columns, shapes, named ranges...
            }
        } else if (m_depth == 2 && is(name, kTableNs, "table")) {
            m_tableDepth = m_depth;  // the sheet, right inside the element declaring namespaces
        }
    }

    void endElement(const XmlName&) override {
        const int depth = m_depth--;
        if (m_finished) return;
        if (m_skipDepth != 0) {
            if (depth == m_skipDepth) m_skipDepth = 0;
            return;
        }
        if (depth == m_paragraphDepth) {
            m_paragraphDepth = 0;
        } else if (depth == m_cellDepth) {
            m_cellDepth = 0;
            endCell();
        } else if (depth == m_rowDepth) {
            m_rowDepth = 0;
            endRow();
        } else if (depth == m_tableDepth) {
            finish();  // rows still pending are trailing empty ones: never written
        }
    }

    void characters(std::string_view text) override {
        if (m_paragraphDepth == 0 || m_skipDepth != 0 || m_finished) return;
        // Inside a paragraph a run of white space reads as one space, and white space at the
        // start of the paragraph is dropped. The text is written straight into the cell, eight
        // bytes at a time up to the next TAB, line break or space after a space (single spaces
        // between words stand as they are): this runs on every byte of every cell.
        const char* p = text.data();
        const char* const end = p + text.size();
        if (m_lastWasSpace) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
            if (p == end) return;  // nothing to write: the cell is not begun for it
        }
        openCellText();
        const size_t at = m_line.size();
        m_line.resize(at + static_cast<size_t>(end - p));  // the most it can take; trimmed below
        char* const base = m_line.data();
        char* out = base + at;
        bool lastWasSpace = m_lastWasSpace;
        while (p < end) {
            while (end - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                // Eight bytes stand as they are written unless one is below 0x20 (TAB, LF, CR)
                // or is a space right after a space (the one before them included): the high
                // bit of such a byte is set in `stop`, exactly, so that the lowest is the first.
                constexpr uint64_t ones = 0x0101010101010101ULL;
                constexpr uint64_t low7 = ones * 0x7F;
                const auto zeroBytes = [](uint64_t x) { return ~(((x & low7) + low7) | x | low7); };
                const uint64_t control = zeroBytes(w & (ones * 0xE0));
                const uint64_t spaces = zeroBytes(w ^ (ones * ' '));
                const uint64_t stop =
                    control | (spaces & ((spaces << 8) | (lastWasSpace ? uint64_t{0x80} : 0)));
                std::memcpy(out, p, 8);
                if (stop == 0) {
                    out += 8;
                    p += 8;
                    lastWasSpace = p[-1] == ' ';
                    continue;
                }
                const int plain = std::countr_zero(stop) / 8;
                if (plain > 0) {
                    out += plain;
                    p += plain;
                    lastWasSpace = p[-1] == ' ';
                }
                break;
            }
            if (p == end) break;
            const char c = *p++;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (!lastWasSpace) {
                    *out++ = ' ';
                    lastWasSpace = true;
                }
            } else {
                *out++ = c;
                lastWasSpace = false;
            }
        }
        m_line.resize(static_cast<size_t>(out - base));
        m_lastWasSpace = lastWasSpace;
        capCell();
    }

private:
    void startRow(const XmlAttributes& attributes) {
        m_rowDepth = m_depth;
        std::string_view repeat;
        attributes.forEachQualified(
            [&](const unsigned char* local, const char* ns, std::string_view value) {
                if (named(local, "number-rows-repeated") && m_tableNs.is(ns)) repeat = value;
            });
        m_rowRepeat = repeatCount(repeat);
        m_line.clear();
        m_cellStarted = false;
        m_cells.clear();
        m_column = 0;
        m_pendingCells = 0;
        m_cellsInLine = 0;
    }

    void startCell(const XmlAttributes& attributes) {
        m_cellDepth = m_depth;
        // The attributes are gone through once, each told by its name before its namespace.
        std::string_view repeat, type;
        std::string_view values[5];  // by ValueType, less one
        attributes.forEachQualified(
            [&](const unsigned char* local, const char* ns, std::string_view value) {
                if (named(local, "number-columns-repeated")) {
                    if (repeat.data() == nullptr && m_tableNs.is(ns)) repeat = value;
                    return;
                }
                if (!m_officeNs.is(ns)) return;
                if (named(local, "value-type")) {
                    if (type.data() == nullptr) type = value;
                    return;
                }
                for (int t = 0; t < 5; ++t) {
                    std::string_view& slot = values[t];
                    if (slot.data() == nullptr &&
                        named(local, valueAttributeOf(static_cast<ValueType>(t + 1)))) {
                        slot = value;
                    }
                }
            });
        m_cellRepeat = repeatCount(repeat);
        m_cellStarted = false;
        m_paragraphs = 0;
        m_valueType = valueTypeOf(type);
        m_hasNumber = false;
        if (m_valueType != ValueType::None) {
            m_value.assign(values[static_cast<int>(m_valueType) - 1]);
            // A number, percentage or amount stores its value here whatever its text shows
            // (1.234 shown as "1.23", 0.05 as "5.00%"). A date stores its day number, counted
            // as the other workbook formats count it (from 1899-12-30, the null date nearly
            // every file keeps), so that dates add up alike whatever the format. A time is a
            // duration ("PT12H"), not a day number: it keeps only its text.
            if (m_valueType == ValueType::Number) {
                const char* end = m_value.data() + m_value.size();
                const auto result = std::from_chars(m_value.data(), end, m_number);
                m_hasNumber = result.ec == std::errc() && result.ptr == end;
            } else if (m_valueType == ValueType::Date) {
                bool hasDate = false, hasTime = false;
                m_hasNumber =
                    isoDateToSerial(m_value, false, m_number, hasDate, hasTime) && hasDate;
            }
        }
    }

    void startInCell(const XmlName& name, const XmlAttributes& attributes) {
        if (m_paragraphDepth == 0) {
            if (m_textNs.is(name.ns) && (name.local == "p" || name.local == "h")) {
                // A paragraph break inside a cell is a line break: one space.
                if (m_paragraphs++ > 0) appendToCell(" ");
                m_paragraphDepth = m_depth;
                m_lastWasSpace = true;
            } else if (!(m_textNs.is(name.ns) &&
                         (name.local == "list" || name.local == "list-item" ||
                          name.local == "list-header" || name.local == "section"))) {
                m_skipDepth = m_depth;  // annotations, drawings, anything that is not cell text
            }
            return;
        }
        if (m_textNs.is(name.ns)) {
            if (name.local == "s") {
                const uint64_t count = repeatCount(attributes.value("c", kTextNs));
                // A few bytes of the file ask for up to a cell full of spaces; cell after cell
                // that made a row of gigabytes, so they are spent from the budget.
                if (count > kMaxRowText - cellSize()) return cellTooLong();
                if (!spendRepeat(count)) return;
                openCellText();
                m_line.append(static_cast<size_t>(count), ' ');
                m_lastWasSpace = false;
            } else if (name.local == "tab" || name.local == "line-break") {
                // A TAB would split the cell and a line break the row; both read as one space.
                appendToCell(" ");
                m_lastWasSpace = false;
            } else if (name.local == "note") {
                m_skipDepth = m_depth;
            }
        } else if (m_drawNs.is(name.ns) || (name.local == "annotation" && m_officeNs.is(name.ns))) {
            m_skipDepth = m_depth;
        }
    }

    void appendToCell(std::string_view text) {
        openCellText();
        m_line += text;
        capCell();
    }

    // The cell being read is written straight into the row's line, after the TABs that set it
    // apart from the cells before it, which go in with its first byte: a cell that stays empty
    // writes nothing.
    void openCellText() {
        if (m_cellStarted) return;
        m_cellStarted = true;
        m_cellFrom = m_line.size();
        m_line.append(static_cast<size_t>(m_pendingCells + (m_cellsInLine > 0 ? 1 : 0)), '\t');
        m_cellStart = m_line.size();
    }
    size_t cellSize() const { return m_cellStarted ? m_line.size() - m_cellStart : 0; }
    // Takes the cell back out of the line.
    void dropCellText() {
        if (m_cellStarted) m_line.resize(m_cellFrom);
        m_cellStarted = false;
    }

    // A cell is read whole up to kMaxRowText, and so is a row: one past it fails its sheet,
    // naming the cell or row, as in the other readers (a row of hundreds of megabytes would be
    // held twice over while it grows).
    void capCell() {
        if (cellSize() > kMaxRowText) cellTooLong();
    }

    // The rest of this sheet is passed over, and its failure names the cell.
    void cellTooLong() {
        m_tooLarge = true;
        m_tooLargeWhy = TextTooLong::cell(m_column + 1, m_row + 1).what();
        dropCellText();
        finish();
    }

    bool spendRepeat(uint64_t bytes) {
        if (bytes > kMaxRepeatedBytes - m_repeatedBytes) {
            m_tooLarge = true;  // the rest of this sheet is passed over; later sheets may be small
            finish();
            return false;
        }
        m_repeatedBytes += bytes;
        return true;
    }

    void endCell() {
        if (m_paragraphs == 0 && m_valueType != ValueType::None) {
            m_valueText.clear();
            if (m_hasNumber && m_valueType == ValueType::Number) {
                m_valueText = numfmt::formatGeneral(m_number);
            } else {
                appendValue(m_valueText, m_valueType, m_value);
            }
            if (!m_valueText.empty()) appendToCell(m_valueText);
            if (m_finished) return;
        }
        const uint64_t room = m_column < kMaxColumns ? kMaxColumns - m_column : 0;
        const uint64_t repeat = std::min(m_cellRepeat, room);
        const uint64_t firstColumn = m_column + 1;
        m_column += repeat;
        const size_t length = cellSize();
        if (repeat == 0 || length == 0) {
            dropCellText();
            m_pendingCells += repeat;
            return;
        }
        // The line as it was before this cell, its separators and its text.
        const uint64_t added = m_pendingCells + 1 + repeat * (length + 1);
        if (m_cellFrom + added > kMaxRowText) {
            dropCellText();
            m_tooLarge = true;  // as for the budget: the rest of this sheet is passed over
            m_tooLargeWhy = TextTooLong::row(m_row + 1).what();
            finish();
            return;
        }
        if (!spendRepeat((repeat - 1) * (length + 1))) {
            dropCellText();
            return;
        }
        // The first time the cell is in place already; each repetition copies it.
        m_line.reserve(m_line.size() + static_cast<size_t>((repeat - 1) * (length + 1)));
        for (uint64_t i = 0; i < repeat; ++i) {
            if (i > 0) {
                m_line.push_back('\t');
                m_line.append(m_line.data() + m_cellStart, length);
            }
            CellSpan& span = m_cells.emplace_back();
            span.column = static_cast<uint32_t>(firstColumn + i);
            span.offset = static_cast<uint32_t>(m_cellStart + i * (length + 1));
            span.length = static_cast<uint32_t>(length);
            span.hasNumber = m_hasNumber;  // each repetition stores the same number
            span.number = m_number;
        }
        m_cellStarted = false;
        m_cellsInLine += m_pendingCells + repeat;
        m_pendingCells = 0;
    }

    void endRow() {
        const uint64_t room = m_row < kMaxRows ? kMaxRows - m_row : 0;
        const uint64_t repeat = std::min(m_rowRepeat, room);
        if (repeat == 0) return finish();
        const uint64_t first = m_row + 1;
        m_row += repeat;
        if (m_line.empty()) {
            m_pendingRows += repeat;
        } else if (spendRepeat((repeat - 1) * (m_line.size() + 1))) {
            // The empty rows before this one are delivered, as lines with no text.
            for (; m_pendingRows > 0; --m_pendingRows) {
                if (!deliver(first - m_pendingRows, {}, false)) return;
            }
            for (uint64_t i = 0; i < repeat; ++i) {
                if (!deliver(first + i, m_line, true)) return;
            }
        }
        if (m_row >= kMaxRows) finish();
    }

    bool deliver(uint64_t number, std::string_view text, bool withCells) {
        Row row;
        row.number = number;
        row.text = text;
        if (withCells) {
            row.cells = m_cells.data();
            row.cellCount = m_cells.size();
        }
        try {
            if (m_sink.row(row)) return true;
        } catch (...) {
            m_failure = std::current_exception();
        }
        abort();
        return false;
    }

    // The sheet has no more rows to give (its end, or the grid's); the rest of the document
    // goes on.
    void finish() { m_finished = true; }
    // Nothing more is to be read at all: the sink said stop or failed.
    void abort() {
        m_finished = true;
        if (!m_stoppedParser) m_parser->stop();
        m_stoppedParser = true;
    }

    SheetSink& m_sink;
    XmlPartParser* m_parser = nullptr;
    KnownNamespace m_tableNs{kTableNs};
    KnownNamespace m_textNs{kTextNs};
    KnownNamespace m_officeNs{kOfficeNs};
    KnownNamespace m_drawNs{kDrawNs};

    int m_depth = 0;
    int m_tableDepth = 0;
    int m_rowDepth = 0;
    int m_cellDepth = 0;
    int m_paragraphDepth = 0;
    int m_skipDepth = 0;  // inside an element whose content is not read
    bool m_finished = false;
    bool m_stoppedParser = false;
    bool m_tooLarge = false;
    std::string m_tooLargeWhy;
    std::exception_ptr m_failure;

    uint64_t m_row = 0;
    uint64_t m_rowRepeat = 1;
    uint64_t m_pendingRows = 0;
    uint64_t& m_repeatedBytes;
    std::string m_line;
    std::vector<CellSpan> m_cells;  // where the row's cells with text stand in m_line
    uint64_t m_column = 0;
    uint64_t m_pendingCells = 0;
    uint64_t m_cellsInLine = 0;

    bool m_cellStarted = false;  // the cell being read has written to m_line
    size_t m_cellFrom = 0;       // where its separators start in m_line
    size_t m_cellStart = 0;      // where its text starts
    std::string m_valueText;     // the text of a cell shown by its value alone
    uint64_t m_cellRepeat = 1;
    int m_paragraphs = 0;
    bool m_lastWasSpace = true;
    ValueType m_valueType = ValueType::None;
    std::string m_value;
    bool m_hasNumber = false;  // a number-like value type whose value reads as a number
    double m_number = 0;
};

// The content stream: content.xml of a package, inflated on a thread of its own a few buffers
// ahead of the parser, or the flat file itself; read from the start.
class ContentReader {
public:
    ContentReader(const std::filesystem::path& path, const ZipArchive* zip) : m_path(path) {
        if (zip) {
            m_part = std::make_unique<InflateAheadReader>(*zip, "content.xml");
        } else {
            m_buffer.resize(256 * 1024);
            m_file.open(path, std::ios::binary);
            if (!m_file) throw ReadError::cannotOpen(path, Cause::Unreadable);
        }
    }

    // The next piece; empty at the end.
    std::string_view next() {
        if (m_part) return m_part->next();
        m_file.read(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        const auto got = static_cast<size_t>(m_file.gcount());
        if (m_file.bad()) throw ReadError::cannotOpen(m_path, Cause::Unreadable);
        return std::string_view(m_buffer.data(), got);
    }

private:
    std::filesystem::path m_path;
    std::unique_ptr<InflateAheadReader> m_part;
    std::ifstream m_file;
    std::string m_buffer;
};

// The content's parser: the scan for OpenDocument's vocabulary, libxml2 taking over wherever the
// scan cannot vouch for what it meets. An exception a handler throws must not unwind through
// libxml2's C frames, nor leave the scan half-way: it is kept, the parse stopped, and feed()
// raises it; what comes after it is not handed on.
class ContentParser final : public XmlPartParser {
public:
    explicit ContentParser(XmlHandler& handler)
        : m_relay{handler, *this, nullptr}, m_reader(m_relay) {}

    void feed(const char* data, size_t size, bool last) {
        m_reader.feed(data, size, last);
        if (m_relay.error) std::rethrow_exception(std::exchange(m_relay.error, nullptr));
    }
    void stop() override { m_reader.stop(); }
    bool stopped() const { return m_reader.stopped(); }

private:
    struct Relay {
        XmlHandler& handler;
        ContentParser& parser;
        std::exception_ptr error;

        template <typename F>
        void guarded(F&& call) {
            if (error) return;
            try {
                call();
            } catch (...) {
                error = std::current_exception();
                parser.stop();
            }
        }
        void startElement(const XmlName& name, const XmlAttributes& attributes) {
            guarded([&] { handler.startElement(name, attributes); });
        }
        void endElement(const XmlName& name) {
            guarded([&] { handler.endElement(name); });
        }
        void characters(std::string_view text) {
            guarded([&] { handler.characters(text); });
        }
    };

    Relay m_relay;
    SheetXmlReader<Relay> m_reader;
};

// What to do with a sheet met on the way through the document.
enum class SheetChoice { Read, Skip, Stop };

// One pass over the whole document: finds the tables of office:spreadsheet as they come, and
// hands the events of each one that is read to a SheetHandler of its own.
class DocumentHandler final : public XmlHandler {
public:
    using Choose = std::function<SheetChoice(int index, const std::string& name)>;
    // A sheet with more text than is read safely (the workbook's budget for repeated text spent,
    // or a cell or row past kMaxRowText), told at its end with what was too large, where it can
    // be named.
    using TooLarge = std::function<void(const std::string& name, const std::string& why)>;

    DocumentHandler(const Choose& choose, SheetSink& sink, const TooLarge& tooLarge,
                    uint64_t& repeatedBytes)
        : m_choose(choose), m_sink(sink), m_repeatedBytes(repeatedBytes), m_tooLarge(tooLarge) {}
    void attach(XmlPartParser& parser) { m_parser = &parser; }

    bool sawElement() const { return m_sawElement; }
    bool sawSpreadsheet() const { return m_spreadsheetDepth != 0; }
    bool spreadsheetEnded() const { return m_ended; }
    bool stoppedByChoice() const { return m_stoppedByChoice; }
    // The sheet being read when the pass stopped or broke, if any.
    const SheetHandler* sheet() const { return m_sheet.get(); }
    const std::string& sheetName() const { return m_sheetName; }
    int sheetsSeen() const { return m_sheets; }

    void startElement(const XmlName& name, const XmlAttributes& attributes) override {
        ++m_depth;
        m_sawElement = true;
        if (m_sheet) {
            m_sheet->startElement(name, attributes);
            return;
        }
        if (m_skipDepth != 0 || m_ended) return;
        if (m_spreadsheetDepth == 0) {
            if (is(name, kOfficeNs, "spreadsheet")) m_spreadsheetDepth = m_depth;
            return;
        }
        if (m_depth != m_spreadsheetDepth + 1 || !is(name, kTableNs, "table")) return;
        std::string sheetName(attributes.value("name", kTableNs));
        if (sheetName.empty()) sheetName = "Sheet" + std::to_string(m_sheets + 1);
        const int index = m_sheets++;
        switch (m_choose(index, sheetName)) {
            case SheetChoice::Stop:
                m_stoppedByChoice = true;
                m_parser->stop();
                return;
            case SheetChoice::Skip:
                m_skipDepth = m_depth;
                return;
            case SheetChoice::Read:
                break;
        }
        m_sheetName = std::move(sheetName);
        m_sheet = std::make_unique<SheetHandler>(m_sink, m_repeatedBytes);
        m_sheet->attach(*m_parser);
        m_sheet->startElement(XmlName{{}, "sheet"}, XmlAttributes());
        m_sheet->startElement(name, attributes);
    }

    void endElement(const XmlName& name) override {
        const int depth = m_depth--;
        if (m_sheet) {
            m_sheet->endElement(name);
            if (depth == m_spreadsheetDepth + 1) {
                m_sheet->endElement(XmlName{{}, "sheet"});
                const bool tooLarge = m_sheet->tooLarge();
                const std::string why = m_sheet->tooLargeWhy();
                m_sheet.reset();
                if (tooLarge) m_tooLarge(m_sheetName, why);
            }
            return;
        }
        if (depth == m_skipDepth) m_skipDepth = 0;
        if (depth == m_spreadsheetDepth && !m_ended) {
            m_ended = true;  // nothing after the spreadsheet matters
            m_parser->stop();
        }
    }

    void characters(std::string_view text) override {
        if (m_sheet) m_sheet->characters(text);
    }

private:
    const Choose& m_choose;
    SheetSink& m_sink;
    uint64_t& m_repeatedBytes;
    XmlPartParser* m_parser = nullptr;
    std::unique_ptr<SheetHandler> m_sheet;
    std::string m_sheetName;
    const TooLarge& m_tooLarge;
    int m_depth = 0;
    int m_spreadsheetDepth = 0;
    int m_skipDepth = 0;
    int m_sheets = 0;
    bool m_sawElement = false;
    bool m_ended = false;
    bool m_stoppedByChoice = false;
};

// Takes rows and passes over them: for the passes that only look for the sheets.
struct NoRows final : SheetSink {
    bool beginSheet(const std::string&, int, uint64_t) override { return true; }
    bool row(const Row&) override { return true; }
    void sheetFailed(const ReadError&) override {}
};

class OdfWorkbook final : public Workbook {
public:
    // `zip` is null for a flat document, which is read from `path` itself. The document is
    // checked as far as its first sheet: what is not a spreadsheet at all is refused here.
    OdfWorkbook(std::filesystem::path path, std::unique_ptr<ZipArchive> zip)
        : m_path(std::move(path)), m_zip(std::move(zip)) {
        uint64_t budget = 0;
        NoRows rows;
        pass([](int, const std::string&) { return SheetChoice::Stop; }, rows,
             [](const ReadError&) {}, budget);
    }

    void read(SheetSink& sink) override {
        // The budget for repeated text is this reading's, whichever reading of the workbook it is.
        uint64_t budget = 0;
        // The file does not say how many rows a sheet holds.
        pass(
            [&](int index, const std::string& name) {
                return sink.beginSheet(name, index, 0) ? SheetChoice::Read : SheetChoice::Stop;
            },
            sink, [&](const ReadError& error) { sink.sheetFailed(error); }, budget);
    }

    // The content's size stands for its text, which an ods sheet does not count ahead (no
    // extent, unlike xlsx and xls): in the files a spreadsheet application writes, the cells'
    // text is a quarter to a third of content.xml, less where markup is heavier (styles,
    // numbers). The quarter is only a first guess: as the content is read, the sink is told how
    // far through it the reading is, and the count corrects the guess by the text the markup so
    // far held.
    uint64_t textBytesHint() const override { return contentBytes() / 4; }

private:
    // The size of the content: content.xml's, or the flat file's; 0 when not known.
    uint64_t contentBytes() const {
        std::error_code error;
        const std::optional<uint64_t> bytes =
            m_zip ? m_zip->size("content.xml")
                  : std::optional<uint64_t>(std::filesystem::file_size(m_path, error));
        return bytes && !error ? *bytes : 0;
    }

    using Failed = std::function<void(const ReadError& error)>;

    // Reads the document from the start, doing with each sheet what `choose` says. Damage or
    // a budget spent inside a sheet is that sheet's failure (reported to `failed`; sheets after
    // damage cannot be found); a document that breaks before its first sheet, or is no
    // spreadsheet at all, cannot be opened.
    void pass(const DocumentHandler::Choose& choose, SheetSink& sink, const Failed& failed,
              uint64_t& repeatedBytes) const {
        const DocumentHandler::TooLarge tooLarge = [&](const std::string& name,
                                                       const std::string& why) {
            failed(ReadError::cannotRead(m_path, name, Cause::TooLarge, why));
        };
        DocumentHandler handler(choose, sink, tooLarge, repeatedBytes);
        ContentParser parser(handler);
        handler.attach(parser);
        auto fail = [&](Cause cause, bool notXml = false) {
            if (handler.sheet())
                return failed(ReadError::cannotRead(m_path, handler.sheetName(), cause));
            if (handler.sheetsSeen() > 0) return;  // damage after the last sheet read
            // A package part that is not XML at all is what an encrypted package holds.
            if (m_zip && notXml && !handler.sawElement())
                throw ReadError::cannotOpen(m_path, Cause::Encrypted);
            throw ReadError::cannotOpen(m_path, cause);
        };
        std::optional<Cause> broke;
        bool notXml = false;
        try {
            ContentReader content(m_path, m_zip.get());
            ReadProgress progress;
            progress.start(contentBytes());
            while (!parser.stopped()) {
                const std::string_view piece = content.next();
                parser.feed(piece.data(), piece.size(), piece.empty());
                if (piece.empty()) break;
                progress.read(piece.size(), sink);
            }
        } catch (const ReadError& error) {
            // The sheet is told the cause in its common wording; one worded case by case (the
            // part's own trouble) reads as damage.
            broke = causeText(error.cause()).empty() ? Cause::Damaged : error.cause();
        } catch (const std::runtime_error&) {
            broke = Cause::Damaged;
            notXml = true;
        }
        const SheetHandler* open = handler.sheet();
        if (open && open->failure()) std::rethrow_exception(open->failure());
        if (open && open->tooLarge())
            failed(ReadError::cannotRead(m_path, handler.sheetName(), Cause::TooLarge,
                                         open->tooLargeWhy()));
        if (broke) return fail(*broke, notXml);
        if (!handler.sawSpreadsheet() && !handler.stoppedByChoice()) fail(Cause::Damaged);
    }

    void findSheets() const {
        if (m_sheetsFound) return;
        uint64_t budget = 0;
        m_names.clear();
        NoRows rows;
        try {
            pass(
                [&](int, const std::string& name) {
                    m_names.push_back(name);
                    return SheetChoice::Skip;
                },
                rows, [](const ReadError&) {}, budget);
        } catch (const ReadError&) {
            // Refused when opened already if it ever will be; the sheets found so far stay.
        }
        m_sheetsFound = true;
    }

    std::filesystem::path m_path;
    std::unique_ptr<ZipArchive> m_zip;
    mutable std::vector<std::string> m_names;
    mutable bool m_sheetsFound = false;
    uint64_t m_repeatedBytes = 0;  // spent by the sheets read so far (see kMaxRepeatedBytes)
};

}  // namespace

std::unique_ptr<Workbook> openOpenDocumentWorkbook(const std::filesystem::path& path) {
    auto zip = std::make_unique<ZipArchive>(path);
    // A password-protected package says so in its manifest; its parts are ciphertext.
    if (zip->contains("META-INF/manifest.xml")) {
        const std::string manifest = zip->read("META-INF/manifest.xml", uint64_t{16} << 20);
        if (manifest.find("encryption-data") != std::string::npos) {
            throw ReadError::cannotOpen(path, Cause::Encrypted);
        }
    }
    if (!zip->contains("content.xml")) throw ReadError::cannotOpen(path, Cause::Damaged);
    return std::make_unique<OdfWorkbook>(path, std::move(zip));
}

std::unique_ptr<Workbook> openFlatOpenDocumentWorkbook(const std::filesystem::path& path) {
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            std::error_code ec;
            const bool exists = std::filesystem::exists(path, ec);
            throw ReadError::cannotOpen(path, exists ? Cause::Unreadable : Cause::Missing);
        }
    }
    return std::make_unique<OdfWorkbook>(path, nullptr);
}

}  // namespace kestrium::sheets
