// Helpers shared by the XML spreadsheet readers (OOXML and Excel 2003 XML): cell text clean-up,
// ISO dates, and the assembly of one row's cells into a TAB-joined line with the empty lines of
// missing rows before it.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "counting/unicode_text.h"
#include "sheets/workbook.h"

namespace kestrium::sheets {

// Appends `raw` to `out`, decoding _xHHHH_ escapes when `escapes` is set (OOXML strings), and
// turning CR LF, LF, CR and TAB into one space each, so a row stays one line of TAB-joined cells.
void appendCellText(std::string& out, std::string_view raw, bool escapes);

// Appends the UTF-8 form of code point `cp` (the replacement character for invalid ones).
using kestrium::appendUtf8;

// An ISO 8601 date, date-time or time ("2024-01-15T18:00:00.000") as a serial day number;
// false when unreadable. `hasDate`/`hasTime` tell which parts were present.
bool isoDateToSerial(std::string_view s, bool date1904, double& serial, bool& hasDate,
                     bool& hasTime);

// A spreadsheet's bounds: a row or column past them means a damaged file.
inline constexpr int kMaxSheetRows = 1048576;
inline constexpr int kMaxSheetColumns = 16384;

// Builds the lines of one sheet: cells are added to the current row in column order; a finished
// row with any text is delivered after one empty line per missing row before it. Empty rows and
// trailing empty cells give nothing.
class RowBuilder {
public:
    explicit RowBuilder(const LineSink& sink) : m_sink(sink) { m_line.reserve(4096); }

    void startRow(int row) {
        m_row = row;
        m_line.clear();
        m_cols = 0;
    }

    // Cells that come out of order (or twice) are dropped: the first one stands.
    void addCell(int col, std::string_view text) {
        if (text.empty() || col < m_cols) return;
        m_line.append(static_cast<size_t>(m_cols == 0 ? col : col - m_cols + 1), '\t');
        m_line += text;
        m_cols = col + 1;
        if (m_line.size() > kMaxLine)
            throw std::length_error("a row is too long to be read safely");
    }

    // Delivers the row; false when the sink asked to stop.
    bool endRow() {
        if (m_cols == 0) return true;
        for (int r = m_lastEmitted + 1; r < m_row; ++r) {
            if (!m_sink(std::string_view())) return false;
        }
        m_lastEmitted = std::max(m_lastEmitted + 1, m_row);
        const bool more = m_sink(m_line);
        m_line.clear();
        m_cols = 0;
        return more;
    }

private:
    static constexpr size_t kMaxLine = size_t{64} << 20;
    const LineSink& m_sink;
    std::string m_line;
    int m_row = 0;
    int m_cols = 0;  // cells in the line so far, counting empty ones before the last
    int m_lastEmitted = -1;
};

}  // namespace kestrium::sheets
