// The spreadsheet export's cells: captions on the first row, list row r on sheet row r + 1,
// unticked rows left empty, "=" removed from the number columns only.
#include "results/spreadsheet_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/results_list.h"

namespace kestrium::results {
namespace {

// Every row of the table as strings, including the caption row at index 0.
std::vector<std::vector<std::string>> cellsOf(const SpreadsheetTable& table) {
    std::vector<std::vector<std::string>> cells;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < table.columnCount(); ++c) row.emplace_back(table.cell(r, c));
        cells.push_back(row);
    }
    return cells;
}

TEST(SpreadsheetTable, PlacesTickedRowsOnTheirOwnSheetRows) {
    ResultsList list;
    list.append(" big red dog", "3", "12", true);
    list.append(" old cat", "2", "7", false);
    list.append(" a=b =c", "=2", "1=0=", true);

    const SpreadsheetTable table(list);
    // The unticked list row becomes three empty cells, so the later row keeps its place on sheet
    // row 3.
    EXPECT_EQ(cellsOf(table), (std::vector<std::vector<std::string>>{
                                  {"Results", " Word Count", "Frequency"},
                                  {" big red dog", "3", "12"},
                                  {"", "", ""},
                                  {" a=b =c", "2", "10"},
                              }));
}

TEST(SpreadsheetTable, NoTickedRowLeavesOnlyTheCaptions) {
    ResultsList list;
    list.append(" a b", "2", "3", false);
    const SpreadsheetTable table(list);
    EXPECT_EQ(cellsOf(table), (std::vector<std::vector<std::string>>{
                                  {"Results", " Word Count", "Frequency"},
                                  {"", "", ""},
                              }));
    // An empty list gives the caption row alone, while one unticked row above still adds an empty
    // second row.
    EXPECT_EQ(SpreadsheetTable(ResultsList{}).rowCount(), 1u);
}

}  // namespace
}  // namespace kestrium::results
