/*
 * Adapts a reader's sheet callbacks to a SheetSink, splitting each row's text at TABs into cell
 * spans and numbering rows from 1 within each sheet. The streamed pass and the per-sheet fallback
 * loop share the same locals through the lambdas, so name, index, declared count and row number
 * are reset before each sheet. beginSheet is sent lazily, before a sheet's first row or at its
 * end, and any refusal by the sink sets stopped, which ends the read.
 */
#include "workbook.h"

#include <vector>

namespace kestrium::sheets {

namespace {

// Splits a row's text at its TABs into cells, numbering them from column A.
void splitCells(std::string_view text, std::vector<CellSpan>& cells) {
    // Empty fields make no cell but still advance the column: "a\t\tb" gives cells at columns 1
    // and 3, offsets 0 and 3.
    cells.clear();
    uint32_t column = 1;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        const size_t end = tab == std::string_view::npos ? text.size() : tab;
        if (end > start) {
            cells.push_back(
                {column, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
        }
        if (tab == std::string_view::npos) break;
        start = tab + 1;
        ++column;
    }
}

}  // namespace

void Workbook::read(SheetSink& sink) {
    std::vector<CellSpan> cells;
    bool stopped = false;
    int index = 0;
    uint64_t number = 0;
    bool begun = false;
    std::string name;
    uint64_t declared = 0;
    // Sends beginSheet at most once per sheet; later calls only report whether the read goes on.
    auto begin = [&] {
        if (begun) return !stopped;
        begun = true;
        if (!sink.beginSheet(name, index, declared)) stopped = true;
        return !stopped;
    };
    auto line = [&](std::string_view text) {
        if (!begin()) return false;
        splitCells(text, cells);
        Row row;
        row.number = ++number;
        row.text = text;
        row.cells = cells.data();
        row.cellCount = cells.size();
        if (!sink.row(row)) stopped = true;
        return !stopped;
    };
    onRowsDeclared([&](uint64_t rows) { declared = rows; });
    auto startSheet = [&](const std::string& sheetName) {
        if (begun) ++index;
        begun = false;
        name = sheetName;
        declared = 0;
        number = 0;
        return !stopped;
    };
    // When readInOrder returns true, the sheets came through these callbacks and the read ends;
    // otherwise each sheet is read by index below.
    const bool streamed = readInOrder(
        [&](const std::string& sheetName) { return startSheet(sheetName) && begin(); }, line,
        [&](const ReadError& error) {
            if (!stopped) sink.sheetFailed(error);
        });
    if (streamed) {
        // Clears the callback, which refers to this call's locals.
        onRowsDeclared(nullptr);
        return;
    }
    const int count = sheetCount();
    for (int s = 0; s < count && !stopped; ++s) {
        begun = false;
        index = s;
        name = sheetName(s);
        declared = 0;
        number = 0;
        try {
            readSheet(s, line);
            // Announces a sheet that delivered no rows, so the sink still sees it.
            begin();
        } catch (const ReadError& error) {
            // A sink that has stopped the read is told nothing more.
            if (begin()) sink.sheetFailed(error);
        }
    }
    onRowsDeclared(nullptr);
}

}  // namespace kestrium::sheets
