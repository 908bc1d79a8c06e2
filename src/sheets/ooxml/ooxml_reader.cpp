// The OOXML reader (xlsx, xlsm, xltx, xltm): finds the workbook part through the package
// relationships, reads sheet names, the 1904 flag, the number formats of the cell styles and the
// shared strings, then streams each worksheet part through the XML parser, turning every row into
// one line of TAB-joined cell texts as a spreadsheet shows them. Only one row is held at a time.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "numfmt/number_format.h"
#include "ooxml_text.h"
#include "shared_string_table.h"
#include "sheets/crypto/encrypted_package.h"
#include "sheets/io/inflate_ahead.h"
#include "sheets/io/read_progress.h"
#include "sheets/io/sheet_xml_scanner.h"
#include "sheets/io/xml_stream.h"
#include "sheets/io/zip_archive.h"
#include "sheets/readers.h"

namespace kestrium::sheets {

// ---------------------------------------------------------------------------------------------
// Cell text helpers (also used by the Excel 2003 XML reader).

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code point of an _xHHHH_ escape at raw[i], or -1.
int escapeAt(std::string_view raw, size_t i) {
    if (i + 7 > raw.size() || raw[i] != '_' || (raw[i + 1] != 'x' && raw[i + 1] != 'X') ||
        raw[i + 6] != '_') {
        return -1;
    }
    int cp = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(raw[k]);
        if (h < 0) return -1;
        cp = cp * 16 + h;
    }
    return cp;
}

}  // namespace

void appendCellText(std::string& out, std::string_view raw, bool escapes) {
    // A CR just written (from the text or an escape) swallows a following LF.
    bool lastWasCr = false;
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\r' || c == '\n' || c == '\t') {
            if (!(c == '\n' && lastWasCr)) out.push_back(' ');
            lastWasCr = c == '\r';
            ++i;
            continue;
        }
        if (c == '_' && escapes) {
            const int cp = escapeAt(raw, i);
            if (cp >= 0) {
                i += 7;
                if (cp == '\r' || cp == '\n' || cp == '\t') {
                    if (!(cp == '\n' && lastWasCr)) out.push_back(' ');
                    lastWasCr = cp == '\r';
                    continue;
                }
                lastWasCr = false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A surrogate pair written as two escapes.
                    const int low = escapeAt(raw, i);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        i += 7;
                        appendUtf8(out, 0x10000 + ((static_cast<unsigned>(cp) - 0xD800) << 10) +
                                            (static_cast<unsigned>(low) - 0xDC00));
                        continue;
                    }
                }
                if (cp < 0x20) continue;  // other control characters show as nothing
                appendUtf8(out, static_cast<unsigned>(cp));
                continue;
            }
        }
        // Copy a run of ordinary bytes at once; whole words without a control byte (or an
        // underscore, when escapes count) are passed over eight bytes at a time.
        size_t j = i + 1;
        while (j + 8 <= raw.size()) {
            uint64_t w;
            std::memcpy(&w, raw.data() + j, 8);
            constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
            uint64_t special = (w - ones * 0x20) & ~w & highs;  // bytes below 0x20
            if (escapes) {
                const uint64_t u = w ^ (ones * '_');
                special |= (u - ones) & ~u & highs;  // underscores
            }
            if (special) break;
            j += 8;
        }
        while (j < raw.size() && raw[j] != '\r' && raw[j] != '\n' && raw[j] != '\t' &&
               !(escapes && raw[j] == '_')) {
            ++j;
        }
        out.append(raw.data() + i, j - i);
        lastWasCr = false;
        i = j;
    }
}

namespace {

constexpr int kMaxRows = kMaxSheetRows;
constexpr int kMaxColumns = kMaxSheetColumns;

// A relationship type, by its last path segment, so transitional and strict URIs both match.
bool relIs(std::string_view type, std::string_view what) {
    return type.size() > what.size() && type.ends_with(what) &&
           type[type.size() - what.size() - 1] == '/';
}

std::string lowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A part name as a key: forward slashes, no leading slash, lower case.
std::string partKey(std::string_view name) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    while (!s.empty() && s.front() == '/') s.erase(s.begin());
    return lowerAscii(std::move(s));
}

// Resolves a relationship target against the folder of the part that holds the relationship.
std::string resolveTarget(std::string_view baseDir, std::string_view target) {
    std::string t;
    for (size_t i = 0; i < target.size(); ++i) {  // %XX escapes
        if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 &&
            hexValue(target[i + 2]) >= 0) {
            t.push_back(static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2])));
            i += 2;
        } else {
            t.push_back(target[i] == '\\' ? '/' : target[i]);
        }
    }
    std::string joined = t.starts_with("/") ? t.substr(1) : std::string(baseDir) + t;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        const std::string seg = joined.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out.push_back('/');
        out += p;
    }
    return out;
}

std::string folderOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string relsPartOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

bool parseInt(std::string_view s, int& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return res.ec == std::errc();
}

bool truthy(std::string_view s) {
    return s == "1" || s == "true" || s == "on";
}

// ---------------------------------------------------------------------------------------------
// Small parts, read whole.

struct Relationship {
    std::string id, type, target;
    bool external = false;
};

class RelsHandler : public XmlHandler {
public:
    std::vector<Relationship> rels;
    void startElement(const XmlName& name, const XmlAttributes& a) override {
        if (name.local != "Relationship") return;
        rels.push_back({std::string(a.value("Id")), std::string(a.value("Type")),
                        std::string(a.value("Target")), a.value("TargetMode") == "External"});
    }
    void endElement(const XmlName&) override {}
    void characters(std::string_view) override {}
};

struct SheetEntry {
    std::string name;
    std::string relId;
};

class WorkbookHandler : public XmlHandler {
public:
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
    void startElement(const XmlName& name, const XmlAttributes& a) override {
        if (name.local == "sheet") {
            // The relationship id lives in the relationships namespace (transitional or strict).
            std::string_view id = a.value(
                "id", "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
            if (id.empty())
                id = a.value("id", "http://purl.oclc.org/ooxml/officeDocument/relationships");
            if (id.empty()) id = a.value("id");
            sheets.push_back({std::string(a.value("name")), std::string(id)});
        } else if (name.local == "workbookPr") {
            date1904 = truthy(a.value("date1904"));
        }
    }
    void endElement(const XmlName&) override {}
    void characters(std::string_view) override {}
};

class StylesHandler : public XmlHandler {
public:
    std::unordered_map<int, std::string> customFormats;
    std::vector<int> xfFormatIds;
    void startElement(const XmlName& name, const XmlAttributes& a) override {
        if (name.local == "numFmt") {
            int id = 0;
            if (parseInt(a.value("numFmtId"), id))
                customFormats[id] = std::string(a.value("formatCode"));
        } else if (name.local == "cellXfs") {
            m_inCellXfs = true;
        } else if (name.local == "xf" && m_inCellXfs) {
            int id = 0;
            if (!parseInt(a.value("numFmtId"), id)) id = 0;
            xfFormatIds.push_back(id);
        }
    }
    void endElement(const XmlName& name) override {
        if (name.local == "cellXfs") m_inCellXfs = false;
    }
    void characters(std::string_view) override {}

private:
    bool m_inCellXfs = false;
};

// ---------------------------------------------------------------------------------------------
// Worksheets and shared strings are the bulk of a package, so the handler is called without
// virtual dispatch. Elements and attributes are matched by local name, whatever their namespace,
// which reads transitional and strict packages alike.

// Whether a name read from the markup is `expected`, compared inline: the readers of the sheet
// and shared-strings parts test every element's name against a few, and a call to compare and
// then to memcmp for each test cost them a few percent.
template <size_t N>
[[gnu::always_inline]] inline bool is(std::string_view name, const char (&expected)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), expected, N - 1) == 0;
}

// Shared strings: every <si> joined from its <t> runs (phonetic <rPh> runs left out), added to
// the table as each ends and published in batches, so that a sheet read alongside waits little.
class SharedStringsHandler {
public:
    explicit SharedStringsHandler(SharedStringTable& table) : m_table(table) {}

    // As for a sheet: an exception (a table grown too large, memory running out) must not unwind
    // through the parser's C frames, so it is kept and the parser stopped.
    XmlPartParser* parser = nullptr;
    std::exception_ptr error;
    void rethrow() const {
        if (error) std::rethrow_exception(error);
    }

    void startElement(std::string_view l, XmlAttributes) {
        if (is(l, "si")) {
            m_text.clear();
            m_inSi = true;
            m_tooLong = false;
        } else if (is(l, "t") && m_inSi && m_phonetic == 0) {
            m_inT = true;
        } else if (is(l, "rPh")) {
            ++m_phonetic;
        }
    }
    void endElement(std::string_view l) {
        if (is(l, "t")) {
            m_inT = false;
        } else if (is(l, "rPh")) {
            --m_phonetic;
        } else if (is(l, "si") && m_inSi) {
            m_inSi = false;
            try {
                if (m_tooLong) {
                    m_table.appendTooLong();
                } else {
                    m_cell.clear();
                    appendCellText(m_cell, m_text, true);
                    m_table.append(m_cell);
                }
            } catch (...) {
                fail();
                return;
            }
            if (++m_unpublished == kPublishEvery) {
                m_table.publish();
                m_unpublished = 0;
            }
        }
    }
    void characters(std::string_view s) {
        if (!m_inT || m_tooLong) return;
        // A string too long to read whole is passed over, leaving a mark in its place: the
        // string has no cell to name here; the cell that shows it names itself.
        if (s.size() > kMaxRowText - m_text.size()) {
            m_tooLong = true;
            m_text.clear();
            return;
        }
        try {
            m_text.append(s);
        } catch (...) {
            fail();
        }
    }

private:
    static constexpr size_t kPublishEvery = 512;

    void fail() {
        if (!error) error = std::current_exception();
        if (parser) parser->stop();
    }

    SharedStringTable& m_table;
    std::string m_text, m_cell;
    size_t m_unpublished = 0;
    bool m_inSi = false;
    bool m_inT = false;
    bool m_tooLong = false;  // the current string passed kMaxRowText
    int m_phonetic = 0;
};

// ---------------------------------------------------------------------------------------------
// Formats of the cell styles, resolved once per workbook.

struct CellFormat {
    enum Kind : uint8_t { General, Coded } kind = General;
    bool changesText = false;  // a text section that shows more than the text itself
    std::string code;
};

// ---------------------------------------------------------------------------------------------
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool isoDateToSerial(std::string_view s, bool date1904, double& serial, bool& hasDate,
                     bool& hasTime) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    hasDate = hasTime = false;
    size_t p = 0;
    auto num = [&](int& out, size_t width) {
        if (p + width > s.size()) return false;
        const auto r = std::from_chars(s.data() + p, s.data() + p + width, out);
        if (r.ec != std::errc() || r.ptr != s.data() + p + width) return false;
        p += width;
        return true;
    };
    if (s.size() >= 10 && s[4] == '-') {
        if (!num(y, 4) || s[p++] != '-' || !num(mo, 2) || s[p++] != '-' || !num(d, 2)) return false;
        if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        hasDate = true;
        if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) ++p;
    }
    if (p + 5 <= s.size() && s[p + 2] == ':') {
        if (!num(h, 2) || s[p++] != ':' || !num(mi, 2)) return false;
        if (p < s.size() && s[p] == ':') {
            ++p;
            size_t e = p;
            while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.'))
                ++e;
            std::from_chars(s.data() + p, s.data() + e, sec);
            p = e;
        }
        hasTime = true;
    }
    if (!hasDate && !hasTime) return false;
    double days = 0;
    if (hasDate)
        days = static_cast<double>(
            daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + 25569 -
            (date1904 ? 1462 : 0));
    serial = days + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    return true;
}

namespace {

// ---------------------------------------------------------------------------------------------
// A worksheet, streamed.

struct SheetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SheetHandler {
public:
    // `strings` may be null: a workbook without shared strings. The sheet is begun in the sink
    // where its rows start, after the extent it declares.
    SheetHandler(SheetSink& sink, const std::string& name, int index,
                 const std::vector<CellFormat>& formats, const SharedStringTable* strings,
                 bool date1904)
        : m_rows(sink), m_formats(formats), m_strings(strings), m_date1904(date1904) {
        m_rows.startSheet(name, index);
        m_text.reserve(256);
    }

    RowBuilder& rows() { return m_rows; }

    XmlPartParser* parser = nullptr;
    bool stopped = false;

    // Exceptions must not unwind through the parser's C frames: they are kept, the parser is
    // stopped, and rethrow() raises them once feed() has returned.
    std::exception_ptr error;
    void rethrow() const {
        if (error) std::rethrow_exception(error);
    }

    void startElement(std::string_view name, XmlAttributes a) {
        try {
            onStart(name, a);
        } catch (...) {
            fail();
        }
    }
    void endElement(std::string_view name) {
        try {
            onEnd(name);
        } catch (...) {
            fail();
        }
    }

    void characters(std::string_view s) {
        if (stopped) return;
        try {
            if (m_inValue) {
                appendCellPiece(m_text, s);
            } else if (m_inT) {
                appendCellPiece(m_inlineText, s);
            }
        } catch (...) {
            fail();
        }
    }

private:
    void fail() {
        if (!error) error = std::current_exception();
        stop();
    }

    // A cell is read whole, up to what a row may hold.
    void appendCellPiece(std::string& text, std::string_view piece) {
        if (piece.size() > kMaxRowText - text.size())
            throw TextTooLong::cell(static_cast<uint64_t>(m_col) + 1,
                                    static_cast<uint64_t>(m_row) + 1);
        text.append(piece);
    }

    void onStart(std::string_view l, XmlAttributes a) {
        if (!m_inSheetData) {
            if (is(l, "sheetData")) {
                m_inSheetData = true;
                if (!m_rows.begin()) stop();
            } else if (is(l, "dimension")) {
                m_rows.declareRows(declaredRows(a.value("ref")));
            }
            return;
        }
        if (is(l, "c")) {
            startCell(a);
        } else if (is(l, "v")) {
            m_inValue = m_inCell;
            m_text.clear();
        } else if (is(l, "is")) {
            m_inInline = m_inCell;
            m_inlineText.clear();
            m_hasInline = m_inCell;
        } else if (is(l, "t")) {
            m_inT = m_inInline && m_phonetic == 0;
        } else if (is(l, "rPh")) {
            ++m_phonetic;
        } else if (is(l, "row")) {
            startRow(a);
        }
    }

    void onEnd(std::string_view l) {
        if (!m_inSheetData) return;
        if (is(l, "v")) {
            m_inValue = false;
        } else if (is(l, "t")) {
            m_inT = false;
        } else if (is(l, "rPh")) {
            --m_phonetic;
        } else if (is(l, "is")) {
            m_inInline = false;
        } else if (is(l, "c")) {
            endCell();
        } else if (is(l, "row")) {
            endRow();
        } else if (is(l, "sheetData")) {
            m_inSheetData = false;
        }
    }

    // The rows an extent such as "A1:C1200" spans; 0 when it names no sensible range.
    static uint64_t declaredRows(std::string_view ref) {
        auto rowOf = [](std::string_view cell) {
            size_t i = 0;
            while (i < cell.size() && static_cast<unsigned char>((cell[i] | 0x20) - 'a') < 26) ++i;
            int row = 0;
            return parseInt(cell.substr(i), row) && row >= 1 && row <= kMaxRows ? row : 0;
        };
        const size_t colon = ref.find(':');
        const int first = rowOf(ref.substr(0, colon));
        const int last = colon == std::string_view::npos ? first : rowOf(ref.substr(colon + 1));
        return first > 0 && last >= first ? static_cast<uint64_t>(last - first + 1) : 0;
    }

    void startRow(XmlAttributes a) {
        const std::string_view r = a.value("r");
        int row = 0;
        if (!r.empty() && parseInt(r, row)) {
            if (row < 1 || row > kMaxRows)
                throw SheetError("a row number is out of range (" + std::string(r) + ")");
            m_row = row - 1;
        } else {
            m_row = m_row + 1;
            if (m_row >= kMaxRows)
                throw SheetError("the sheet has more rows than a spreadsheet allows");
        }
        m_rows.startRow(m_row);
        m_col = -1;
    }

    void startCell(XmlAttributes a) {
        m_inCell = true;
        m_text.clear();
        m_hasInline = false;
        m_inlineText.clear();
        m_type = 'n';
        m_style = 0;
        // One pass over the attributes: this runs for every cell.
        std::string_view r, t, s;
        a.forEach([&](const unsigned char* name, std::string_view value) {
            if (name[0] == 0 || name[1] != 0) return;
            if (name[0] == 'r') {
                r = value;
            } else if (name[0] == 't') {
                t = value;
            } else if (name[0] == 's') {
                s = value;
            }
        });
        int col = 0;
        size_t i = 0;
        // ASCII letters only, whatever the locale says a letter is.
        while (i < r.size() && static_cast<unsigned char>((r[i] | 0x20) - 'a') < 26) {
            col = col * 26 + ((r[i] | 0x20) - 'a' + 1);
            if (col > kMaxColumns)
                throw SheetError("a column is out of range (" + std::string(r) + ")");
            ++i;
        }
        m_col = i > 0 ? col - 1 : m_col + 1;
        if (m_col >= kMaxColumns)
            throw SheetError("the sheet has more columns than a spreadsheet allows");
        if (is(t, "s")) {
            m_type = 's';
        } else if (is(t, "str")) {
            m_type = 'f';
        } else if (is(t, "inlineStr")) {
            m_type = 'i';
        } else if (is(t, "b")) {
            m_type = 'b';
        } else if (is(t, "e")) {
            m_type = 'e';
        } else if (is(t, "d")) {
            m_type = 'd';
        }
        if (!s.empty() && !parseInt(s, m_style)) m_style = 0;
    }

    void endCell() {
        m_inCell = false;
        m_cell.clear();
        // A shared string is handed on straight from the table; other cells are built in m_cell.
        std::string_view shared;
        // What a number cell stores, parsed once for its text: its shown text may round it.
        double number = 0;
        bool hasNumber = false;
        switch (m_type) {
            case 's': {
                size_t index = 0;
                const auto res =
                    std::from_chars(m_text.data(), m_text.data() + m_text.size(), index);
                // A number past the table's end shows nothing (the table may still be filling:
                // get() waits to know).
                if (res.ec == std::errc() && m_strings) shared = m_strings->get(index);
                if (SharedStringTable::isTooLong(shared))
                    throw TextTooLong::cell(static_cast<uint64_t>(m_col) + 1,
                                            static_cast<uint64_t>(m_row) + 1);
                break;
            }
            case 'i':
                appendCellText(m_cell, m_hasInline ? m_inlineText : m_text, true);
                break;
            case 'f':
                appendCellText(m_cell, m_text, true);
                break;
            case 'b':
                if (!m_text.empty())
                    m_cell = (m_text == "0" || m_text == "false") ? "FALSE" : "TRUE";
                break;
            case 'e':
                appendCellText(m_cell, m_text, false);
                break;
            case 'd': {
                double serial = 0;
                bool hasDate = false, hasTime = false;
                if (isoDateToSerial(m_text, m_date1904, serial, hasDate, hasTime)) {
                    // The date becomes its serial number, shown by the cell's format like any
                    // number (so a cell without a date format shows the number); it stores that
                    // serial, as a date typed into a cell does, so it adds up like one.
                    number = serial;
                    hasNumber = true;
                    const CellFormat* f = formatOf();
                    m_cell = (f && f->kind == CellFormat::Coded)
                                 ? numfmt::formatNumber(serial, f->code, m_date1904)
                                 : numfmt::formatGeneral(serial);
                } else {
                    appendCellText(m_cell, m_text, false);
                }
                break;
            }
            default: {
                if (m_text.empty()) break;  // a formula without a cached value shows nothing
                std::string_view v = m_text;
                while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
                double value = 0;
                const auto res = std::from_chars(v.data(), v.data() + v.size(), value);
                if (res.ec != std::errc() || res.ptr != v.data() + v.size()) {
                    appendCellText(m_cell, m_text, false);
                    break;
                }
                number = value;
                hasNumber = true;
                const CellFormat* f = formatOf();
                m_cell = (f && f->kind == CellFormat::Coded)
                             ? numfmt::formatNumber(value, f->code, m_date1904)
                             : numfmt::formatGeneral(value);
                break;
            }
        }
        std::string_view text = m_type == 's' ? shared : std::string_view(m_cell);
        if ((m_type == 's' || m_type == 'i' || m_type == 'f') && !text.empty()) {
            const CellFormat* f = formatOf();
            if (f && f->changesText) {
                m_cell = numfmt::formatText(text, f->code);
                text = m_cell;
            }
        }
        m_rows.addCell(m_col, text, hasNumber ? &number : nullptr);
    }

    const CellFormat* formatOf() const {
        if (m_style < 0 || static_cast<size_t>(m_style) >= m_formats.size()) return nullptr;
        return &m_formats[static_cast<size_t>(m_style)];
    }

    void endRow() {
        if (!stopped && !m_rows.endRow()) stop();
    }

    void stop() {
        stopped = true;
        if (parser) parser->stop();
    }

    RowBuilder m_rows;
    const std::vector<CellFormat>& m_formats;
    const SharedStringTable* m_strings;
    bool m_date1904;

    bool m_inSheetData = false;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_hasInline = false;
    bool m_inT = false;
    int m_phonetic = 0;
    char m_type = 'n';
    int m_style = 0;
    int m_row = -1;
    int m_col = -1;
    std::string m_text, m_inlineText, m_cell;
};

class OoxmlWorkbook : public Workbook {
public:
    explicit OoxmlWorkbook(const std::filesystem::path& path)
        : OoxmlWorkbook(path, openZip(path)) {}

    OoxmlWorkbook(const std::filesystem::path& path, std::unique_ptr<ZipArchive> zip)
        : m_path(path), m_zip(std::move(zip)) {
        for (auto& name : m_zip->names()) m_parts.emplace(partKey(name), name);

        // The workbook part: named by the package's officeDocument relationship.
        std::string workbookPart;
        if (const std::string* rels = findPart("_rels/.rels")) {
            RelsHandler h;
            parseSmall(*rels, h);
            for (const auto& r : h.rels) {
                if (!r.external && relIs(r.type, "officeDocument")) {
                    workbookPart = resolveTarget("", r.target);
                    break;
                }
            }
        }
        if (workbookPart.empty() || !findPart(workbookPart)) workbookPart = "xl/workbook.xml";
        const std::string* wbName = findPart(workbookPart);
        if (!wbName) throw ReadError::cannotOpen(m_path, Cause::Damaged);

        WorkbookHandler wb;
        parseSmall(*wbName, wb);
        m_date1904 = wb.date1904;

        std::vector<Relationship> rels;
        const std::string dir = folderOf(workbookPart);
        if (const std::string* relsName = findPart(relsPartOf(workbookPart))) {
            RelsHandler h;
            parseSmall(*relsName, h);
            rels = std::move(h.rels);
        }
        for (const auto& r : rels) {
            if (r.external) continue;
            if (relIs(r.type, "sharedStrings")) m_sharedStringsPart = resolveTarget(dir, r.target);
            if (relIs(r.type, "styles")) m_stylesPart = resolveTarget(dir, r.target);
        }
        if (m_sharedStringsPart.empty() && findPart(dir + "sharedStrings.xml"))
            m_sharedStringsPart = dir + "sharedStrings.xml";
        if (m_stylesPart.empty() && findPart(dir + "styles.xml")) m_stylesPart = dir + "styles.xml";

        // Worksheets in workbook order. Chart sheets and dialog sheets hold no cells and are left
        // out; a sheet whose part is missing reads as an empty sheet.
        for (const auto& s : wb.sheets) {
            const auto it = std::find_if(rels.begin(), rels.end(),
                                         [&](const Relationship& r) { return r.id == s.relId; });
            if (it != rels.end() && (it->external || !relIs(it->type, "worksheet"))) continue;
            std::string part = it == rels.end() ? std::string() : resolveTarget(dir, it->target);
            if (!part.empty() && !findPart(part)) part.clear();
            m_sheets.push_back({s.name, part});
        }
        readStyles();
    }

    void read(SheetSink& sink) override {
        m_progress.start(sheetBytes());
        for (size_t i = 0; i < m_sheets.size(); ++i) {
            if (!readOneSheet(i, sink)) return;
        }
    }

    // A sheet that declares its rows sizes a count by them; one that does not (a writer may
    // leave out the extent) is sized by its markup, a guess that the reading corrects as it goes
    // (see readPart).
    uint64_t textBytesHint() const override { return sheetBytes() / 4; }

    ~OoxmlWorkbook() override {
        m_stopStrings.store(true, std::memory_order_relaxed);
        if (m_stringsThread.joinable()) m_stringsThread.join();
    }

private:
    // Reads sheet `index` into `sink`; false when the sink stopped the read. What the sink throws
    // comes out as it is.
    bool readOneSheet(size_t index, SheetSink& sink) {
        const auto& sheet = m_sheets[index];
        const SharedStringTable* strings = nullptr;
        try {
            if (!sheet.part.empty()) strings = sharedStrings(sheet.name);
        } catch (const ReadError& error) {
            RowBuilder start(sink);
            start.startSheet(sheet.name, static_cast<int>(index));
            const bool more = start.fail(error);
            if (start.sinkError()) std::rethrow_exception(start.sinkError());
            return more;
        }
        SheetHandler handler(sink, sheet.name, static_cast<int>(index), m_formats, strings,
                             m_date1904);
        RowBuilder& rows = handler.rows();
        if (sheet.part.empty()) {
            // A sheet without a part reads as an empty sheet.
            rows.begin();
        } else {
            try {
                readPart(sheet.part, handler, strings, sink);
            } catch (...) {
                if (rows.sinkError()) std::rethrow_exception(rows.sinkError());
                rows.fail(sheetError(sheet.name, strings));
            }
            if (!rows.stopped()) rows.begin();
        }
        if (rows.sinkError()) std::rethrow_exception(rows.sinkError());
        return !rows.stopped();
    }

    void readPart(const std::string& part, SheetHandler& handler, const SharedStringTable* strings,
                  SheetSink& sink) {
        SheetXmlReader<SheetHandler> parser(handler);
        handler.parser = &parser;
        InflateAheadReader input(*m_zip, *findPart(part));
        while (!handler.stopped) {
            const std::string_view piece = input.next();
            if (piece.empty()) break;
            parser.feed(piece.data(), piece.size(), false);
            // How far through all the sheets' markup the rows are.
            if (!handler.stopped) m_progress.read(piece.size(), sink);
        }
        if (!handler.stopped) parser.feed(nullptr, 0, true);
        handler.rethrow();
        // Damage late in the shared strings fails a sheet that never needed those strings, as it
        // would had the table been read first.
        if (!handler.stopped && strings && strings->wait()) throw SharedStringTable::Unavailable();
    }

    struct SheetPart {
        std::string name;
        std::string part;
    };

    static std::unique_ptr<ZipArchive> openZip(const std::filesystem::path& path) {
        try {
            return std::make_unique<ZipArchive>(path);
        } catch (const ReadError&) {
            // A password-protected workbook is an OLE container holding the encrypted package.
            if (holdsEncryptedPackage(path)) throw ReadError::cannotOpen(path, Cause::Encrypted);
            throw;
        }
    }

    // The sheets' parts' bytes, inflated, as the archive's directory gives them.
    uint64_t sheetBytes() const {
        uint64_t bytes = 0;
        for (const SheetPart& sheet : m_sheets) {
            if (sheet.part.empty()) continue;
            if (const std::string* name = findPart(sheet.part))
                bytes += m_zip->size(*name).value_or(0);
        }
        return bytes;
    }

    const std::string* findPart(const std::string& name) const {
        const auto it = m_parts.find(partKey(name));
        return it == m_parts.end() ? nullptr : &it->second;
    }

    void parseSmall(const std::string& part, XmlHandler& handler) const {
        const std::string data = m_zip->read(part);
        XmlStreamParser parser(handler);
        try {
            parser.feed(data.data(), data.size(), true);
        } catch (const std::runtime_error&) {
            throw ReadError::cannotOpen(m_path, Cause::Damaged);
        }
    }

    void readStyles() {
        const std::string* part = m_stylesPart.empty() ? nullptr : findPart(m_stylesPart);
        if (!part) return;
        StylesHandler h;
        parseSmall(*part, h);
        m_formats.reserve(h.xfFormatIds.size());
        for (const int id : h.xfFormatIds) {
            CellFormat f;
            const auto it = h.customFormats.find(id);
            std::string code = it != h.customFormats.end()
                                   ? it->second
                                   : std::string(numfmt::builtinFormatCode(id));
            const std::string lower = lowerAscii(code);
            if (!code.empty() && lower != "general" && code != "@") {
                f.kind = CellFormat::Coded;
                f.changesText = numfmt::formatChangesText(code);
                f.code = std::move(code);
            }
            m_formats.push_back(std::move(f));
        }
    }

    // The error that ends a sheet's reading, named after the sheet. The shared strings' own
    // failure comes first, whatever else went wrong: it is what a reader of the file needs to
    // hear, and which error is met first would otherwise depend on the two threads' timing.
    ReadError sheetError(const std::string& sheetName, const SharedStringTable* strings) const {
        if (strings) {
            if (const std::exception_ptr failure = strings->wait()) {
                try {
                    std::rethrow_exception(failure);
                } catch (const ReadError& e) {
                    return ReadError::cannotRead(m_path, sheetName, e.cause(), e.detail());
                } catch (const std::length_error& e) {
                    return because(sheetName, Cause::TooLarge, e.what());
                } catch (const std::exception& e) {
                    return because(sheetName, Cause::Damaged,
                                   std::string("the shared strings are ") + e.what());
                }
            }
        }
        try {
            throw;
        } catch (const TextTooLong& e) {
            // Says all of itself: the cell or row, and that it is too long.
            return ReadError::cannotRead(m_path, sheetName, Cause::TooLarge, e.what());
        } catch (const std::length_error& e) {
            return because(sheetName, Cause::TooLarge, e.what());
        } catch (const ReadError& e) {
            // The zip layer names its own causes; keep them, naming the sheet.
            return ReadError::cannotRead(m_path, sheetName, e.cause(), e.detail());
        } catch (const std::runtime_error& e) {
            return because(sheetName, Cause::Damaged, e.what());
        }
    }

    // A sheet's error: the cause, then what was found ("...not a spreadsheet: malformed XML").
    ReadError because(const std::string& sheetName, Cause cause, std::string_view what) const {
        return ReadError::cannotRead(m_path, sheetName, cause,
                                     std::string(causeText(cause)) + ": " + std::string(what));
    }

    // The shared strings, read once, on a thread of their own: the first sheet is read (and
    // counted) alongside, waiting only for a string not yet there, instead of after the whole
    // table. Null when the workbook has none.
    const SharedStringTable* sharedStrings(const std::string& sheetName) {
        if (m_strings) return m_strings.get();
        const std::string* part =
            m_sharedStringsPart.empty() ? nullptr : findPart(m_sharedStringsPart);
        if (!part) return nullptr;
        auto input = [&] {
            try {
                return std::make_unique<InflateAheadReader>(*m_zip, *part);
            } catch (const ReadError& e) {
                throw ReadError::cannotRead(m_path, sheetName, e.cause(), e.detail());
            }
        }();
        m_strings = std::make_unique<SharedStringTable>();
        m_stringsThread = std::thread(
            [this, table = m_strings.get(), input = std::move(input)] { fill(*table, *input); });
        return m_strings.get();
    }

    void fill(SharedStringTable& table, InflateAheadReader& input) {
        std::exception_ptr failure;
        try {
            SharedStringsHandler h(table);
            SheetXmlReader<SharedStringsHandler> parser(h);
            h.parser = &parser;
            for (;;) {
                if (m_stopStrings.load(std::memory_order_relaxed)) break;
                const std::string_view piece = input.next();
                if (piece.empty()) {
                    parser.feed(nullptr, 0, true);
                    h.rethrow();
                    break;
                }
                parser.feed(piece.data(), piece.size(), false);
                h.rethrow();
                table.publish();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        table.finish(failure);
    }

    std::filesystem::path m_path;
    std::unique_ptr<ZipArchive> m_zip;
    std::unordered_map<std::string, std::string> m_parts;  // part key -> name in the zip
    std::vector<SheetPart> m_sheets;
    std::string m_sharedStringsPart, m_stylesPart;
    bool m_date1904 = false;
    std::vector<CellFormat> m_formats;
    std::unique_ptr<SharedStringTable> m_strings;
    std::thread m_stringsThread;  // fills m_strings
    std::atomic<bool> m_stopStrings{false};
    // The reading's progress through the sheets' parts, told to the sink (see readPart).
    ReadProgress m_progress;
};

}  // namespace

std::unique_ptr<Workbook> openOoxmlWorkbook(const std::filesystem::path& path) {
    return std::make_unique<OoxmlWorkbook>(path);
}

std::unique_ptr<Workbook> openOoxmlWorkbook(const std::filesystem::path& path,
                                            std::shared_ptr<const std::string> package) {
    return std::make_unique<OoxmlWorkbook>(path,
                                           std::make_unique<ZipArchive>(std::move(package), path));
}

}  // namespace kestrium::sheets
