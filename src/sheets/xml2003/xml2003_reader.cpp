// The Excel 2003 XML reader (urn:schemas-microsoft-com:office:spreadsheet): one XML document
// holding styles and worksheets. Opening scans it once for the styles' number formats and the
// sheet names; reading a sheet parses the document again, skips to that Worksheet and streams its
// rows, stopping at its end.
#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <vector>

#include "numfmt/number_format.h"
#include "sheets/io/xml_stream.h"
#include "sheets/ooxml/ooxml_text.h"
#include "sheets/readers.h"

namespace kestrium::sheets {

namespace {

constexpr std::string_view kSsNs = "urn:schemas-microsoft-com:office:spreadsheet";

// The named formats this file type may use instead of a code.
std::string_view namedFormatCode(std::string_view name) {
    if (name == "General" || name == "General Number" || name == "@") return {};
    if (name == "Currency") return "$#,##0.00_);[Red]($#,##0.00)";
    if (name == "Euro Currency") return "[$\xE2\x82\xAC-2]\\ #,##0.00";
    if (name == "Fixed") return "0.00";
    if (name == "Standard") return "#,##0.00";
    if (name == "Percent") return "0.00%";
    if (name == "Scientific") return "0.00E+00";
    if (name == "Yes/No") return "\"Yes\";\"Yes\";\"No\"";
    if (name == "True/False") return "\"True\";\"True\";\"False\"";
    if (name == "On/Off") return "\"On\";\"On\";\"Off\"";
    if (name == "General Date") return "m/d/yyyy h:mm";
    if (name == "Short Date") return "m/d/yyyy";
    if (name == "Medium Date") return "d-mmm-yy";
    if (name == "Long Date") return "dddd, mmmm d, yyyy";
    if (name == "Long Time") return "h:mm:ss AM/PM";
    if (name == "Medium Time") return "h:mm AM/PM";
    if (name == "Short Time") return "h:mm";
    return name;
}

bool parsePositive(std::string_view s, int& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && out >= 1;
}

struct StyleInfo {
    std::string parent;
    std::string code;
    bool hasFormat = false;
};

// Scans the whole document: styles and worksheet names.
class ScanHandler : public XmlHandler {
public:
    std::unordered_map<std::string, StyleInfo> styles;
    std::vector<std::string> sheets;
    bool sawWorkbook = false;

    void startElement(const XmlName& name, const XmlAttributes& a) override {
        if (name.ns != kSsNs) return;
        const std::string_view l = name.local;
        if (l == "Workbook") {
            sawWorkbook = true;
        } else if (l == "Worksheet") {
            sheets.emplace_back(a.value("Name", kSsNs));
        } else if (l == "Style") {
            m_style = std::string(a.value("ID", kSsNs));
            styles[m_style].parent = std::string(a.value("Parent", kSsNs));
        } else if (l == "NumberFormat" && !m_style.empty()) {
            StyleInfo& s = styles[m_style];
            s.hasFormat = true;
            s.code = std::string(namedFormatCode(a.value("Format", kSsNs)));
        }
    }
    void endElement(const XmlName& name) override {
        if (name.ns == kSsNs && name.local == "Style") m_style.clear();
    }
    void characters(std::string_view) override {}

private:
    std::string m_style;
};

// The error of a sheet that cannot be read on: the cause, then what was found.
ReadError sheetError(const std::filesystem::path& path, const std::string& sheet, Cause cause,
                     std::string_view what) {
    return ReadError::cannotRead(path, sheet, cause,
                                 std::string(causeText(cause)) + ": " + std::string(what));
}

// Streams the rows of every worksheet in turn into a sink.
class SheetHandler : public XmlHandler {
public:
    // `sheets`: the names found when the workbook was opened; the read stops at a worksheet past
    // them. `textFormats`: whether any style's format changes how text shows (rarely), so that
    // text cells look up their style only then.
    SheetHandler(RowBuilder& rows, const std::filesystem::path& path,
                 const std::vector<std::string>& sheets,
                 const std::unordered_map<std::string, std::string>& codes, bool textFormats)
        : m_rows(rows),
          m_path(path),
          m_sheets(sheets),
          m_codes(codes),
          m_textFormats(textFormats) {}

    XmlStreamParser* parser = nullptr;
    bool stopped = false;
    std::exception_ptr error;
    bool inSheet() const { return m_inSheet; }
    // The worksheet being read, or the last one read.
    const std::string& sheetName() const { return m_sheets[static_cast<size_t>(m_sheet)]; }

    void startElement(const XmlName& name, const XmlAttributes& a) override {
        try {
            onStart(name, a);
        } catch (...) {
            fail();
        }
    }
    void endElement(const XmlName& name) override {
        try {
            onEnd(name);
        } catch (...) {
            fail();
        }
    }
    void characters(std::string_view s) override {
        if (!m_inData || !m_inSheet) return;
        try {
            // A cell is read whole, up to what a row may hold.
            if (s.size() > kMaxRowText - m_text.size())
                throw TextTooLong::cell(static_cast<uint64_t>(m_col) + 1,
                                        static_cast<uint64_t>(m_row) + 1);
            m_text.append(s);
        } catch (...) {
            fail();
        }
    }

private:
    void fail() {
        // A sheet whose content is out of bounds fails alone; the next one is read all the same.
        if (m_inSheet) {
            try {
                throw;
            } catch (const TextTooLong& e) {
                // Says all of itself: the cell or row, and that it is too long.
                failSheet(ReadError::cannotRead(m_path, sheetName(), Cause::TooLarge, e.what()));
                return;
            } catch (const std::length_error& e) {
                failSheet(sheetError(m_path, sheetName(), Cause::TooLarge, e.what()));
                return;
            } catch (const std::runtime_error& e) {
                failSheet(sheetError(m_path, sheetName(), Cause::Damaged, e.what()));
                return;
            } catch (...) {
            }
        }
        if (!error) error = std::current_exception();
        stop();
    }
    void failSheet(const ReadError& e) {
        m_inSheet = false;
        m_inData = false;
        m_text.clear();
        if (!m_rows.fail(e)) stop();
    }
    void stop() {
        stopped = true;
        parser->stop();
    }

    void onStart(const XmlName& name, const XmlAttributes& a) {
        if (name.ns != kSsNs)
            return;  // rich text inside Data uses HTML elements: their text counts
        const std::string_view l = name.local;
        if (l == "Worksheet") {
            if (static_cast<size_t>(m_sheet + 1) >= m_sheets.size()) {
                stop();
                return;
            }
            ++m_sheet;
            m_rows.startSheet(sheetName(), m_sheet);
            if (!m_rows.begin()) {
                stop();
                return;
            }
            m_inSheet = true;
            m_row = -1;
            m_col = -1;
            m_comment = 0;
            m_inData = false;
            return;
        }
        if (!m_inSheet) return;
        if (l == "Comment") {
            ++m_comment;  // a note's text is not the cell's
        } else if (m_comment > 0) {
            return;
        } else if (l == "Row") {
            int index = 0;
            if (parsePositive(a.value("Index", kSsNs), index)) {
                m_row = index - 1;
            } else {
                ++m_row;
            }
            if (m_row >= kMaxSheetRows) throw std::runtime_error("a row number is out of range");
            m_col = -1;
            m_rows.startRow(m_row);
        } else if (l == "Cell") {
            int index = 0;
            m_col = parsePositive(a.value("Index", kSsNs), index) ? index - 1 : m_col + 1;
            if (m_col >= kMaxSheetColumns)
                throw std::runtime_error("a column number is out of range");
            m_style = a.value("StyleID", kSsNs);
            m_merge = 0;
            parsePositive(a.value("MergeAcross", kSsNs), m_merge);
            m_cell.clear();
            m_hasNumber = false;
        } else if (l == "Data") {
            m_inData = true;
            m_text.clear();
            m_type = a.value("Type", kSsNs);
        }
    }

    void onEnd(const XmlName& name) {
        if (name.ns != kSsNs || !m_inSheet) return;
        const std::string_view l = name.local;
        if (l == "Comment") {
            --m_comment;
        } else if (m_comment > 0) {
            return;
        } else if (l == "Data") {
            m_inData = false;
            makeCellText();
        } else if (l == "Cell") {
            m_rows.addCell(m_col, m_cell, m_hasNumber ? &m_number : nullptr);
            // A merged cell covers the columns after it. The span is read from the file: past
            // the last column it only ends the row, and must not overflow the column number.
            m_col += std::min(m_merge, kMaxSheetColumns);
        } else if (l == "Row") {
            if (!m_rows.endRow()) stop();
        } else if (l == "Worksheet") {
            m_inSheet = false;
        }
    }

    const std::string* codeOfStyle() const {
        const auto it = m_codes.find(m_style);
        return it == m_codes.end() ? nullptr : &it->second;
    }

    void makeCellText() {
        m_cell.clear();
        m_hasNumber = false;
        if (m_type == "Number") {
            std::string_view v = m_text;
            while (!v.empty() && (v.front() == ' ' || v.front() == '+')) v.remove_prefix(1);
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            double value = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), value);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
                appendCellText(m_cell, m_text, false);
                return;
            }
            m_number = value;
            m_hasNumber = true;
            const std::string* code = codeOfStyle();
            m_cell = code ? numfmt::formatNumber(value, *code) : numfmt::formatGeneral(value);
        } else if (m_type == "DateTime") {
            double serial = 0;
            bool hasDate = false, hasTime = false;
            if (!isoDateToSerial(m_text, false, serial, hasDate, hasTime)) {
                appendCellText(m_cell, m_text, false);
                return;
            }
            // Shown by the cell's format like any number, and stored as its serial, as in the
            // other workbook formats.
            m_number = serial;
            m_hasNumber = true;
            const std::string* code = codeOfStyle();
            m_cell = code ? numfmt::formatNumber(serial, *code) : numfmt::formatGeneral(serial);
        } else if (m_type == "Boolean") {
            std::string_view v = m_text;
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            if (!v.empty())
                m_cell = (v.starts_with("0") || v == "false" || v == "FALSE") ? "FALSE" : "TRUE";
        } else {
            appendCellText(m_cell, m_text, false);
            if (m_textFormats && m_type == "String" && !m_cell.empty()) {
                const std::string* code = codeOfStyle();
                if (code && numfmt::formatChangesText(*code))
                    m_cell = numfmt::formatText(m_cell, *code);
            }
        }
    }

    RowBuilder& m_rows;
    const std::filesystem::path& m_path;
    const std::vector<std::string>& m_sheets;
    const std::unordered_map<std::string, std::string>& m_codes;
    bool m_textFormats;
    int m_sheet = -1;
    bool m_inSheet = false;
    bool m_inData = false;
    int m_row = -1;
    int m_col = -1;
    int m_merge = 0;
    int m_comment = 0;
    bool m_hasNumber = false;  // the cell's Data holds a number (or a date, as its serial)
    double m_number = 0;
    std::string m_style, m_type, m_text, m_cell;
};

class Xml2003Workbook : public Workbook {
public:
    explicit Xml2003Workbook(const std::filesystem::path& path) : m_path(path) {
        ScanHandler scan;
        XmlStreamParser parser(scan);
        try {
            feedFile(parser, [] { return false; });
        } catch (const ReadError&) {
            throw;
        } catch (const std::runtime_error&) {
            // A document damaged after some sheets began still gives those sheets; the one where
            // the damage lies reports it when read.
            if (scan.sheets.empty()) throw ReadError::cannotOpen(m_path, Cause::Damaged);
        }
        if (!scan.sawWorkbook) throw ReadError::cannotOpen(m_path, Cause::Damaged);
        m_sheets = std::move(scan.sheets);
        for (const auto& [id, style] : scan.styles) {
            // A style without a number format takes its parent's.
            const StyleInfo* s = &style;
            for (int depth = 0; s && !s->hasFormat && !s->parent.empty() && depth < 32; ++depth) {
                const auto it = scan.styles.find(s->parent);
                s = it == scan.styles.end() ? nullptr : &it->second;
            }
            if (s && s->hasFormat && !s->code.empty()) {
                m_codes.emplace(id, s->code);
                m_textFormats = m_textFormats || numfmt::formatChangesText(s->code);
            }
        }
    }

    // One pass through the document: a sheet's rows as the parser meets them.
    void read(SheetSink& sink) override {
        RowBuilder rows(sink);
        SheetHandler handler(rows, m_path, m_sheets, m_codes, m_textFormats);
        XmlStreamParser parser(handler);
        handler.parser = &parser;
        try {
            feedFile(parser, [&] { return handler.stopped; });
        } catch (const ReadError&) {
            throw;
        } catch (const std::runtime_error& e) {
            // Damage in the XML: the sheets found when the workbook was opened end before it; the
            // one it lies in fails.
            if (handler.inSheet())
                rows.fail(sheetError(m_path, handler.sheetName(), Cause::Damaged, e.what()));
        }
        if (rows.sinkError()) std::rethrow_exception(rows.sinkError());
        if (handler.error) std::rethrow_exception(handler.error);
    }


private:
    template <typename Stopped>
    void feedFile(XmlStreamParser& parser, Stopped stopped) const {
        // Web shops export their pages' text as it is, "&eacute;" and "&nbsp;" included, which
        // XML does not know; the applications that read this format take them as HTML's.
        parser.acceptHtmlEntities();
        std::ifstream in(m_path, std::ios::binary);
        if (!in) throw ReadError::cannotOpen(m_path, Cause::Unreadable);
        std::string buffer(1 << 16, '\0');
        bool first = true;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<size_t>(in.gcount());
            if (got == 0) break;
            size_t skip = 0;
            if (first) {
                // Some writers put blank lines before the XML declaration, which XML forbids;
                // they carry nothing, so they are passed over.
                first = false;
                while (skip < got && (buffer[skip] == ' ' || buffer[skip] == '\t' ||
                                      buffer[skip] == '\r' || buffer[skip] == '\n')) {
                    ++skip;
                }
            }
            parser.feed(buffer.data() + skip, got - skip, false);
            if (stopped()) return;
        }
        if (in.bad()) throw ReadError::cannotOpen(m_path, Cause::Unreadable);
        parser.feed(nullptr, 0, true);
    }

    std::filesystem::path m_path;
    std::vector<std::string> m_sheets;
    std::unordered_map<std::string, std::string> m_codes;  // style id -> format code
    bool m_textFormats = false;
};

}  // namespace

std::unique_ptr<Workbook> openXml2003Workbook(const std::filesystem::path& path) {
    return std::make_unique<Xml2003Workbook>(path);
}

}  // namespace kestrium::sheets
