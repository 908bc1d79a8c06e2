// The cells of the spreadsheet export.
#include "spreadsheet_table.h"

#include <algorithm>

namespace kestrium::results {

std::string_view SpreadsheetTable::cell(std::size_t row, int column) const {
    if (row == 0) return m_list.caption(column);
    const std::size_t listRow = row - 1;
    if (!m_list.isTicked(listRow)) return {};
    const std::string_view text = m_list.cell(listRow, column);
    if (column == 0 || text.find('=') == std::string_view::npos) return text;
    // Column 0 and any number cell without "=" are returned as the list holds them. Otherwise the
    // cleaned copy lives in m_scratch, so the view is valid only until the next cell() call.
    m_scratch.assign(text);
    m_scratch.erase(std::remove(m_scratch.begin(), m_scratch.end(), '='), m_scratch.end());
    return m_scratch;
}

}  // namespace kestrium::results
