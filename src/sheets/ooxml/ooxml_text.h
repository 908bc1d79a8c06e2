// Helpers shared by the XML spreadsheet readers (OOXML and Excel 2003 XML): cell text clean-up,
// ISO dates (the OpenDocument reader's too), and the assembly of one row's cells into a
// TAB-joined line handed to a sheet sink.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The most text a row holds, and so a cell: a cell is read whole up to it, as a text file's field
// is, and one past it fails its sheet, naming the cell, instead of being counted cut short. It is
// far past what a spreadsheet application puts in a cell; it only keeps a damaged or crafted file
// from growing one row without end.
inline constexpr size_t kMaxRowText = size_t{64} << 20;

// A cell's name: "C7" for column 3, row 7 (both from 1).
inline std::string cellName(uint64_t column, uint64_t row) {
    std::string letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    return letters + std::to_string(row);
}

// A cell or row past kMaxRowText. what() is the whole of the cause as the sheet's error gives it.
struct TextTooLong : std::length_error {
    using std::length_error::length_error;
    static TextTooLong cell(uint64_t column, uint64_t row) {
        return TextTooLong("cell " + cellName(column, row) + " is too long to be read safely");
    }
    static TextTooLong row(uint64_t row) {
        return TextTooLong("row " + std::to_string(row) + " is too long to be read safely");
    }
};

// Hands a sheet's rows to a sink: the sheet is begun (beginSheet) before its first row, or at its
// end when it has none; cells are added to the current row in column order; a finished row with
// any text is delivered with its own number. Empty rows and trailing empty cells give nothing.
// The calls into the sink run inside the XML parser's callbacks, where an exception must not
// unwind: one the sink throws is kept (sinkError()) and ends the read, to be rethrown by the
// reader once the parser has returned.
class RowBuilder {
public:
    explicit RowBuilder(SheetSink& sink) : m_sink(sink) {
        m_line.reserve(4096);
        m_cells.reserve(64);
    }

    // A new sheet, begun lazily so that what the file declares before its rows reaches the sink.
    void startSheet(const std::string& name, int index) {
        m_name = &name;
        m_index = index;
        m_declared = 0;
        m_begun = false;
        m_line.clear();
        m_cells.clear();
    }
    void declareRows(uint64_t rows) { m_declared = rows; }

    // Begins the sheet if it has not been; false when the read is to stop.
    bool begin() {
        if (!m_begun && !m_stopped) {
            m_begun = true;
            call([&] { return m_sink.beginSheet(*m_name, m_index, m_declared); });
        }
        return !m_stopped;
    }

    // Tells the sink the sheet cannot be read on (beginning it first); false when the read is to
    // stop.
    bool fail(const ReadError& error) {
        if (!begin()) return false;
        call([&] {
            m_sink.sheetFailed(error);
            return true;
        });
        return !m_stopped;
    }

    bool stopped() const { return m_stopped; }
    const std::exception_ptr& sinkError() const { return m_sinkError; }

    // `row` counts from 0.
    void startRow(int row) {
        m_row = row;
        m_line.clear();
        m_cells.clear();
        m_cols = 0;
    }

    // Cells that come out of order (or twice) are dropped: the first one stands. `number` is
    // what the cell stores, for a cell that holds a number (its text may show it rounded); a
    // number whose text shows nothing is dropped with it, as nothing of it is seen.
    void addCell(int col, std::string_view text, const double* number = nullptr) {
        if (text.empty() || col < m_cols) return;
        m_line.append(static_cast<size_t>(m_cols == 0 ? col : col - m_cols + 1), '\t');
        CellSpan& cell = m_cells.emplace_back();
        cell.column = static_cast<uint32_t>(col + 1);
        cell.offset = static_cast<uint32_t>(m_line.size());
        cell.length = static_cast<uint32_t>(text.size());
        if (number) {
            cell.hasNumber = true;
            cell.number = *number;
        }
        m_line += text;
        m_cols = col + 1;
        if (m_line.size() > kMaxRowText) throw TextTooLong::row(static_cast<uint64_t>(m_row) + 1);
    }

    // Delivers the row; false when the read is to stop.
    bool endRow() {
        if (m_cols == 0) return !m_stopped;
        if (!begin()) return false;
        Row row;
        row.number = static_cast<uint64_t>(m_row) + 1;
        row.text = m_line;
        row.cells = m_cells.data();
        row.cellCount = m_cells.size();
        call([&] { return m_sink.row(row); });
        m_line.clear();
        m_cells.clear();
        m_cols = 0;
        return !m_stopped;
    }

private:
    template <typename F>
    void call(F&& f) {
        try {
            if (!f()) m_stopped = true;
        } catch (...) {
            m_sinkError = std::current_exception();
            m_stopped = true;
        }
    }

    SheetSink& m_sink;
    const std::string* m_name = nullptr;
    int m_index = 0;
    uint64_t m_declared = 0;
    bool m_begun = false;
    bool m_stopped = false;
    std::exception_ptr m_sinkError;
    std::string m_line;
    std::vector<CellSpan> m_cells;
    int m_row = 0;
    int m_cols = 0;  // cells in the line so far, counting empty ones before the last
};

}  // namespace kestrium::sheets
