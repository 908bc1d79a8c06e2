// The results list's rows as the view and the exports see them.
#include "app/main_window/results_model.h"

#include <gtest/gtest.h>

namespace kestrium::app {
namespace {

// Rows are given as phrase, word count and frequency. The phrase column reads back with one
// leading blank: "big dog" comes back as " big dog" through data(), and cellText shows the same.
// Numbers come back as plain text. Only column 0 is checkable.
TEST(ResultsModel, ShowsRowsAsTheListViewDid) {
    ResultsModel model;
    model.addColumn("Results");
    model.addColumn(" Word Count");
    model.addColumn("Frequency");
    model.setRows({{"a cat", 2, 3}, {"big dog", 2, 12}});
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.columnCaption(1), " Word Count");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Frequency");
    // Row 1 is "big dog": its cells read " big dog", "2" and "12".
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), " big dog");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "2");
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), "12");
    EXPECT_EQ(model.cellText(0, 0), " a cat");
    EXPECT_EQ(model.subItem(0, 2), "3");
    // The flags put the check box on the phrase column only. Column 1 has none, which is why
    // setData on a column other than 0 can fail in the next test.
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable);
}

TEST(ResultsModel, TicksOnlyByTheUserAndFollowTheirRows) {
    ResultsModel model;
    model.addColumn("Results");
    model.addColumn(" Word Count");
    model.addColumn("Frequency");
    model.setRows({{"b", 1, 2}, {"a", 1, 5}, {"c", 1, 3}, {"d", 1, 4}, {"e", 1, 6}});
    // Freshly set rows start with no ticks.
    for (int i = 0; i < model.resultCount(); ++i) EXPECT_FALSE(model.isTicked(i));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
              Qt::Unchecked);
    ASSERT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    // A check set on column 2 is refused. Only column 0 holds ticks.
    EXPECT_FALSE(model.setData(model.index(1, 2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.isTicked(1));

    // Removing the third of five keeps the others in order; the tick stays with its row.
    model.removeResultRow(2);
    // Removing index 2 ("c") moves "d" up to index 2 and "e" to 3. The ticked "a" stays at index
    // 1.
    ASSERT_EQ(model.resultCount(), 4);
    EXPECT_EQ(model.itemText(0), " b");
    EXPECT_EQ(model.itemText(1), " a");
    EXPECT_EQ(model.itemText(2), " d");
    EXPECT_TRUE(model.isTicked(1));

    // Ascending by phrase gives a, b, d, e. The tick moves with "a" to row 0, and "b", now row 1,
    // stays unticked.
    model.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(model.itemText(0), " a");
    EXPECT_TRUE(model.isTicked(0));
    EXPECT_FALSE(model.isTicked(1));
    // Descending by frequency gives e(6), a(5), d(4), b(2). The "6" is in row 0, and the ticked
    // "a" lands on row 1.
    model.sort(2, Qt::DescendingOrder);
    EXPECT_EQ(model.subItem(0, 2), "6");
    EXPECT_EQ(model.itemText(1), " a");
    EXPECT_TRUE(model.isTicked(1));

    // A new set of rows comes unticked.
    model.setRows({{"x y", 2, 2}});
    EXPECT_FALSE(model.isTicked(0));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// A million rows must come in through a single modelReset and no rowsInserted signals. The view
// gets one rebuild, not one notice per row.
TEST(ResultsModel, MillionRowsArriveInOneReset) {
    std::vector<ResultRow> rows(1'000'000);
    // Row i holds "phrase i" with frequency i + 2, so the last row is "phrase 999999".
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = {"phrase " + std::to_string(i), 2, i + 2};
    ResultsModel model;
    model.addColumn("Results");
    int resets = 0;
    int inserts = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    model.setRows(std::move(rows));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 0);
    EXPECT_EQ(model.rowCount(), 1'000'000);
    EXPECT_EQ(model.itemText(999'999), " phrase 999999");
}

}  // namespace
}  // namespace kestrium::app
