// The explorer's table: each filter alone, the sort by every column with its ties, and the
// status line's numbers.
#include "app/phrase_explorer_model.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kestrium::app {
namespace {

// Six rows built so each filter and sort has ties to break. "a nice day" and "nice day" share
// frequency 5, rows 4 and files 2.
std::vector<ResultRow> sampleRows() {
    // phrase, words, frequency, rows, files
    return {
        {"nice days", 2, 3, 3, 1},   {"a nice day", 3, 5, 4, 2}, {"the end", 2, 7, 2, 1},
        {"end of year", 3, 2, 2, 2}, {"nice day", 2, 5, 4, 2},   {"big end", 2, 9, 9, 3},
    };
}

// Gathers the phrase column of every shown row, top to bottom. Filtered-out rows are not counted
// by rowCount.
QStringList shownPhrases(const PhraseExplorerModel& model) {
    QStringList phrases;
    for (int i = 0; i < model.rowCount(); ++i) {
        phrases.append(model.data(model.index(i, PhraseExplorerModel::kPhrase)).toString());
    }
    return phrases;
}

// With no sort call, rows show highest frequency first with ties in phrase order. "a nice day"
// precedes "nice day", both at 5.
TEST(PhraseExplorerModel, FiltersAloneInTheDefaultOrder) {
    using Filter = PhraseExplorerModel::Filter;
    struct Case {
        const char* name;
        Filter filter;
        QStringList shown;  // highest frequency first, ties by phrase
        bool regexValid = true;
    };
    // Text matches whole words in any case. "nice day" leaves out "nice days", and "en" matches
    // nothing. An invalid regex shows every row and sets regexValid false. Minimum frequency 5
    // keeps 9, 7, 5 and 5. Minimum rows 4 keeps 9, 4 and 4. Folding drops "nice day", which lies
    // inside "a nice day". The stop-word case drops the phrases that begin with "a" or "the".
    const Case cases[] = {
        {"none", {}, {"big end", "the end", "a nice day", "nice day", "nice days", "end of year"}},
        {"whole words", {.text = "nice day"}, {"a nice day", "nice day"}},
        {"any case, extra blanks", {.text = "  END "}, {"big end", "the end", "end of year"}},
        {"part of a word finds nothing", {.text = "en"}, {}},
        {"regex at the start", {.text = "^nice", .regex = true}, {"nice day", "nice days"}},
        {"regex ignores case", {.text = "DAY$", .regex = true}, {"a nice day", "nice day"}},
        {"invalid regex filters nothing",
         {.text = "(nice", .regex = true},
         {"big end", "the end", "a nice day", "nice day", "nice days", "end of year"},
         false},
        {"minimum frequency",
         {.text = {}, .minFrequency = 5},
         {"big end", "the end", "a nice day", "nice day"}},
        {"minimum rows", {.text = {}, .minRows = 4}, {"big end", "a nice day", "nice day"}},
        {"fold nested",
         {.text = {}, .foldNested = true},
         {"big end", "the end", "a nice day", "nice days", "end of year"}},
        {"stop words at edges",
         {.text = {}, .hideEdgeStopWords = true},
         {"big end", "nice day", "nice days", "end of year"}},
        {"together", {.text = "nice", .minRows = 4, .foldNested = true}, {"a nice day"}},
    };
    // Each case builds a fresh model, so no earlier filter carries over.
    for (const Case& c : cases) {
        PhraseExplorerModel model;
        model.setRows(sampleRows());
        model.setFilter(c.filter);
        EXPECT_EQ(shownPhrases(model), c.shown) << c.name;
        EXPECT_EQ(model.regexValid(), c.regexValid) << c.name;
    }
}

// Ties always fall back to ascending phrase order, even in a descending sort. Words descending
// puts "a nice day" before "end of year" (both 3). Files descending puts the 2-file phrases in
// phrase order after "big end" (3).
TEST(PhraseExplorerModel, SortsByEveryColumnWithTiesByPhrase) {
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList shown;
    };
    const Case cases[] = {
        {PhraseExplorerModel::kPhrase,
         Qt::AscendingOrder,
         {"a nice day", "big end", "end of year", "nice day", "nice days", "the end"}},
        {PhraseExplorerModel::kPhrase,
         Qt::DescendingOrder,
         {"the end", "nice days", "nice day", "end of year", "big end", "a nice day"}},
        {PhraseExplorerModel::kWords,
         Qt::DescendingOrder,
         {"a nice day", "end of year", "big end", "nice day", "nice days", "the end"}},
        {PhraseExplorerModel::kFrequency,
         Qt::AscendingOrder,
         {"end of year", "nice days", "a nice day", "nice day", "the end", "big end"}},
        {PhraseExplorerModel::kRows,
         Qt::AscendingOrder,
         {"end of year", "the end", "nice days", "a nice day", "nice day", "big end"}},
        {PhraseExplorerModel::kFiles,
         Qt::DescendingOrder,
         {"big end", "a nice day", "end of year", "nice day", "nice days", "the end"}},
    };
    for (const Case& c : cases) {
        PhraseExplorerModel model;
        model.setRows(sampleRows());
        model.sort(c.column, c.order);
        EXPECT_EQ(shownPhrases(model), c.shown) << c.column << " " << c.order;
        // A filter afterwards keeps the order.
        model.setFilter({.text = "nice"});
        QStringList nice;
        for (const QString& phrase : c.shown) {
            if (phrase.contains("nice")) nice.append(phrase);
        }
        EXPECT_EQ(shownPhrases(model), nice) << c.column << " " << c.order;
    }
}

TEST(PhraseExplorerModel, CellsAndStatusLine) {
    PhraseExplorerModel model;
    model.setRows(sampleRows());
    model.setFilter({.text = "nice day"});
    // The status line gives shown rows of total rows. Here 2 of the 6 pass the "nice day" filter.
    EXPECT_EQ(model.statusText(), "2 of 6 phrases");
    // shownRowOf gives a phrase's index among the shown rows. "nice day" is 1 because "a nice day"
    // ties with it at frequency 5 and sorts first. A phrase hidden by the filter gives -1.
    const int row = model.shownRowOf("nice day");
    ASSERT_EQ(row, 1);
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        cells.append(model.data(model.index(row, column)).toString());
    }
    // The cells follow the columns: phrase, words, frequency, rows, files.
    EXPECT_EQ(cells, QStringList({"nice day", "2", "5", "4", "2"}));
    EXPECT_EQ(model.shownRowOf("big end"), -1);

    // groupedNumber puts a comma before each group of three digits, counted from the right.
    // 1234567 becomes "1,234,567", while 999 and below stay as they are.
    const std::pair<uint64_t, const char*> numbers[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"}};
    for (const auto& [number, text] : numbers) EXPECT_EQ(groupedNumber(number), text);
}

}  // namespace
}  // namespace kestrium::app
