// A compact store of result rows for the exports (the text file, the clipboard, the results
// workbook); the window's list model keeps its own rows. For each row the item text (a space,
// then the phrase), the word count and frequency texts, and whether the user ticked it. The texts
// of all rows share one buffer, so a list of a million rows costs about seventeen bytes a row
// beside the texts themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "counting/result_row.h"
#include "results_table.h"

namespace kestrium::results {

class ResultsList : public ResultsTable {
public:
    std::size_t rowCount() const override { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }

    // Appends a row, not ticked unless asked. The item text is taken as given (callers pass the
    // leading space); the sub-item texts may be at most 65535 bytes (std::length_error otherwise).
    void append(std::string_view text, std::string_view words, std::string_view frequency,
                bool ticked = false);
    // Appends a counted row: its itemText(), its word count and its frequency as decimal texts.
    void append(const ResultRow& row, bool ticked = false);
    void reserve(std::size_t rows, std::size_t textBytes = 0);

    // Rows are numbered from 0 in display order. Views stay valid until the list is changed.
    std::string_view text(std::size_t row) const;
    // Sub-item 1 is the word count, 2 the frequency.
    std::string_view subItem(std::size_t row, int n) const;
    // Column 0 is the text, column k the sub-item k.
    std::string_view cell(std::size_t row, int column) const override;

    bool isTicked(std::size_t row) const override { return m_ticked.at(row) != 0; }
    void setTicked(std::size_t row, bool ticked) { m_ticked.at(row) = ticked ? 1 : 0; }
    std::size_t tickedCount() const;

    // Removes one row; later rows move up by one.
    void removeRow(std::size_t row);
    void clear();

private:
    struct Row {
        std::uint64_t offset;  // of the item text in m_pool; the sub-items follow it
        std::uint32_t textLength;
        std::uint16_t wordsLength;
        std::uint16_t frequencyLength;
    };
    static std::size_t bytesOf(const Row& row) {
        return std::size_t{row.textLength} + row.wordsLength + row.frequencyLength;
    }
    void compactIfWasteful();

    std::string m_pool;
    std::vector<Row> m_rows;
    std::vector<std::uint8_t> m_ticked;
    std::size_t m_unusedBytes = 0;  // texts of removed rows still in m_pool
};

}  // namespace kestrium::results
