/*
 * Splits csv or TAB-separated text into rows and hands each one to a sink as one TAB-joined line.
 * TextRowSplitter is a byte-by-byte state machine whose quote and line-end state carries across
 * pieces of any size, and finish() flushes an unterminated last row. TextWorkbook wraps it as a
 * one-sheet workbook read in 1 MiB blocks, turning an over-long row into a read error.
 */
#include "text_reader.h"

#include <fstream>
#include <stdexcept>

#include "counting/unicode_text.h"
#include "readers.h"

namespace kestrium::bridge {

TextRowSplitter::TextRowSplitter(Dialect dialect, RowSink sink)
    : m_dialect(dialect), m_sink(std::move(sink)) {}

void TextRowSplitter::endCell() {
    // A TAB goes only between cells, so "a,b,c" gives "a\tb\tc".
    if (m_cellsInRow > 0) m_row.push_back('\t');
    m_row += m_cell;
    m_cell.clear();
    ++m_cellsInRow;
}

bool TextRowSplitter::emitRow() {
    std::string line = std::move(m_row);
    m_row.clear();
    m_cellsInRow = 0;
    m_cellStarted = false;
    // After the sink returns false, every later feed() and finish() returns false at once.
    if (!m_sink(kestrium::sanitizeUtf8(line))) m_stopped = true;
    return !m_stopped;
}

bool TextRowSplitter::feed(std::string_view piece) {
    if (m_stopped) return false;
    if (!m_bomChecked) {
        m_head.append(piece);
        // Pieces shorter than a byte order mark are held until three bytes have come or finish()
        // runs.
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
            if (c == '\r' || c == '\n') {
                // A lone CR ends a row too; m_pendingCr swallows only an LF right after it, even
                // one that arrives in the next piece.
                m_pendingCr = c == '\r';
                // The whole line is one cell here: TABs in the file stay as the separators, and an
                // empty line gives an empty row.
                m_row += m_cell;
                m_cell.clear();
                if (!emitRow()) return false;
            } else {
                m_cell.push_back(c);
            }
        } else if (m_inQuotes) {
            // Trace "a""b",c: the doubled quote adds one quote, and the comma after the closing
            // quote falls through below and ends the cell a"b.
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
            // A quote opens a quoted cell only at a cell's start; in ab"c it stays text.
            if (c == '"' && m_cell.empty()) {
                m_inQuotes = true;
                m_cellStarted = true;
            } else if (c == ',') {
                endCell();
            } else if (c == '\r' || c == '\n') {
                m_pendingCr = c == '\r';
                endCell();
                if (!emitRow()) return false;
            } else {
                m_cell.push_back(c);
            }
        }
        // This is checked after each byte, so a row left open by an unclosed quote stops at 256
        // MiB.
        if (m_row.size() + m_cell.size() > kMaxRowBytes) throw std::length_error("a row is too long");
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
        // A last row without a line break still counts, even one that is only a trailing comma or
        // an empty quoted cell; input that ends in a line break adds nothing.
        if (m_inQuotes || !m_cell.empty() || m_cellStarted || m_cellsInRow > 0) {
            endCell();
            return emitRow();
        }
        return true;
    }
    if (!m_cell.empty()) {
        m_row += m_cell;
        m_cell.clear();
        return emitRow();
    }
    return true;
}

namespace {

class TextWorkbook : public Workbook {
public:
    explicit TextWorkbook(std::filesystem::path path) : m_path(std::move(path)) {
        std::string ext = m_path.extension().string();
        // The cast keeps tolower defined for bytes above 127; ".CSV" reads as csv, and every other
        // extension as TAB-separated.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m_dialect = ext == ".csv" ? TextRowSplitter::Dialect::Csv : TextRowSplitter::Dialect::Tabbed;
    }

    int sheetCount() const override { return 1; }
    std::string sheetName(int) const override { return m_path.stem().string(); }

    void readSheet(int, const LineSink& sink) override {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) throw BridgeError::cannotOpen(m_path, cause::kUnreadable);
        TextRowSplitter splitter(m_dialect, [&](std::string_view row) { return sink(row); });
        std::string buffer(1 << 20, '\0');
        try {
            while (in) {
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                const auto got = static_cast<size_t>(in.gcount());
                if (got == 0) break;
                // A sink that asked to stop ends the read without finish(), so no partial last row
                // follows.
                if (!splitter.feed(std::string_view(buffer.data(), got))) return;
            }
            if (in.bad()) throw BridgeError::cannotRead(m_path, sheetName(0), "reading the file failed");
            splitter.finish();
        } catch (const std::length_error&) {
            throw BridgeError::cannotRead(m_path, sheetName(0),
                                          "a row is longer than 256 MiB (an unclosed quote?)");
        }
    }

private:
    std::filesystem::path m_path;
    TextRowSplitter::Dialect m_dialect;
};

}  // namespace

std::unique_ptr<Workbook> openTextWorkbook(const std::filesystem::path& path) {
    return std::make_unique<TextWorkbook>(path);
}

}  // namespace kestrium::bridge
