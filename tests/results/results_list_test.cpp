// The results list's row store: the texts each row shows, ticks, removal (with the buffer
// compaction behind it) and the view over counted rows that must read the same.
#include "results/results_list.h"
#include "results/item_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrium::results {
namespace {

// Flattens any ResultsTable into one string per row, joining the cells with "|" (none after the
// last) and adding " [x]" to a ticked row; for example, a ticked row with cells " a", "2" and "5"
// reads " a|2|5 [x]". Both ResultsList and CountedRowsTable go through it, so the two can be
// compared string by string.
std::vector<std::string> rowTexts(const ResultsTable& table) {
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        std::string row;
        for (int c = 0; c < table.columnCount(); ++c) {
            row += std::string(table.cell(r, c)) + (c + 1 < table.columnCount() ? "|" : "");
        }
        texts.push_back(row + (table.isTicked(r) ? " [x]" : ""));
    }
    return texts;
}

TEST(ResultsList, CountedRowsShowTheirPhraseBehindASpaceAndTheirNumbers) {
    ResultsList list;
    list.append(ResultRow{"big red dog", 3, 12});
    // The second argument ticks this row, and only this one, which is why tickedCount below is 1.
    list.append(ResultRow{"a phrase long enough to leave the small-string buffer", 10, 2}, true);
    // The three-text overload stores the texts as given: the caller supplies the leading space,
    // and "=7" is kept as it is.
    list.append(" typed", "2", "=7");

    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{
                                  " big red dog|3|12",
                                  " a phrase long enough to leave the small-string buffer|10|2 [x]",
                                  " typed|2|=7",
                              }));
    EXPECT_EQ(list.text(0), " big red dog");
    EXPECT_EQ(list.subItem(0, 1), "3");
    EXPECT_EQ(list.subItem(0, 2), "12");
    EXPECT_EQ(list.tickedCount(), 1u);
    EXPECT_EQ(list.columnCount(), 3);
    EXPECT_EQ(list.caption(0), "Results");
    EXPECT_EQ(list.caption(1), " Word Count");
    EXPECT_EQ(list.caption(2), "Frequency");
    // The list has three columns and three rows, so column 3 and row 3 are each one past the end
    // and must throw rather than read past the store.
    EXPECT_THROW(list.cell(0, 3), std::out_of_range);
    EXPECT_THROW(list.cell(3, 0), std::out_of_range);
}

// A counted row's first column is its phrase behind one space, whether the window's model asks
// for it or the list for the exports stores it.
TEST(ItemText, IsThePhraseBehindOneSpaceAsTheListStoresIt) {
    // An ordinary phrase, an empty one whose text is then a lone space, a UTF-8 phrase written as
    // raw bytes, and a 40-byte phrase.
    const ResultRow rows[] = {{"big dog", 2, 12}, {"", 0, 2}, {"\xC3\xA9t\xC3\xA9", 1, 3},
                              {std::string(40, 'x'), 1, 2}};
    ResultsList list;
    for (const ResultRow& row : rows) list.append(row);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(itemText(rows[i]), " " + rows[i].phrase);
        EXPECT_EQ(itemText(rows[i]), list.text(i));
    }
}

TEST(ResultsList, RemovingARowMovesTheLaterRowsUpWithTheirTicks) {
    ResultsList list;
    // Rows "phrase 1" to "phrase 5" sit at indices 0 to 4, so the ticks below land on "phrase 2"
    // and "phrase 4".
    for (int i = 1; i <= 5; ++i) list.append(ResultRow{"phrase " + std::to_string(i), 2, 2});
    list.setTicked(1, true);
    list.setTicked(3, true);

    // Removing index 2 ("phrase 3") moves "phrase 4" with its tick to index 2 and "phrase 5" to
    // index 3.
    list.removeRow(2);
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{
                                  " phrase 1|2|2",
                                  " phrase 2|2|2 [x]",
                                  " phrase 4|2|2 [x]",
                                  " phrase 5|2|2",
                              }));
    // Four rows remain, so index 4 is one past the end.
    EXPECT_THROW(list.removeRow(4), std::out_of_range);

    // After clear, appending starts again at row 0 with no trace of the earlier rows.
    list.clear();
    EXPECT_TRUE(list.empty());
    list.append(ResultRow{"again", 1, 2});
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{" again|1|2"}));
}

TEST(ResultsList, RowsKeepTheirTextsWhenRemovalsCompactTheBuffer) {
    // Enough removed text to make the list copy the remaining rows into a fresh buffer.
    ResultsList list;
    const std::string padding(1000, 'x');
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        // Odd rows are ticked, word counts cycle through 1 to 19, and frequencies are 7 × i; for
        // example, row 20 has 2 words, frequency 140, and no tick.
        list.append(ResultRow{std::to_string(i) + padding, i % 19 + 1, std::uint64_t(i) * 7},
                    i % 2);
        // Only rows whose index is a multiple of 3 survive, which is 1000 of the 3000.
        if (i % 3 == 0) {
            expected.push_back(" " + std::to_string(i) + padding + "|" +
                               std::to_string(i % 19 + 1) + "|" + std::to_string(i * 7) +
                               (i % 2 ? " [x]" : ""));
        }
    }
    // Removing from the last row downward leaves the rows not yet visited at their first indices,
    // so r % 3 still tests each row's original index.
    for (std::size_t r = list.rowCount(); r-- > 0;) {
        if (r % 3 != 0) list.removeRow(r);
    }
    EXPECT_EQ(rowTexts(list), expected);
}

TEST(ResultsList, RefusesSubItemsTooLongToStore) {
    ResultsList list;
    // A 70000-byte word-count text is refused with length_error, and the failed append leaves no
    // partial row.
    EXPECT_THROW(list.append(" a", std::string(70000, '1'), "2"), std::length_error);
    EXPECT_TRUE(list.empty());
}

TEST(CountedRowsTable, ReadsLikeTheListFilledWithTheSameRows) {
    const std::vector<ResultRow> rows = {{"big red dog", 3, 12},
                                         {"ça été", 2, 18446744073709551615u}};
    const std::vector<char> ticked = {0, 1};
    ResultsList list;
    for (std::size_t i = 0; i < rows.size(); ++i) list.append(rows[i], ticked[i] != 0);

    // The view reads rows and ticked as they are, with any nonzero char counting as ticked.
    const CountedRowsTable view(rows, ticked);
    EXPECT_EQ(rowTexts(view), rowTexts(list));
    EXPECT_EQ(rowTexts(view)[1], " ça été|2|18446744073709551615 [x]");
}

}  // namespace
}  // namespace kestrium::results
