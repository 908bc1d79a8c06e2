// The sheet the spreadsheet export writes: row 0 the column captions; list row r on sheet row
// r + 1 (so an unticked row leaves its sheet row empty rather than closing the gap); for a ticked
// row the item text as the list holds it, and the word count and frequency with every "=" removed,
// as numbers (a spreadsheet sorting them as text would put "10" before "2").
#pragma once

#include <string>

#include "results_workbook.h"
#include "results_table.h"

namespace kestrium::results {

class SpreadsheetTable : public results::SheetSource {
public:
    // Reads `list` as it is while the table is used; the list must outlive it.
    explicit SpreadsheetTable(const ResultsTable& list) : m_list(list) {}

    std::size_t rowCount() const override { return m_list.rowCount() + 1; }
    int columnCount() const override { return m_list.columnCount(); }
    std::string_view cell(std::size_t row, int column) const override;
    results::CellKind cellKind(std::size_t row, int column) const override {
        return row > 0 && column > 0 ? results::CellKind::Number : results::CellKind::Text;
    }

private:
    const ResultsTable& m_list;
    mutable std::string m_scratch;  // a number cell with its "=" removed
};

}  // namespace kestrium::results
