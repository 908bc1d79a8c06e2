// Rows of plain text files: csv (RFC 4180) and TAB-separated text (tsv, txt).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrium::bridge {

// Splits a text stream into rows, fed in pieces of any size. Each finished row is handed on as
// one line: cells joined by TAB, a line break inside a cell read as one space, a UTF-8 byte order
// mark skipped and bytes that are not UTF-8 replaced, so every row is valid UTF-8.
class TextRowSplitter {
public:
    enum class Dialect { Csv, Tabbed };
    using RowSink = std::function<bool(std::string_view row)>;

    static constexpr size_t kMaxRowBytes = size_t{256} << 20;

    TextRowSplitter(Dialect dialect, RowSink sink);
    // Returns false once the sink asked to stop. Throws std::length_error on a row over the limit.
    bool feed(std::string_view piece);
    bool finish();

private:
    bool emitRow();
    void endCell();

    Dialect m_dialect;
    RowSink m_sink;
    std::string m_row;   // finished cells of the row, joined by TAB
    std::string m_cell;  // the cell being read
    bool m_inQuotes = false;
    bool m_quoteSeen = false;   // a quote just closed (or doubled) inside a quoted cell
    bool m_pendingCr = false;   // a CR was read; an LF right after it belongs to it
    bool m_cellStarted = false; // a quoted cell was opened in the current row
    size_t m_cellsInRow = 0;
    bool m_bomChecked = false;
    bool m_stopped = false;
    std::string m_head;         // first bytes until the BOM check can be made
};

}  // namespace kestrium::bridge
