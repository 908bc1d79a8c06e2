// The OpenDocument spreadsheet reader: packaged (.ods, the sheets are in content.xml) and flat
// (.fods, one XML file). Sheets are streamed row by row straight from the XML: a first pass notes
// each sheet's name and where it starts, and reading a sheet parses the document head and then
// skips straight to that sheet, stopping where it ends.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
// What repeated rows and cells may add to a sheet's text beyond what the file itself holds. A few
// hundred bytes in a crafted file can otherwise ask for the whole grid filled with text.
constexpr uint64_t kMaxRepeatedBytes = uint64_t{256} << 20;

using ChunkSink = std::function<bool(const char*, size_t)>;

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
    long long hours = 0;
    long long minutes = 0;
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
            hours += static_cast<long long>(number) * 24;
        } else if (unit == 'H' && inTime) {
            hours += static_cast<long long>(number);
        } else if (unit == 'M' && inTime) {
            minutes += static_cast<long long>(number);
        } else if (unit == 'S' && inTime) {
            seconds += number;
        } else {
            appendFlat(out, value);
            return;
        }
    }
    long long total = hours * 3600 + minutes * 60 + static_cast<long long>(seconds + 0.5);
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

// Where each sheet starts in the content stream, found by the first pass.
struct SheetEntry {
    std::string name;
    uint64_t offset = 0;
};

struct ContentLayout {
    std::vector<SheetEntry> sheets;
    uint64_t headEnd = 0;  // end of the office:spreadsheet start tag
    bool sawSpreadsheet = false;
};

// First pass: the names of the tables of office:spreadsheet and where each starts. Only tracks
// depth; nothing inside a sheet is kept.
class LayoutHandler final : public XmlHandler {
public:
    explicit LayoutHandler(ContentLayout& layout) : m_layout(layout) {}
    void attach(XmlStreamParser& parser) { m_parser = &parser; }
    bool sawRoot() const { return m_sawRoot; }

    void startElement(const XmlName& name, const XmlAttributes& attributes) override {
        ++m_depth;
        m_sawRoot = true;
        if (m_spreadsheetDepth == 0) {
            if (is(name, kOfficeNs, "spreadsheet") && !m_layout.sawSpreadsheet) {
                m_layout.sawSpreadsheet = true;
                m_spreadsheetDepth = m_depth;
                m_layout.headEnd = m_parser->eventOffset() + m_parser->eventLength();
            }
            return;
        }
        if (m_depth == m_spreadsheetDepth + 1 && is(name, kTableNs, "table")) {
            SheetEntry entry;
            entry.name = std::string(attributes.value("name", kTableNs));
            if (entry.name.empty())
                entry.name = "Sheet" + std::to_string(m_layout.sheets.size() + 1);
            entry.offset = m_parser->eventOffset();
            m_layout.sheets.push_back(std::move(entry));
        }
    }

    void endElement(const XmlName&) override {
        if (m_depth == m_spreadsheetDepth) {
            // Nothing after the spreadsheet body matters.
            m_spreadsheetDepth = 0;
            m_parser->stop();
        }
        --m_depth;
    }

    void characters(std::string_view) override {}

private:
    ContentLayout& m_layout;
    XmlStreamParser* m_parser = nullptr;
    int m_depth = 0;
    int m_spreadsheetDepth = 0;
    bool m_sawRoot = false;
};

// Second pass: the rows of one table, delivered as TAB-joined lines. Empty rows and cells are only
// counted until something follows them, so trailing ones cost nothing and are never written.
class SheetHandler final : public XmlHandler {
public:
    explicit SheetHandler(const LineSink& sink) : m_sink(sink) {}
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
        } else if (m_spreadsheetDepth == 0) {
            if (is(name, kOfficeNs, "spreadsheet")) m_spreadsheetDepth = m_depth;
        } else if (m_depth == m_spreadsheetDepth + 1 && is(name, kTableNs, "table")) {
            m_tableDepth = m_depth;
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
                    m_cell.append(static_cast<size_t>(std::min<uint64_t>(count, kMaxCellBytes)),
                                  ' ');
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
    int m_spreadsheetDepth = 0;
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
    uint64_t m_repeatedBytes = 0;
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
        : m_path(std::move(path)), m_zip(std::move(zip)) {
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
        SheetHandler handler(sink);
        XmlStreamParser parser(handler);
        handler.attach(parser);
        // The document head (namespaces, styles) is parsed as it is; everything between it and
        // this sheet's start is skipped unparsed.
        const uint64_t headEnd = m_layout.headEnd;
        const uint64_t start = std::max(entry.offset, headEnd);
        uint64_t position = 0;
        try {
            streamContent([&](const char* data, size_t size) {
                const uint64_t end = position + size;
                if (position < headEnd) {
                    parser.feed(data,
                                static_cast<size_t>(std::min<uint64_t>(size, headEnd - position)));
                }
                if (end > start && !parser.stopped()) {
                    const size_t skip = static_cast<size_t>(std::max(position, start) - position);
                    parser.feed(data + skip, size - skip);
                }
                position = end;
                return !parser.stopped();
            });
            if (!parser.stopped()) parser.feed(nullptr, 0, true);
        } catch (const BridgeError& error) {
            throw BridgeError::cannotRead(m_path, entry.name, causeOf(error));
        } catch (const std::runtime_error&) {
            if (handler.failure()) std::rethrow_exception(handler.failure());
            throw BridgeError::cannotRead(m_path, entry.name, cause::kDamaged);
        }
        if (handler.failure()) std::rethrow_exception(handler.failure());
        if (handler.tooLarge()) throw BridgeError::cannotRead(m_path, entry.name, cause::kTooLarge);
        if (!handler.finished()) throw BridgeError::cannotRead(m_path, entry.name, cause::kDamaged);
    }

private:
    void streamContent(const ChunkSink& chunk) const {
        if (m_zip) {
            m_zip->stream("content.xml", chunk);
            return;
        }
        std::ifstream in(m_path, std::ios::binary);
        if (!in) throw BridgeError::cannotOpen(m_path, cause::kUnreadable);
        std::string buffer(64 * 1024, '\0');
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<size_t>(in.gcount());
            if (got == 0) break;
            if (!chunk(buffer.data(), got)) return;
        }
        if (in.bad()) throw BridgeError::cannotOpen(m_path, cause::kUnreadable);
    }

    void scanLayout() {
        LayoutHandler handler(m_layout);
        XmlStreamParser parser(handler);
        handler.attach(parser);
        std::string head;
        try {
            streamContent([&](const char* data, size_t size) {
                if (head.size() < 64) head.append(data, std::min<size_t>(size, 64 - head.size()));
                parser.feed(data, size);
                return !parser.stopped();
            });
            if (!parser.stopped()) parser.feed(nullptr, 0, true);
        } catch (const BridgeError&) {
            throw;
        } catch (const std::runtime_error&) {
            // A package part that is not XML at all is what an encrypted package holds.
            if (m_zip && !handler.sawRoot() && !head.empty() && !looksLikeXml(head)) {
                throw BridgeError::cannotOpen(m_path, cause::kEncrypted);
            }
            // Damage inside a sheet: the sheets found so far stay readable, and reading the last
            // of them meets the damage again and reports it.
            if (m_layout.sheets.empty()) throw BridgeError::cannotOpen(m_path, cause::kDamaged);
        }
        if (!m_layout.sawSpreadsheet) throw BridgeError::cannotOpen(m_path, cause::kDamaged);
    }

    static bool looksLikeXml(std::string_view head) {
        if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
        const size_t first = head.find_first_not_of(" \t\r\n");
        return first != std::string_view::npos && head[first] == '<';
    }

    std::filesystem::path m_path;
    std::unique_ptr<ZipArchive> m_zip;
    ContentLayout m_layout;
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
