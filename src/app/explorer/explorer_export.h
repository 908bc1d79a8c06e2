// The explorer's exports: the phrases it shows (its filter applied, in its order) as a CSV file
// or a workbook, and the selected rows as tab-separated text for the clipboard. Files are written
// whole or not at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "app/explorer/explorer_columns.h"
#include "counting/result_row.h"

namespace kestrium::app {

// The rows the explorer shows, in its order: row(i) for i below count. The window hands its
// model's rows on without copying them (a view may hold a million phrases).
struct RowsView {
    std::size_t count = 0;
    std::function<const ResultRow&(std::size_t)> row;
    // The summed columns and ratios the table shows after the counts; the exports carry them
    // too, after Files (a ratio over a zero divisor as an empty field).
    std::shared_ptr<const ValueColumns> values = {};
};

// Writes `view` as CSV: the header "Phrase,Words,Frequency,Rows,Files" and the value columns'
// captions, then a line a row, each ended by CR LF, a phrase quoted where it holds a comma, a
// quote or a line break. Throws results::ExportError naming `file` and the cause; no partial
// file is left then.
void writeViewCsv(const RowsView& view, const std::filesystem::path& file);

// Writes `view` as the only sheet of a new .xlsx workbook: the same header and columns, the
// phrases as text cells, the four counts and the values as number cells. Throws
// results::ExportError naming `file` and the cause (a view longer than a sheet is one); no
// partial file is left then.
void writeViewWorkbook(const RowsView& view, const std::filesystem::path& file);

// The rows of `view` at the positions `rows` (in that order) as the clipboard takes them: the
// five columns and the values separated by TAB, a line each, no header, numbers without
// separators. A TAB or a line break inside a phrase becomes a space, so that every row stays one
// line. Positions past the view are left out.
QString selectedRowsTsv(const RowsView& view, const std::vector<std::size_t>& rows);

}  // namespace kestrium::app
