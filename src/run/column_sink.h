// Rows read as records: of each row only the chosen columns' cells go on as its text, and the
// summed columns' numbers beside it. It stands between a reader and the sink that counts, searches
// or prints, so that every use of a sheet reads columns one way.
//
// Each sheet finds its own header row: the first of its first rows that holds a cell named by
// every item that is a name; when every item is a column letter, its first row. The header row
// and the rows above it (report titles, date ranges) are not handed on, nor summary rows whose
// first cell starts with "Total:". A sheet without a named column is left out whole and told.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "column_choice.h"
#include "count_files.h"
#include "counting/decimal.h"
#include "sheets/workbook.h"

namespace kestrium::run {

// A column letter or range ("C", "AA", "C:E", without regard to case) as its first and last
// column, from 1; nothing when the text is no such thing or lies past the last column (XFD).
std::optional<std::pair<uint32_t, uint32_t>> columnLetters(std::string_view text);
// The letters of column `column` (1: "A").
std::string columnName(uint32_t column);

// Why a column choice cannot be used, before anything is read; empty when it can. Items must
// not be empty, and without a header row every item must be a letter or a range.
std::string checkColumnChoice(const ColumnChoice& choice);

// The choice with every range among the summed items written out letter by letter (summing
// "C:E" sums C, D and E), so that each summed item is one column.
ColumnChoice expandSummedRanges(ColumnChoice choice);

class ColumnSink final : public sheets::SheetSink {
public:
    // `skipped` hears of each sheet left out for want of a column (cause MissingColumn).
    ColumnSink(const ColumnChoice& choice, const std::filesystem::path& path,
               sheets::SheetSink& inner,
               std::function<void(const sheets::ReadError&)> skipped = {});

    bool beginSheet(const std::string& name, int index, uint64_t declaredRows) override;
    bool row(const sheets::Row& row) override;
    void sheetFailed(const sheets::ReadError& error) override { m_inner.sheetFailed(error); }
    void warning(const sheets::ReadError& warning) override { m_inner.warning(warning); }
    void progress(uint64_t done, uint64_t total) override { m_inner.progress(done, total); }
    // After the read: the last sheet is done.
    void finish();

    // While the inner sink takes a row: its numbers, one per summed column (zero where the cell
    // holds none); nullptr without summed columns.
    const Decimal* values() const { return m_choice.sum.empty() ? nullptr : m_values.data(); }
    // While the inner sink takes a row: its group, the text of its cell in the group column as
    // shown, spaces at both ends trimmed (empty for an empty cell, and without a group column).
    const std::string& group() const { return m_group; }

    // The summed columns' names as the first header that held them writes them (the item as
    // typed where no sheet had it).
    std::vector<std::string> sumNames() const;
    // The same, nothing where no sheet yet had the column.
    const std::vector<std::optional<std::string>>& sumNamesFound() const { return m_sumNames; }
    const std::vector<UnreadNumbers>& unreadNumbers() const { return m_unread; }
    const std::vector<UnreadNumbers>& oversizedNumbers() const { return m_oversized; }
    uint64_t sheetsCounted() const { return m_sheetsCounted; }
    uint64_t sheetsSkipped() const { return m_sheetsSkipped; }

private:
    enum class State { Seeking, Reading, Skipped };

    bool lookForHeader(const sheets::Row& row);
    void resolve(const sheets::Row* header);
    void skipSheet(const std::string& column);
    void endSheet();
    void readValues(const sheets::Row& row);
    bool counted(uint32_t column) const;

    ColumnChoice m_choice;
    std::filesystem::path m_path;
    sheets::SheetSink& m_inner;
    std::function<void(const sheets::ReadError&)> m_skipped;
    // The items that are names, lower-cased and trimmed, for finding the header row.
    std::vector<std::string> m_names;
    std::vector<std::string> m_countKeys, m_sumKeys;  // every item so, in order

    std::string m_sheet;
    State m_state = State::Seeking;
    uint64_t m_rowsSeen = 0;
    std::vector<bool> m_nameSeen;  // per name item: met in a row while seeking
    bool m_countAll = false;       // no --columns: every column but the summed ones
    std::vector<char> m_countFlags;  // by column: counted (or, with m_countAll, excluded)
    std::vector<uint32_t> m_sumColumns;  // per summed item: its column in this sheet
    uint32_t m_groupColumn = 0;          // 0: none
    std::string m_group;
    std::vector<std::optional<std::string>> m_sumNames;  // as first found
    std::vector<Decimal> m_values;
    std::vector<UnreadNumbers> m_unread, m_oversized;
    uint64_t m_sheetsCounted = 0;
    uint64_t m_sheetsSkipped = 0;

    std::string m_text;
    std::vector<sheets::CellSpan> m_cells;
    std::string m_lowered;
};

}  // namespace kestrium::run
