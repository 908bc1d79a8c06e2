/*
 * Wraps an inner sheet sink so that each sheet's rows are read as records of chosen columns. For
 * each sheet, beginSheet resets the search and lookForHeader scans rows for one holding every name
 * item. Once that row is found, resolve turns the items into column numbers and count flags; rows
 * before that point are swallowed. Each later row is cut down to its counted cells, joined by
 * tabs, and its summed numbers and group cell are stored in members the inner sink may query
 * during its row call. A sheet whose header never shows is skipped and reported through the
 * callback, either once kHeaderSearchRows rows pass or when endSheet runs; finish must be called
 * after the last sheet so that sheet is judged too.
 */
#include "column_sink.h"

#include <algorithm>

#include "counting/unicode_text.h"
#include "occurrence_finder.h"

namespace kestrium::run {
namespace {

// The rows of a sheet in which its header is looked for: report exports put a title, a date
// range and a blank line or two above it, never pages of them.
constexpr uint64_t kHeaderSearchRows = 20;
constexpr uint32_t kLastColumn = 16384;  // XFD

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// An item or a header cell as the two are compared: trimmed, lower-cased.
std::string key(std::string_view text) { return toLowerCase(trimmed(text)); }

// Letters are read as bijective base 26 without regard to case: "AA" is 1*26+1 = 27, and "XFD" is
// 24*676+6*26+4 = 16384. More than three characters, any non-letter, or a value past kLastColumn
// gives nothing.
std::optional<uint32_t> letterColumn(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    uint32_t column = 0;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
        } else if (c >= 'a' && c <= 'z') {
            column = column * 26 + static_cast<uint32_t>(c - 'a' + 1);
        } else {
            return std::nullopt;
        }
    }
    if (column > kLastColumn) return std::nullopt;
    return column;
}

// Only the first non-blank cell decides: its trimmed text must begin with "total:" in any case. A
// row whose cells are all blank is not a summary.
bool isSummaryRow(const sheets::Row& row) {
    for (size_t i = 0; i < row.cellCount; ++i) {
        const std::string_view text = trimmed(row.cellText(row.cells[i]));
        if (text.empty()) continue;
        if (text.size() < 6) return false;
        return key(text.substr(0, 6)) == "total:";
    }
    return false;
}

}  // namespace

// The two sides of a range are trimmed on their own and put in order, so "E:C" and "c : e" both
// give (3, 5). A second colon leaves a non-letter in the last part, which fails.
std::optional<std::pair<uint32_t, uint32_t>> columnLetters(std::string_view text) {
    text = trimmed(text);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        const auto column = letterColumn(text);
        if (!column) return std::nullopt;
        return std::pair{*column, *column};
    }
    const auto first = letterColumn(trimmed(text.substr(0, colon)));
    const auto last = letterColumn(trimmed(text.substr(colon + 1)));
    if (!first || !last) return std::nullopt;
    return std::pair{std::min(*first, *last), std::max(*first, *last)};
}

// Inverts letterColumn. For 28, (28-1)%26 = 1 gives "B", then (28-1)/26 = 1 puts "A" in front,
// giving "AB". Zero gives an empty name.
std::string columnName(uint32_t column) {
    std::string name;
    for (; column > 0; column = (column - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
    }
    return name;
}

// The group item is wrapped in a vector so all three options share one loop. The first problem is
// returned, checking --columns, then --sum, then --group-by, each in typed order.
std::string checkColumnChoice(const ColumnChoice& choice) {
    std::vector<std::string> groupItems;
    if (!choice.groupBy.empty()) groupItems.push_back(choice.groupBy);
    const std::vector<std::string>& group = groupItems;
    for (const auto* items : {&choice.count, &choice.sum, &group}) {
        const char* option = items == &choice.count ? "--columns" : items == &choice.sum ? "--sum" : "--group-by";
        for (const std::string& item : *items) {
            if (trimmed(item).empty()) return std::string(option) + " has an empty item";
            if (choice.noHeader && !columnLetters(item)) {
                return std::string(option) + " names '" + item +
                       "', which is no column letter: without a header row (--no-header) columns "
                       "are named by their letters (C, or C:E)";
            }
        }
    }
    return {};
}

// Only true ranges are split: a single letter, "C:C" and a name stay as typed. A split range comes
// back upper-case, so "c:e" becomes "C", "D", "E".
ColumnChoice expandSummedRanges(ColumnChoice choice) {
    std::vector<std::string> sums;
    for (const std::string& item : choice.sum) {
        const auto letters = columnLetters(item);
        if (letters && letters->first != letters->second) {
            for (uint32_t c = letters->first; c <= letters->second; ++c) sums.push_back(columnName(c));
        } else {
            sums.push_back(item);
        }
    }
    choice.sum = std::move(sums);
    return choice;
}

// Summed ranges are expanded first so that m_sumKeys, m_sumNames, m_values and both unread lists
// index the same items. m_names holds each distinct non-letter key once, because one header cell
// may serve items of several options. An item that reads as letters, such as "ID" (column 238), is
// never required in the header row, though resolve still prefers a header cell of its name.
ColumnSink::ColumnSink(const ColumnChoice& choice, const std::filesystem::path& path,
                       sheets::SheetSink& inner,
                       std::function<void(const sheets::ReadError&)> skipped)
    : m_choice(expandSummedRanges(choice)),
      m_path(path),
      m_inner(inner),
      m_skipped(std::move(skipped)) {
    for (const std::string& item : m_choice.count) m_countKeys.push_back(key(item));
    for (const std::string& item : m_choice.sum) m_sumKeys.push_back(key(item));
    std::vector<std::string> group;
    if (!m_choice.groupBy.empty()) group.push_back(m_choice.groupBy);
    for (const std::vector<std::string>* items : {&m_choice.count, &m_choice.sum, &group}) {
        for (const std::string& item : *items) {
            if (columnLetters(item)) continue;
            const std::string k = key(item);
            if (std::find(m_names.begin(), m_names.end(), k) == m_names.end()) m_names.push_back(k);
        }
    }
    m_countAll = m_choice.count.empty();
    m_sumNames.resize(m_choice.sum.size());
    m_values.resize(m_choice.sum.size());
    m_unread.resize(m_choice.sum.size());
    m_oversized.resize(m_choice.sum.size());
}

// The previous sheet is ended first, so a sheet still seeking is reported before the next begins.
// With noHeader, columns resolve from letters at once and the first row is data.
bool ColumnSink::beginSheet(const std::string& name, int index, uint64_t declaredRows) {
    endSheet();
    m_sheet = name;
    m_state = State::Seeking;
    m_rowsSeen = 0;
    m_nameSeen.assign(m_names.size(), false);
    if (m_choice.noHeader) resolve(nullptr);
    return m_inner.beginSheet(name, index, declaredRows);
}

// endSheet finds Seeking with rows only when fewer than kHeaderSearchRows rows came without a full
// header; m_names is then non-empty, since an all-letter choice resolves on the first row.
// Resetting afterwards keeps a later call from reporting the sheet twice.
void ColumnSink::endSheet() {
    // A sheet with rows in which no header showed lacks a column; an empty one lacks nothing.
    if (m_state == State::Seeking && m_rowsSeen > 0) {
        std::string missing;
        for (size_t i = 0; i < m_names.size() && missing.empty(); ++i) {
            if (!m_nameSeen[i]) missing = m_names[i];
        }
        skipSheet(missing.empty() ? m_names.front() : missing);
    }
    m_rowsSeen = 0;
    m_state = State::Seeking;
}

void ColumnSink::finish() {
    endSheet();
    m_sheet.clear();
}

// `column` is a key, lower-cased and trimmed. The typed spelling comes from the last item whose
// key matches, with --group-by checked last, and falls back to the key itself.
void ColumnSink::skipSheet(const std::string& column) {
    m_state = State::Skipped;
    ++m_sheetsSkipped;
    // The column as the user typed it.
    std::string typed = column;
    for (const auto* items : {&m_choice.count, &m_choice.sum}) {
        for (const std::string& item : *items) {
            if (key(item) == column) typed = std::string(trimmed(item));
        }
    }
    if (key(m_choice.groupBy) == column) typed = std::string(trimmed(m_choice.groupBy));
    if (m_skipped) {
        m_skipped(sheets::ReadError::cannotRead(
            m_path, m_sheet, sheets::Cause::MissingColumn,
            "has no column '" + typed + "' in its first " + std::to_string(kHeaderSearchRows) +
                " rows: it is left out"));
    }
}

// inRow counts each name at most once per row, whereas m_nameSeen keeps names met in any row.
// Suppose "answer" appears alone in row 3 and "clicks" alone in row 5: no row is the header, both
// names count as seen, and after row kHeaderSearchRows the first name, "answer", is reported.
bool ColumnSink::lookForHeader(const sheets::Row& row) {
    ++m_rowsSeen;
    if (m_names.empty()) {
        // Every item is a letter: the first row is the header.
        resolve(&row);
        return true;
    }
    size_t found = 0;
    std::vector<bool> inRow(m_names.size(), false);
    for (size_t i = 0; i < row.cellCount; ++i) {
        const std::string k = key(row.cellText(row.cells[i]));
        for (size_t n = 0; n < m_names.size(); ++n) {
            if (!inRow[n] && m_names[n] == k) {
                inRow[n] = true;
                m_nameSeen[n] = true;
                ++found;
            }
        }
    }
    if (found == m_names.size()) {
        resolve(&row);
        return true;
    }
    if (m_rowsSeen >= kHeaderSearchRows) {
        std::string missing;
        for (size_t n = 0; n < m_names.size() && missing.empty(); ++n) {
            if (!m_nameSeen[n]) missing = m_names[n];
        }
        // Every name met, but never all in one row: the first one the fullest row lacked.
        if (missing.empty()) missing = m_names.front();
        skipSheet(missing);
    }
    return false;
}

// m_countFlags is rebuilt for every sheet. When counting all columns, the flags mark excluded
// columns (summed and group). Otherwise they mark counted columns, and the group column is
// unflagged even if --columns chose it. A summed column's name is fixed by the first sheet that
// resolves it: its header text, or its letters where there is no header or the cell is blank. For
// example, with no --columns and --sum Clicks heading column B, the flags become {0,0,1}.
void ColumnSink::resolve(const sheets::Row* header) {
    // An item names the leftmost header cell of its name; else its letters; a name that no cell
    // holds cannot be (the header row holds them all).
    auto columnsOf = [&](const std::string& item, const std::string& k) {
        std::vector<uint32_t> columns;
        if (header) {
            for (size_t i = 0; i < header->cellCount; ++i) {
                if (key(header->cellText(header->cells[i])) == k) {
                    columns.push_back(header->cells[i].column);
                    return columns;
                }
            }
        }
        if (const auto letters = columnLetters(item)) {
            for (uint32_t c = letters->first; c <= letters->second; ++c) columns.push_back(c);
        }
        return columns;
    };
    m_countFlags.assign(1, 0);
    auto flag = [&](uint32_t column) {
        if (m_countFlags.size() <= column) m_countFlags.resize(column + 1, 0);
        m_countFlags[column] = 1;
    };
    m_sumColumns.assign(m_choice.sum.size(), 0);
    for (size_t s = 0; s < m_choice.sum.size(); ++s) {
        const auto columns = columnsOf(m_choice.sum[s], m_sumKeys[s]);
        if (columns.empty()) continue;
        m_sumColumns[s] = columns.front();
        if (m_countAll) flag(columns.front());  // left out of the text
        if (!m_sumNames[s]) {
            std::string name;
            if (header) {
                for (size_t i = 0; i < header->cellCount; ++i) {
                    if (header->cells[i].column == columns.front()) {
                        name = std::string(trimmed(header->cellText(header->cells[i])));
                    }
                }
            }
            m_sumNames[s] = name.empty() ? columnName(columns.front()) : name;
        }
    }
    if (!m_countAll) {
        for (size_t c = 0; c < m_choice.count.size(); ++c) {
            for (const uint32_t column : columnsOf(m_choice.count[c], m_countKeys[c])) flag(column);
        }
    }
    // The group column names who wrote a row, never what was written.
    m_groupColumn = 0;
    if (!m_choice.groupBy.empty()) {
        const auto columns = columnsOf(m_choice.groupBy, key(m_choice.groupBy));
        if (!columns.empty()) {
            m_groupColumn = columns.front();
            if (m_countAll) {
                flag(m_groupColumn);
            } else if (m_groupColumn < m_countFlags.size()) {
                m_countFlags[m_groupColumn] = 0;
            }
        }
    }
    m_state = State::Reading;
    ++m_sheetsCounted;
}

// Columns past the end of the flags count as unflagged, so they are counted when counting all
// columns and left out otherwise.
bool ColumnSink::counted(uint32_t column) const {
    const bool flagged = column < m_countFlags.size() && m_countFlags[column];
    return m_countAll ? !flagged : flagged;
}

// Each summed value starts at zero, and a missing or blank cell leaves it zero. The cell is found
// by binary search, so row.cells must be sorted by column. A stored number that Decimal cannot
// take falls back to its text. Text that still fails is tallied as oversized if it was too large
// or the cell held a number, and as unread otherwise. The location and up to 200 bytes of text are
// kept from the first such cell per column.
void ColumnSink::readValues(const sheets::Row& row) {
    for (size_t s = 0; s < m_sumColumns.size(); ++s) {
        m_values[s] = Decimal();
        const uint32_t column = m_sumColumns[s];
        const sheets::CellSpan* end = row.cells + row.cellCount;
        const sheets::CellSpan* cell = std::lower_bound(
            row.cells, end, column,
            [](const sheets::CellSpan& c, uint32_t wanted) { return c.column < wanted; });
        if (cell == end || cell->column != column) continue;
        if (cell->hasNumber) {
            if (const auto value = Decimal::fromDouble(cell->number)) {
                m_values[s] = *value;
                continue;
            }
        }
        const std::string_view text = row.cellText(*cell);
        const NumberText number = readNumberText(text, m_choice.decimalComma);
        if (number.kind == NumberTextKind::Number) {
            m_values[s] = number.value;
            continue;
        }
        if (number.kind == NumberTextKind::Blank) continue;
        UnreadNumbers& unread =
            number.kind == NumberTextKind::TooLarge || cell->hasNumber ? m_oversized[s] : m_unread[s];
        if (unread.cells++ == 0) {
            unread.path = m_path.string();
            unread.sheet = m_sheet;
            unread.cell = cellReference(column, row.number);
            unread.text = std::string(text.substr(0, 200));
        }
    }
}

// Rows in a skipped sheet, rows while seeking, and summary rows return true without reaching the
// inner sink, so reading goes on.
bool ColumnSink::row(const sheets::Row& row) {
    if (m_state == State::Skipped) return true;
    if (m_state == State::Seeking) {
        lookForHeader(row);
        return true;  // the header row and those above it are not handed on
    }
    if (isSummaryRow(row)) return true;
    m_text.clear();
    m_cells.clear();
    for (size_t i = 0; i < row.cellCount; ++i) {
        const sheets::CellSpan& cell = row.cells[i];
        if (!counted(cell.column)) continue;
        // Kept cells are joined by tabs, each span's offset rebased into m_text. Cells "a" in A
        // and "bc" in C give "a\tbc" with offsets 0 and 2.
        if (!m_cells.empty()) m_text.push_back('\t');
        sheets::CellSpan span = cell;
        span.offset = static_cast<uint32_t>(m_text.size());
        m_text.append(row.cellText(cell));
        m_cells.push_back(span);
    }
    if (!m_choice.sum.empty()) readValues(row);
    // The group is the first cell in the group column, or empty when the row has none.
    if (m_groupColumn) {
        m_group.clear();
        for (size_t i = 0; i < row.cellCount; ++i) {
            if (row.cells[i].column == m_groupColumn) {
                m_group = std::string(trimmed(row.cellText(row.cells[i])));
                break;
            }
        }
    }
    // `chosen` borrows m_text and m_cells, which the next row overwrites, so the inner sink must
    // not keep them.
    sheets::Row chosen;
    chosen.number = row.number;
    chosen.text = m_text;
    chosen.cells = m_cells.data();
    chosen.cellCount = m_cells.size();
    return m_inner.row(chosen);
}

// A column that no sheet has resolved yet falls back to its item, trimmed and in its typed case.
std::vector<std::string> ColumnSink::sumNames() const {
    std::vector<std::string> names;
    for (size_t s = 0; s < m_choice.sum.size(); ++s) {
        names.push_back(m_sumNames[s] ? *m_sumNames[s] : std::string(trimmed(m_choice.sum[s])));
    }
    return names;
}

}  // namespace kestrium::run
