// What the exports read of the results list: its rows in display order, the texts of their cells
// and whether each is ticked. The results list of this library provides it, and so does a thin
// view over counted rows, so a window that keeps its rows its own way can export them as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "counting/result_row.h"

namespace kestrium::results {

// The results list's columns: the item text, the word count and the frequency.
inline constexpr int kResultsColumnCount = 3;
// The column captions, with the leading space of " Word Count".
std::string_view resultsCaption(int column);

class ResultsTable {
public:
    virtual ~ResultsTable() = default;
    // Rows are numbered from 0 in display order.
    virtual std::size_t rowCount() const = 0;
    virtual int columnCount() const { return kResultsColumnCount; }
    virtual std::string_view caption(int column) const { return resultsCaption(column); }
    // Column 0 is the item text (a space, then the phrase), column k the sub-item k (1 the word
    // count, 2 the frequency). The view may be invalidated by the next call.
    virtual std::string_view cell(std::size_t row, int column) const = 0;
    virtual bool isTicked(std::size_t row) const = 0;
};

// A view of counted rows and their ticks (one per row, non-zero when ticked) as the list shows
// them. Both vectors must outlive the view and stay the same length.
class CountedRowsTable : public ResultsTable {
public:
    CountedRowsTable(const std::vector<ResultRow>& rows, const std::vector<char>& ticked)
        : m_rows(rows), m_ticked(ticked) {}

    std::size_t rowCount() const override { return m_rows.size(); }
    std::string_view cell(std::size_t row, int column) const override;
    bool isTicked(std::size_t row) const override { return m_ticked.at(row) != 0; }

private:
    const std::vector<ResultRow>& m_rows;
    const std::vector<char>& m_ticked;
    mutable std::string m_scratch;
};

}  // namespace kestrium::results
