// The OpenDocument spreadsheet reader: packaged (.ods, the sheets are in content.xml) and flat
// (.fods, one XML file). Sheets are streamed row by row straight from the XML: a first pass notes
// each sheet's name and where its bytes lie, and reading a sheet parses just those bytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "counting/unicode_text.h"
#include "number_format.h"
#include "readers.h"
#include "xml_stream.h"
#include "zip_archive.h"

namespace kestrium::bridge {

namespace {

constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kDrawNs = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";

// The largest sheet a spreadsheet application holds; rows and columns past it are dropped, which
// also keeps a file that claims a billion repeated rows from costing anything.
constexpr uint64_t kMaxRows = 1048576;
constexpr uint64_t kMaxColumns = 16384;
// One cell's text is cut here (at a character boundary), so that a single row stays small.
constexpr size_t kMaxCellBytes = size_t{1} << 20;
// What repeated rows and cells, and counted spaces (<text:s text:c="N"/>), may add to a workbook's
// text beyond what the file itself holds. A few hundred bytes in a crafted file can otherwise ask
// for the whole grid filled with text. The budget is the workbook's, not each sheet's: a small
// file can hold thousands of sheets, each asking for as much.
constexpr uint64_t kMaxRepeatedBytes = uint64_t{256} << 20;

bool is(const XmlName& name, std::string_view ns, std::string_view local) {
    return name.local == local && name.ns == ns;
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
        case ValueType::Number: {
            double number = 0;
            const auto result = std::from_chars(raw.data(), raw.data() + raw.size(), number);
            if (result.ec == std::errc() && result.ptr == raw.data() + raw.size()) {
                out += formatGeneral(number);
            } else {
                appendFlat(out, raw);
            }
            break;
        }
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

// Where each sheet lies in the content stream, found by the first pass.
struct SheetEntry {
    std::string name;
    uint64_t offset = 0;          // its start tag
    uint64_t end = ~uint64_t{0};  // just past its end tag; unknown when the XML breaks first
};

struct ContentLayout {
    std::vector<SheetEntry> sheets;
    // An element that declares the namespaces in scope where the sheets stand, so that a sheet's
    // bytes can be parsed on their own after it.
    std::string rootTag;
    bool sawSpreadsheet = false;
};

using kestrium::appendUtf8;

// An attribute value as the XML means it: references decoded, white space characters as spaces.
std::string decodeAttribute(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            out.push_back(' ');
            continue;
        }
        const size_t semi = c == '&' ? raw.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos) {
            out.push_back(c);
            continue;
        }
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "amp") {
            out.push_back('&');
        } else if (ref == "lt") {
            out.push_back('<');
        } else if (ref == "gt") {
            out.push_back('>');
        } else if (ref == "quot") {
            out.push_back('"');
        } else if (ref == "apos") {
            out.push_back('\'');
        } else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            uint32_t code = 0;
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            appendUtf8(out, code);
        } else {
            out.append(raw.substr(i, semi - i + 1));
        }
        i = semi;
    }
    return out;
}

std::string escapeAttribute(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// First pass: finds the tables of office:spreadsheet, their names and byte ranges. A plain tag
// scanner rather than a full parser: it only follows nesting, and reads names and attributes of
// the few elements around the sheets, so that it costs little beside inflating the content. Each
// sheet is parsed properly when it is read.
class LayoutScanner {
public:
    explicit LayoutScanner(ContentLayout& layout) : m_layout(layout) {}

    bool done() const { return m_done; }
    bool failed() const { return m_failed; }
    bool sawElement() const { return m_sawElement; }

    // Returns false once nothing more is needed (the spreadsheet ended, or the XML broke).
    bool feed(const char* data, size_t size) {
        const char* p = data;
        const char* const end = data + size;
        while (p < end && !m_done && !m_failed) {
            if (m_state == State::Text) {
                const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
                if (!lt) {
                    if (!m_sawElement) noteText(p, end);
                    break;
                }
                const char* at = static_cast<const char*>(lt);
                if (!m_sawElement) noteText(p, at);
                m_tagStart = m_base + static_cast<uint64_t>(at - data);
                m_state = State::TagOpen;
                p = at + 1;
                continue;
            }
            if (!collecting()) {
                // Deep inside a sheet only nesting matters: attribute values and the rest of a
                // tag are passed over in bulk.
                if (m_state == State::AttrValue) {
                    const void* q = std::memchr(p, m_quote, static_cast<size_t>(end - p));
                    if (!q) break;
                    p = static_cast<const char*>(q) + 1;
                    m_lastNonSpace = m_quote;
                    m_state = State::InTag;
                    continue;
                }
                if (m_state == State::InTag) {
                    while (p < end && *p != '>' && *p != '"' && *p != '\'' && *p != '<') {
                        if (!isSpace(*p)) m_lastNonSpace = *p;
                        ++p;
                    }
                    if (p == end) break;
                }
            }
            if (m_state == State::StartName || m_state == State::EndName) {
                const char* from = p;
                while (p < end && !isSpace(*p) && *p != '>' && *p != '/' && *p != '<') ++p;
                m_name.append(from, static_cast<size_t>(p - from));
                if (p > from) m_lastNonSpace = p[-1];
                if (p == end) break;
            }
            const char c = *p;
            const uint64_t offset = m_base + static_cast<uint64_t>(p - data);
            ++p;
            step(c, offset);
        }
        m_base += size;
        return !m_done && !m_failed;
    }

    // The end of the content: anything left open means it was cut short.
    void finish() {
        if (!m_done) m_failed = true;
    }

private:
    enum class State { Text, TagOpen, StartName, InTag, AttrValue, EndName, Bang, Skip };
    struct Binding {
        std::string prefix;
        std::string uri;
        int depth;
    };
    struct Attribute {
        std::string name;
        std::string value;
    };

    void noteText(const char* from, const char* to) {
        for (; from < to; ++from) {
            const char c = *from;
            // Only white space (and a byte order mark) may come before the first element.
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' &&
                static_cast<unsigned char>(c) < 0x80) {
                m_failed = true;
                return;
            }
        }
    }

    bool collecting() const {
        return m_spreadsheetDepth == 0 || m_depth + 1 <= m_spreadsheetDepth + 1;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void step(char c, uint64_t offset) {
        switch (m_state) {
            case State::Text:
                break;
            case State::TagOpen:
                if (c == '/') {
                    m_name.clear();
                    m_state = State::EndName;
                } else if (c == '!') {
                    m_bang.assign(1, c);
                    m_state = State::Bang;
                } else if (c == '?') {
                    skipTo("?>");
                } else if (isSpace(c) || c == '>' || c == '<' || c == '=' || c == '"' ||
                           c == '\'') {
                    m_failed = true;
                } else {
                    m_name.assign(1, c);
                    m_attributeCount = 0;
                    m_attrName.clear();
                    m_lastNonSpace = c;
                    m_state = State::StartName;
                }
                break;
            case State::StartName:
                if (isSpace(c)) {
                    m_state = State::InTag;
                } else if (c == '>') {
                    startTag(m_lastNonSpace == '/', offset);
                } else if (c == '/') {
                    m_lastNonSpace = c;
                    m_state = State::InTag;
                } else {
                    m_name.push_back(c);
                    m_lastNonSpace = c;
                }
                break;
            case State::InTag:
                if (c == '>') {
                    startTag(m_lastNonSpace == '/', offset);
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_attrValue.clear();
                    m_state = State::AttrValue;
                } else if (c == '<') {
                    m_failed = true;
                } else if (!isSpace(c)) {
                    m_lastNonSpace = c;
                    if (c != '=' && c != '/' && collecting()) m_attrName.push_back(c);
                }
                break;
            case State::AttrValue:
                if (c == m_quote) {
                    if (collecting()) {
                        if (m_attributes.size() <= m_attributeCount) m_attributes.emplace_back();
                        Attribute& a = m_attributes[m_attributeCount++];
                        a.name.swap(m_attrName);
                        a.value.swap(m_attrValue);
                    }
                    m_attrName.clear();
                    m_lastNonSpace = c;
                    m_state = State::InTag;
                } else if (c == '<') {
                    m_failed = true;
                } else if (collecting()) {
                    m_attrValue.push_back(c);
                }
                break;
            case State::EndName:
                if (c == '>') {
                    endTag(offset);
                } else if (!isSpace(c)) {
                    m_name.push_back(c);
                }
                break;
            case State::Bang:
                // Comments, CDATA sections and a document type: their content is passed over up
                // to their own closing sequence.
                m_bang.push_back(c);
                if (m_bang == "!--") {
                    skipTo("-->");
                } else if (m_bang == "![CDATA[") {
                    skipTo("]]>");
                } else if (!std::string_view("!--").starts_with(m_bang) &&
                           !std::string_view("![CDATA[").starts_with(m_bang)) {
                    if (c == '>') {
                        m_state = State::Text;
                    } else {
                        skipTo(">");
                    }
                }
                break;
            case State::Skip:
                if (c == m_closing[m_matched]) {
                    if (++m_matched == m_closing.size()) m_state = State::Text;
                } else if (c == m_closing[0]) {
                    // "]]]>" and the like: a repeated first character keeps what matched so far.
                    m_matched = m_matched >= 2 && m_closing[1] == m_closing[0] ? 2 : 1;
                } else {
                    m_matched = 0;
                }
                break;
        }
    }

    void skipTo(std::string_view closing) {
        m_closing = closing;
        m_matched = 0;
        m_state = State::Skip;
    }

    std::string_view resolve(std::string_view prefix) const {
        if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
        for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it) {
            if (it->prefix == prefix) return it->uri;
        }
        return {};
    }

    static std::pair<std::string_view, std::string_view> split(std::string_view qname) {
        const size_t colon = qname.find(':');
        if (colon == std::string_view::npos) return {{}, qname};
        return {qname.substr(0, colon), qname.substr(colon + 1)};
    }

    void startTag(bool selfClosing, uint64_t offset) {
        m_state = State::Text;
        m_sawElement = true;
        const bool collect = collecting();
        ++m_depth;
        if (m_depth > 100000) {
            m_failed = true;
            return;
        }
        if (static_cast<size_t>(m_depth) > m_open.size()) m_open.emplace_back();
        m_open[static_cast<size_t>(m_depth) - 1] = m_name;
        if (collect) {
            for (size_t i = 0; i < m_attributeCount; ++i) {
                const Attribute& a = m_attributes[i];
                if (a.name == "xmlns") {
                    m_bindings.push_back({{}, decodeAttribute(a.value), m_depth});
                } else if (a.name.starts_with("xmlns:")) {
                    m_bindings.push_back({a.name.substr(6), decodeAttribute(a.value), m_depth});
                }
            }
            const auto [prefix, local] = split(m_name);
            const std::string_view ns = resolve(prefix);
            if (m_spreadsheetDepth == 0) {
                if (ns == kOfficeNs && local == "spreadsheet") {
                    m_spreadsheetDepth = m_depth;
                    m_layout.sawSpreadsheet = true;
                    m_layout.rootTag = "<r";
                    for (const Binding& b : m_bindings) {
                        m_layout.rootTag += b.prefix.empty() ? " xmlns" : " xmlns:" + b.prefix;
                        m_layout.rootTag += "=\"" + escapeAttribute(b.uri) + "\"";
                    }
                    m_layout.rootTag += ">";
                }
            } else if (m_depth == m_spreadsheetDepth + 1 && ns == kTableNs && local == "table") {
                SheetEntry entry;
                entry.offset = m_tagStart;
                for (size_t i = 0; i < m_attributeCount; ++i) {
                    const auto [p, l] = split(m_attributes[i].name);
                    if (l == "name" && !p.empty() && resolve(p) == kTableNs) {
                        entry.name = decodeAttribute(m_attributes[i].value);
                    }
                }
                if (entry.name.empty()) {
                    entry.name = "Sheet" + std::to_string(m_layout.sheets.size() + 1);
                }
                m_layout.sheets.push_back(std::move(entry));
                m_inTable = true;
            }
        }
        if (selfClosing) closeElement(offset);
    }

    void endTag(uint64_t offset) {
        m_state = State::Text;
        if (m_depth == 0 || m_open[static_cast<size_t>(m_depth) - 1] != m_name) {
            m_failed = true;
            return;
        }
        closeElement(offset);
    }

    void closeElement(uint64_t offset) {
        if (m_inTable && m_depth == m_spreadsheetDepth + 1) {
            m_layout.sheets.back().end = offset + 1;
            m_inTable = false;
        }
        if (m_depth == m_spreadsheetDepth) m_done = true;  // nothing after it matters
        while (!m_bindings.empty() && m_bindings.back().depth >= m_depth) m_bindings.pop_back();
        --m_depth;
    }

    ContentLayout& m_layout;
    State m_state = State::Text;
    uint64_t m_base = 0;
    uint64_t m_tagStart = 0;
    int m_depth = 0;
    int m_spreadsheetDepth = 0;
    bool m_done = false;
    bool m_failed = false;
    bool m_sawElement = false;
    bool m_inTable = false;
    std::string m_name;
    std::vector<std::string> m_open;  // names of the open elements, to check end tags
    std::vector<Binding> m_bindings;
    std::vector<Attribute> m_attributes;
    size_t m_attributeCount = 0;
    std::string m_attrName;
    std::string m_attrValue;
    char m_quote = '"';
    char m_lastNonSpace = 0;
    std::string m_bang;
    std::string_view m_closing;
    size_t m_matched = 0;
};

// Second pass: the rows of one table, parsed on their own inside the layout's root tag and
// delivered as TAB-joined lines. Empty rows and cells are only
// counted until something follows them, so trailing ones cost nothing and are never written.
class SheetHandler final : public XmlHandler {
public:
    // `repeatedBytes` is the workbook's running total against kMaxRepeatedBytes.
    SheetHandler(const LineSink& sink, uint64_t& repeatedBytes)
        : m_sink(sink), m_repeatedBytes(repeatedBytes) {}
    void attach(XmlStreamParser& parser) { m_parser = &parser; }

    bool finished() const { return m_finished; }
    bool tooLarge() const { return m_tooLarge; }
    std::exception_ptr failure() const { return m_failure; }

    void startElement(const XmlName& name, const XmlAttributes& attributes) override {
        ++m_depth;
        if (m_finished || m_skipDepth != 0) return;
        if (m_cellDepth != 0) {
            startInCell(name, attributes);
        } else if (m_rowDepth != 0) {
            if (name.ns == kTableNs &&
                (name.local == "table-cell" || name.local == "covered-table-cell")) {
                startCell(attributes);
            } else {
                m_skipDepth = m_depth;
            }
        } else if (m_tableDepth != 0) {
            if (name.ns != kTableNs) {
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
        if (m_paragraphDepth == 0 || m_skipDepth != 0 || m_finished || m_cellFull) return;
        // Inside a paragraph a run of white space reads as one space, and white space at the
        // start of the paragraph is dropped.
        size_t start = 0;
        const size_t size = text.size();
        for (size_t i = 0; i < size; ++i) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                m_cell.append(text.data() + start, i - start);
                if (i > start) m_lastWasSpace = false;
                if (!m_lastWasSpace) {
                    m_cell.push_back(' ');
                    m_lastWasSpace = true;
                }
                start = i + 1;
            }
        }
        if (start < size) {
            m_cell.append(text.data() + start, size - start);
            m_lastWasSpace = false;
        }
        capCell();
    }

private:
    void startRow(const XmlAttributes& attributes) {
        m_rowDepth = m_depth;
        m_rowRepeat = repeatCount(attributes.value("number-rows-repeated", kTableNs));
        m_line.clear();
        m_column = 0;
        m_pendingCells = 0;
        m_cellsInLine = 0;
    }

    void startCell(const XmlAttributes& attributes) {
        m_cellDepth = m_depth;
        m_cellRepeat = repeatCount(attributes.value("number-columns-repeated", kTableNs));
        m_cell.clear();
        m_cellFull = false;
        m_paragraphs = 0;
        m_valueType = valueTypeOf(attributes.value("value-type", kOfficeNs));
        if (m_valueType != ValueType::None) {
            m_value.assign(attributes.value(valueAttributeOf(m_valueType), kOfficeNs));
        }
    }

    void startInCell(const XmlName& name, const XmlAttributes& attributes) {
        if (m_paragraphDepth == 0) {
            if (name.ns == kTextNs && (name.local == "p" || name.local == "h")) {
                // A paragraph break inside a cell is a line break: one space.
                if (m_paragraphs++ > 0) appendToCell(" ");
                m_paragraphDepth = m_depth;
                m_lastWasSpace = true;
            } else if (!(name.ns == kTextNs &&
                         (name.local == "list" || name.local == "list-item" ||
                          name.local == "list-header" || name.local == "section"))) {
                m_skipDepth = m_depth;  // annotations, drawings, anything that is not cell text
            }
            return;
        }
        if (name.ns == kTextNs) {
            if (name.local == "s") {
                const uint64_t count = repeatCount(attributes.value("c", kTextNs));
                if (!m_cellFull) {
                    // A few bytes of the file ask for up to a cell full of spaces; cell after
                    // cell that made a row of gigabytes, so they are spent from the budget.
                    const auto spaces =
                        static_cast<size_t>(std::min<uint64_t>(count, kMaxCellBytes));
                    if (!spendRepeat(spaces)) return;
                    m_cell.append(spaces, ' ');
                }
                m_lastWasSpace = false;
                capCell();
            } else if (name.local == "tab" || name.local == "line-break") {
                // A TAB would split the cell and a line break the row; both read as one space.
                appendToCell(" ");
                m_lastWasSpace = false;
            } else if (name.local == "note") {
                m_skipDepth = m_depth;
            }
        } else if (name.ns == kDrawNs || is(name, kOfficeNs, "annotation")) {
            m_skipDepth = m_depth;
        }
    }

    void appendToCell(std::string_view text) {
        if (m_cellFull) return;
        m_cell += text;
        capCell();
    }

    void capCell() {
        if (m_cell.size() <= kMaxCellBytes) return;
        size_t cut = kMaxCellBytes;
        while (cut > 0 && (static_cast<unsigned char>(m_cell[cut]) & 0xC0) == 0x80) --cut;
        m_cell.resize(cut);
        m_cellFull = true;
    }

    bool spendRepeat(uint64_t bytes) {
        if (bytes > kMaxRepeatedBytes - m_repeatedBytes) {
            m_tooLarge = true;
            finish();
            return false;
        }
        m_repeatedBytes += bytes;
        return true;
    }

    void endCell() {
        if (m_paragraphs == 0 && m_valueType != ValueType::None) {
            appendValue(m_cell, m_valueType, m_value);
            capCell();
        }
        const uint64_t room = m_column < kMaxColumns ? kMaxColumns - m_column : 0;
        const uint64_t repeat = std::min(m_cellRepeat, room);
        m_column += repeat;
        if (repeat == 0) return;
        if (m_cell.empty()) {
            m_pendingCells += repeat;
            return;
        }
        if (!spendRepeat((repeat - 1) * (m_cell.size() + 1))) return;
        m_line.append(static_cast<size_t>(m_pendingCells + (m_cellsInLine > 0 ? 1 : 0)), '\t');
        m_line += m_cell;
        for (uint64_t i = 1; i < repeat; ++i) {
            m_line.push_back('\t');
            m_line += m_cell;
        }
        m_cellsInLine += m_pendingCells + repeat;
        m_pendingCells = 0;
    }

    void endRow() {
        const uint64_t room = m_row < kMaxRows ? kMaxRows - m_row : 0;
        const uint64_t repeat = std::min(m_rowRepeat, room);
        if (repeat == 0) return finish();
        m_row += repeat;
        if (m_line.empty()) {
            m_pendingRows += repeat;
        } else if (spendRepeat((repeat - 1) * (m_line.size() + 1))) {
            for (; m_pendingRows > 0; --m_pendingRows) {
                if (!deliver({})) return;
            }
            for (uint64_t i = 0; i < repeat; ++i) {
                if (!deliver(m_line)) return;
            }
        }
        if (m_row >= kMaxRows) finish();
    }

    bool deliver(std::string_view line) {
        try {
            if (m_sink(line)) return true;
        } catch (...) {
            m_failure = std::current_exception();
        }
        finish();
        return false;
    }

    void finish() {
        if (m_finished) return;
        m_finished = true;
        m_parser->stop();
    }

    const LineSink& m_sink;
    XmlStreamParser* m_parser = nullptr;

    int m_depth = 0;
    int m_tableDepth = 0;
    int m_rowDepth = 0;
    int m_cellDepth = 0;
    int m_paragraphDepth = 0;
    int m_skipDepth = 0;  // inside an element whose content is not read
    bool m_finished = false;
    bool m_tooLarge = false;
    std::exception_ptr m_failure;

    uint64_t m_row = 0;
    uint64_t m_rowRepeat = 1;
    uint64_t m_pendingRows = 0;
    uint64_t& m_repeatedBytes;
    std::string m_line;
    uint64_t m_column = 0;
    uint64_t m_pendingCells = 0;
    uint64_t m_cellsInLine = 0;

    std::string m_cell;
    uint64_t m_cellRepeat = 1;
    int m_paragraphs = 0;
    bool m_lastWasSpace = true;
    bool m_cellFull = false;
    ValueType m_valueType = ValueType::None;
    std::string m_value;
};

// The content stream (content.xml of a package, or the flat file itself), read forward from where
// the previous sheet stopped when it can be, so that reading the sheets in order inflates the
// content once.
class ContentReader {
public:
    ContentReader(const std::filesystem::path& path, const ZipArchive* zip)
        : m_path(path), m_zip(zip), m_buffer(64 * 1024, '\0') {}

    // Positions the stream at `offset` (from the start of the content).
    void seek(uint64_t offset) {
        if (!m_zip) {
            if (!m_file.is_open()) m_file.open(m_path, std::ios::binary);
            m_file.clear();
            m_file.seekg(static_cast<std::streamoff>(offset));
            if (!m_file) throw BridgeError::cannotOpen(m_path, cause::kUnreadable);
            m_position = offset;
            return;
        }
        if (!m_part || m_position > offset) {
            m_part.reset();
            m_part = m_zip->openPart("content.xml");
            m_position = 0;
        }
        while (m_position < offset) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), offset - m_position));
            const size_t got = m_part->read(m_buffer.data(), want);
            if (got == 0) break;
            m_position += got;
        }
    }

    // The next piece of at most `limit` bytes; empty at the end.
    std::string_view next(uint64_t limit) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), limit));
        size_t got = 0;
        try {
            if (m_zip) {
                got = m_part->read(m_buffer.data(), want);
            } else {
                m_file.read(m_buffer.data(), static_cast<std::streamsize>(want));
                got = static_cast<size_t>(m_file.gcount());
                if (m_file.bad()) throw BridgeError::cannotOpen(m_path, cause::kUnreadable);
            }
        } catch (...) {
            m_part.reset();
            throw;
        }
        m_position += got;
        return std::string_view(m_buffer.data(), got);
    }

    // Forgets the position (after a failure), so the next seek starts afresh.
    void reset() {
        m_part.reset();
        m_file.close();
    }

private:
    const std::filesystem::path& m_path;
    const ZipArchive* m_zip;
    std::unique_ptr<ZipPartReader> m_part;
    std::ifstream m_file;
    uint64_t m_position = 0;
    std::string m_buffer;
};

// The trailing part of a BridgeError's text names its cause; a reading error keeps it.
std::string_view causeOf(const BridgeError& error) {
    const std::string_view what = error.what();
    for (const std::string_view known :
         {cause::kEncrypted, cause::kTooLarge, cause::kUnreadable, cause::kMissing}) {
        if (what.ends_with(known)) return known;
    }
    return cause::kDamaged;
}

class OdfWorkbook final : public Workbook {
public:
    // `zip` is null for a flat document, which is read from `path` itself.
    OdfWorkbook(std::filesystem::path path, std::unique_ptr<ZipArchive> zip)
        : m_path(std::move(path)), m_zip(std::move(zip)), m_content(m_path, m_zip.get()) {
        scanLayout();
    }

    int sheetCount() const override { return static_cast<int>(m_layout.sheets.size()); }

    std::string sheetName(int index) const override {
        if (index < 0 || index >= sheetCount()) return {};
        return m_layout.sheets[static_cast<size_t>(index)].name;
    }

    void readSheet(int index, const LineSink& sink) override {
        if (index < 0 || index >= sheetCount()) {
            throw BridgeError::cannotRead(m_path, std::to_string(index + 1),
                                          "there is no such sheet");
        }
        const SheetEntry& entry = m_layout.sheets[static_cast<size_t>(index)];
        SheetHandler handler(sink, m_repeatedBytes);
        XmlStreamParser parser(handler);
        handler.attach(parser);
        try {
            parser.feed(m_layout.rootTag.data(), m_layout.rootTag.size());
            m_content.seek(entry.offset);
            uint64_t left = entry.end - entry.offset;  // unknown end: up to the end of the content
            while (left > 0 && !parser.stopped()) {
                const std::string_view piece = m_content.next(left);
                if (piece.empty()) break;
                left -= piece.size();
                parser.feed(piece.data(), piece.size());
            }
            if (!parser.stopped()) parser.feed("</r>", 4, true);
        } catch (const BridgeError& error) {
            m_content.reset();
            throw BridgeError::cannotRead(m_path, entry.name, causeOf(error));
        } catch (const std::runtime_error&) {
            m_content.reset();
            if (handler.failure()) std::rethrow_exception(handler.failure());
            throw BridgeError::cannotRead(m_path, entry.name, cause::kDamaged);
        }
        if (handler.failure()) std::rethrow_exception(handler.failure());
        if (handler.tooLarge()) throw BridgeError::cannotRead(m_path, entry.name, cause::kTooLarge);
        if (!handler.finished()) throw BridgeError::cannotRead(m_path, entry.name, cause::kDamaged);
    }

private:
    void scanLayout() {
        LayoutScanner scanner(m_layout);
        m_content.seek(0);
        for (;;) {
            const std::string_view piece = m_content.next(~uint64_t{0});
            if (piece.empty()) {
                scanner.finish();
                break;
            }
            if (!scanner.feed(piece.data(), piece.size())) break;
        }
        m_content.reset();
        if (scanner.failed()) {
            // A package part that is not XML at all is what an encrypted package holds.
            if (m_zip && !scanner.sawElement())
                throw BridgeError::cannotOpen(m_path, cause::kEncrypted);
            // Damage inside a sheet: the sheets found so far stay readable, and reading the last
            // of them meets the damage again and reports it.
            if (m_layout.sheets.empty()) throw BridgeError::cannotOpen(m_path, cause::kDamaged);
        }
        if (!m_layout.sawSpreadsheet) throw BridgeError::cannotOpen(m_path, cause::kDamaged);
    }

    std::filesystem::path m_path;
    std::unique_ptr<ZipArchive> m_zip;
    ContentReader m_content;
    ContentLayout m_layout;
    uint64_t m_repeatedBytes = 0;  // spent by the sheets read so far (see kMaxRepeatedBytes)
};

}  // namespace

std::unique_ptr<Workbook> openOpenDocumentWorkbook(const std::filesystem::path& path) {
    auto zip = std::make_unique<ZipArchive>(path);
    // A password-protected package says so in its manifest; its parts are ciphertext.
    if (zip->contains("META-INF/manifest.xml")) {
        const std::string manifest = zip->read("META-INF/manifest.xml", uint64_t{16} << 20);
        if (manifest.find("encryption-data") != std::string::npos) {
            throw BridgeError::cannotOpen(path, cause::kEncrypted);
        }
    }
    if (!zip->contains("content.xml")) throw BridgeError::cannotOpen(path, cause::kDamaged);
    return std::make_unique<OdfWorkbook>(path, std::move(zip));
}

std::unique_ptr<Workbook> openFlatOpenDocumentWorkbook(const std::filesystem::path& path) {
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            std::error_code ec;
            const bool exists = std::filesystem::exists(path, ec);
            throw BridgeError::cannotOpen(path, exists ? cause::kUnreadable : cause::kMissing);
        }
    }
    return std::make_unique<OdfWorkbook>(path, nullptr);
}

}  // namespace kestrium::bridge
