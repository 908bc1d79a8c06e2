// The explorer's table: each filter alone, the sort by every column with its ties, and the
// status line's numbers; filters worked out off the window's thread, with stale results dropped
// and the selection kept; the fold and stop-word marks against the list filters themselves, a
// chosen stop-word list, and the most frequent rows shown.
#include "app/explorer/phrase_explorer_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <random>
#include <set>

#include "counting/phrase_filters.h"
#include "counting/result_order.h"

namespace kestrium::app {
namespace {

std::vector<ResultRow> sampleRows() {
    // phrase, words, frequency, rows, files
    return {
        {"nice days", 2, 3, 3, 1},   {"a nice day", 3, 5, 4, 2}, {"the end", 2, 7, 2, 1},
        {"end of year", 3, 2, 2, 2}, {"nice day", 2, 5, 4, 2},   {"big end", 2, 9, 9, 3},
    };
}

QStringList shownPhrases(const PhraseExplorerModel& model) {
    QStringList phrases;
    for (int i = 0; i < model.rowCount(); ++i) {
        phrases.append(model.data(model.index(i, PhraseExplorerModel::kPhrase)).toString());
    }
    return phrases;
}

// Lets the window's thread take the worker's results, as the window's event loop does, until the
// table shows what was asked for.
void waitUntilShown(PhraseExplorerModel& model) {
    QElapsedTimer timer;
    timer.start();
    while (model.filterPending() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(model.filterPending());
}

void showFiltered(PhraseExplorerModel& model, const PhraseExplorerModel::Filter& filter) {
    model.setFilter(filter);
    waitUntilShown(model);
}

TEST(PhraseExplorerModel, FiltersAloneInTheDefaultOrder) {
    using Filter = PhraseExplorerModel::Filter;
    struct Case {
        const char* name;
        Filter filter;
        QStringList shown;  // highest frequency first, ties by phrase
        bool regexValid = true;
    };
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
    for (const Case& c : cases) {
        PhraseExplorerModel model;
        model.setRows(sampleRows());
        showFiltered(model, c.filter);
        EXPECT_EQ(shownPhrases(model), c.shown) << c.name;
        EXPECT_EQ(model.regexValid(), c.regexValid) << c.name;
    }
}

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
        waitUntilShown(model);
        EXPECT_EQ(shownPhrases(model), c.shown) << c.column << " " << c.order;
        // A filter afterwards keeps the order.
        showFiltered(model, {.text = "nice"});
        QStringList nice;
        for (const QString& phrase : c.shown) {
            if (phrase.contains("nice")) nice.append(phrase);
        }
        EXPECT_EQ(shownPhrases(model), nice) << c.column << " " << c.order;
    }
}

// The order the table must show for a sort: by the column's number, ties by phrase A to Z as
// bytes, whichever way the column goes.
std::vector<ResultRow> expectedOrder(std::vector<ResultRow> rows, int column, Qt::SortOrder order) {
    const auto value = [&](const ResultRow& row) -> uint64_t {
        switch (column) {
            case PhraseExplorerModel::kWords:
                return static_cast<uint64_t>(row.words);
            case PhraseExplorerModel::kFrequency:
                return row.frequency;
            case PhraseExplorerModel::kRows:
                return row.rows;
            case PhraseExplorerModel::kFiles:
                return row.files;
            default:
                return 0;
        }
    };
    std::sort(rows.begin(), rows.end(), [&](const ResultRow& a, const ResultRow& b) {
        if (column == PhraseExplorerModel::kPhrase) {
            return order == Qt::AscendingOrder ? a.phrase < b.phrase : b.phrase < a.phrase;
        }
        if (value(a) != value(b)) {
            return order == Qt::AscendingOrder ? value(a) < value(b) : value(a) > value(b);
        }
        return a.phrase < b.phrase;
    });
    return rows;
}

// Checks every sort, both ways, of a model over `rows` against expectedOrder; the first sort
// checked is the one the table opens on.
void expectEverySort(const std::vector<ResultRow>& rows, const std::string& name) {
    PhraseExplorerModel model;
    model.setRows(rows);
    std::vector<std::pair<int, Qt::SortOrder>> sorts = {
        {PhraseExplorerModel::kFrequency, Qt::DescendingOrder}};
    for (int column = 0; column < PhraseExplorerModel::kColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            sorts.emplace_back(column, order);
        }
    }
    for (const auto& [column, order] : sorts) {
        model.sort(column, order);
        waitUntilShown(model);
        const std::vector<ResultRow> expected = expectedOrder(rows, column, order);
        ASSERT_EQ(model.shownCount(), static_cast<int>(expected.size())) << name;
        for (int i = 0; i < model.shownCount(); ++i) {
            ASSERT_EQ(model.shownRow(i), expected[static_cast<size_t>(i)])
                << name << ", column " << column << " order " << order << ", row " << i;
        }
    }
}

TEST(PhraseExplorerModel, SortsRowsHandedOverInAnyOrder) {
    // Ties of frequency 9, 5 and 2 at either end of the list and inside it.
    std::vector<ResultRow> rows = sampleRows();
    rows.push_back({"big day", 2, 2, 1, 1});
    rows.push_back({"year end", 2, 9, 1, 1});
    rows.push_back({"zero end", 2, 9, 2, 1});
    // U+FFFD and U+1F600: by bytes the first goes first, in UTF-16 (as a count lists them) the
    // second.
    std::vector<ResultRow> beyondFffd = rows;
    beyondFffd.push_back({"end \xEF\xBF\xBD", 2, 5, 1, 1});
    beyondFffd.push_back({"end \xF0\x9F\x98\x80", 2, 5, 1, 1});

    const auto byFrequency = [](std::vector<ResultRow> listed, ResultOrder order) {
        sortResultRows(listed, order, 1);
        return listed;
    };
    std::vector<ResultRow> tiesBackwards = byFrequency(rows, ResultOrder::Ascending);
    std::reverse(tiesBackwards.begin(), tiesBackwards.end());
    std::vector<ResultRow> oneTieSwapped = byFrequency(rows, ResultOrder::Descending);
    std::swap(oneTieSwapped[0], oneTieSwapped[1]);  // "big end" and "year end", both 9
    std::vector<ResultRow> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));

    const std::pair<const char*, std::vector<ResultRow>> cases[] = {
        {"as a count lists them, highest first", byFrequency(rows, ResultOrder::Descending)},
        {"as a count lists them, lowest first", byFrequency(rows, ResultOrder::Ascending)},
        {"highest first, ties Z to A", tiesBackwards},
        {"highest first, one tie out of order", oneTieSwapped},
        {"shuffled", shuffled},
        {"beyond U+FFFF, highest first", byFrequency(beyondFffd, ResultOrder::Descending)},
        {"beyond U+FFFF, lowest first", byFrequency(beyondFffd, ResultOrder::Ascending)},
        {"one row", {rows.front()}},
        {"all of one frequency", {{"a b", 2, 4, 3, 1}, {"a c", 2, 4, 2, 1}, {"b c", 2, 4, 1, 1}}},
    };
    for (const auto& [name, listed] : cases) expectEverySort(listed, name);
}

TEST(PhraseExplorerModel, CellsAndStatusLine) {
    PhraseExplorerModel model;
    model.setRows(sampleRows());
    showFiltered(model, {.text = "nice day"});
    EXPECT_EQ(model.statusText(), "2 of 6 phrases");
    const int row = model.shownRowOf("nice day");
    ASSERT_EQ(row, 1);
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        cells.append(model.data(model.index(row, column)).toString());
    }
    EXPECT_EQ(cells, QStringList({"nice day", "2", "5", "4", "2"}));
    EXPECT_EQ(model.shownRowOf("big end"), -1);

    const std::pair<uint64_t, const char*> numbers[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"}};
    for (const auto& [number, text] : numbers) EXPECT_EQ(groupedNumber(number), text);
}

TEST(PhraseExplorerModel, OnlyTheNewestFilterReachesTheTable) {
    PhraseExplorerModel model;
    model.setRows(sampleRows());
    std::vector<QStringList> seen;
    QObject::connect(&model, &PhraseExplorerModel::filterApplied,
                     [&] { seen.push_back(shownPhrases(model)); });

    model.setFilter({.text = "nice"});
    // Time for the worker to finish the first filter and hand it over; the window's thread has
    // not taken it when the second is asked for.
    QThread::msleep(200);
    model.setFilter({.text = "end"});
    waitUntilShown(model);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<QStringList>({{"big end", "the end", "end of year"}}));

    // A sort and a filter asked for together are shown together.
    seen.clear();
    model.sort(PhraseExplorerModel::kPhrase, Qt::AscendingOrder);
    model.setFilter({.text = "nice"});
    waitUntilShown(model);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<QStringList>({{"a nice day", "nice day", "nice days"}}));

    // Waiting shows the newest at once, and the worker's older result is dropped on arrival.
    seen.clear();
    model.setFilter({.text = "day"});
    QThread::msleep(200);
    model.setFilter({.text = "year"});
    model.waitForFilter();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<QStringList>({{"end of year"}}));
}

TEST(PhraseExplorerModel, KeepsTheSelectedRowsThatAreStillShown) {
    PhraseExplorerModel model;
    model.setRows(sampleRows());
    QItemSelectionModel selection(&model);
    model.keepSelection(&selection);
    const auto selectedPhrases = [&] {
        QStringList phrases;
        for (const QModelIndex& index : selection.selectedRows()) {
            phrases.append(QString::fromStdString(model.shownRow(index.row()).phrase));
        }
        phrases.sort();
        return phrases;
    };
    const auto currentPhrase = [&] {
        const QModelIndex current = selection.currentIndex();
        return current.isValid() ? QString::fromStdString(model.shownRow(current.row()).phrase)
                                 : QString();
    };
    // Shown: big end, the end, a nice day, nice day, nice days, end of year.
    for (const int row : {1, 3}) {
        selection.select(model.index(row, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selection.setCurrentIndex(model.index(3, 2), QItemSelectionModel::NoUpdate);

    showFiltered(model, {.text = "nice"});
    EXPECT_EQ(selectedPhrases(), QStringList({"nice day"}));
    EXPECT_EQ(currentPhrase(), "nice day");
    EXPECT_EQ(selection.currentIndex().column(), 2);

    model.sort(PhraseExplorerModel::kPhrase, Qt::DescendingOrder);
    waitUntilShown(model);
    EXPECT_EQ(selection.currentIndex().row(), 1);  // nice days, nice day, a nice day
    EXPECT_EQ(selectedPhrases(), QStringList({"nice day"}));

    showFiltered(model, {.text = "end"});
    EXPECT_EQ(selectedPhrases(), QStringList());
    EXPECT_EQ(currentPhrase(), "");
}

// Phrases of two to four words over a few words, stop words among them, in no order; many of the
// shorter ones lie inside longer ones, some with the same frequency (they fold) and some not.
std::vector<ResultRow> variedRows() {
    const char* const vocabulary[] = {"the", "of",   "a",   "and", "nice", "day", "big",
                                      "end", "year", "red", "cat", "sun",  "to"};
    std::mt19937 random(7);
    const auto pick = [&](int below) {
        return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    std::vector<ResultRow> rows;
    std::set<std::string> listed;
    const auto add = [&](const std::vector<std::string>& words, uint64_t frequency) {
        std::string phrase;
        for (const std::string& word : words) phrase += (phrase.empty() ? "" : " ") + word;
        if (!listed.insert(phrase).second) return;
        const uint64_t inRows = 1 + static_cast<uint64_t>(pick(static_cast<int>(frequency)));
        rows.push_back({phrase, static_cast<int>(words.size()), frequency, inRows,
                        1 + static_cast<uint64_t>(pick(4))});
    };
    for (int i = 0; i < 300; ++i) {
        std::vector<std::string> words;
        const int length = 2 + pick(3);
        for (int w = 0; w < length; ++w) words.emplace_back(vocabulary[pick(13)]);
        const uint64_t frequency = 2 + static_cast<uint64_t>(pick(5));
        add(words, frequency);
        for (int inner = 2; inner < length; ++inner) {
            const int first = pick(length - inner + 1);
            add({words.begin() + first, words.begin() + first + inner},
                frequency + static_cast<uint64_t>(pick(2)));
        }
    }
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

TEST(PhraseExplorerModel, FoldAndStopWordsLeaveWhatTheListFiltersLeave) {
    const std::vector<ResultRow> rows = variedRows();
    struct Case {
        const char* name;
        bool fold;
        bool stopWords;
    };
    const Case cases[] = {{"fold", true, false}, {"stop words", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        // In the command line's order: stop-word edges dropped first, so that a phrase left out
        // folds nothing away.
        std::vector<ResultRow> expected = rows;
        if (c.stopWords) dropEdgeStopWords(expected, EdgeStopWords::english());
        if (c.fold) foldNested(expected);
        ASSERT_LT(expected.size(), rows.size()) << c.name << ": the fixture leaves nothing out";
        std::sort(expected.begin(), expected.end(), [](const ResultRow& a, const ResultRow& b) {
            return a.frequency != b.frequency ? a.frequency > b.frequency : a.phrase < b.phrase;
        });
        QStringList phrases;
        for (const ResultRow& row : expected) phrases.append(QString::fromStdString(row.phrase));

        PhraseExplorerModel model;
        model.setRows(rows);
        showFiltered(model, {.text = {}, .foldNested = c.fold, .hideEdgeStopWords = c.stopWords});
        EXPECT_EQ(shownPhrases(model), phrases) << c.name;
        // The rows shown are the listed rows, numbers and all.
        for (int i = 0; i < model.shownCount(); ++i) {
            ASSERT_EQ(model.shownRow(i), expected[static_cast<size_t>(i)]) << c.name;
        }
        // Off again, every row is back.
        showFiltered(model, {});
        EXPECT_EQ(model.shownCount(), static_cast<int>(rows.size())) << c.name;
    }
}

TEST(PhraseExplorerModel, StopWordsChosenFromAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/stop words.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBFNice\r\n\r\nyear\r\n");
    file.close();

    PhraseExplorerModel model;
    model.setRows(sampleRows());
    showFiltered(model, {.text = {}, .hideEdgeStopWords = true});
    EXPECT_EQ(shownPhrases(model), QStringList({"big end", "nice day", "nice days", "end of year"}))
        << "the built-in list";
    model.setStopWords(EdgeStopWords::fromFile(path.toStdString()));
    waitUntilShown(model);
    EXPECT_EQ(shownPhrases(model), QStringList({"big end", "the end", "a nice day"}));
    showFiltered(model, {});
    EXPECT_EQ(model.shownCount(), 6);
}

TEST(PhraseExplorerModel, MostFrequentShownWhateverTheSort) {
    using Filter = PhraseExplorerModel::Filter;
    struct Case {
        const char* name;
        Filter filter;
        size_t n;
        QStringList most;
        int column = PhraseExplorerModel::kPhrase;
        Qt::SortOrder order = Qt::AscendingOrder;
    };
    // Frequencies: big end 9, the end 7, a nice day 5, nice day 5, nice days 3, end of year 2.
    const Case cases[] = {
        {"first three", {}, 3, {"big end", "the end", "a nice day"}},
        {"ties by phrase", {.text = "nice"}, 2, {"a nice day", "nice day"}},
        {"more asked than shown", {.text = "end"}, 20, {"big end", "the end", "end of year"}},
        {"none asked", {}, 0, {}},
        {"none shown", {.text = "cat"}, 5, {}},
        {"highest frequency first",
         {.text = "nice"},
         2,
         {"a nice day", "nice day"},
         PhraseExplorerModel::kFrequency,
         Qt::DescendingOrder},
        {"lowest frequency first",
         {},
         3,
         {"big end", "the end", "a nice day"},
         PhraseExplorerModel::kFrequency,
         Qt::AscendingOrder},
        {"by files",
         {},
         2,
         {"big end", "the end"},
         PhraseExplorerModel::kFiles,
         Qt::DescendingOrder},
    };
    for (const Case& c : cases) {
        PhraseExplorerModel model;
        model.setRows(sampleRows());
        model.sort(c.column, c.order);
        showFiltered(model, c.filter);
        QStringList most;
        for (const ResultRow& row : model.mostFrequentShown(c.n)) {
            most.append(QString::fromStdString(row.phrase));
        }
        EXPECT_EQ(most, c.most) << c.name;
    }
    PhraseExplorerModel model;
    model.setRows(sampleRows());
    EXPECT_EQ(model.mostFrequentShown(1), std::vector<ResultRow>({{"big end", 2, 9, 9, 3}}));
}

// Many rows, so that the work is split between two threads: the same rows, in the same order,
// as one thread finds them.
// The filter's expression is matched on the phrases' UTF-8; it lets through exactly the phrases
// QRegularExpression (on UTF-16, ignoring case, with Unicode properties) matches, letters beyond
// ASCII, case folding and malformed bytes included.
TEST(PhraseExplorerModel, RegularExpressionsMatchAsQtMatchesThem) {
    const char* const phrases[] = {
        "café au lait",      "CAFÉ noir",          "straße frei",
        "über alles",        "naïve art",          "日本 語",
        "ελληνικά λέξη",     "plain words",        "x2 y3",
        "tab\tinside",       "bad \xC3 byte",      "bad \xFF\xFE bytes",
        "émigré émile",      "a\xF0\x9F\x98\x80" "b", "end.",
        "(paren) [bracket]",
    };
    std::vector<ResultRow> rows;
    for (const char* phrase : phrases) rows.push_back({phrase, 2, 2, 2, 1});
    const char* const patterns[] = {
        "é",           "É",      "^caf",        "\\w+é$",         "\\bü",
        "STRASSE",     "straße", "^\\p{L}+ ",   "[^\\x00-\\x7f]", "\\d",
        "^.{5}$",      "語$",    "Λέξη",        "byte",           "\\.$",
        "(?<=\\() ?p", "a.b",    "^\\S+ \\S+$", "^\\C{4} ",       "\\x{e9}",
    };
    PhraseExplorerModel model;
    model.setRows(rows);
    for (const char* pattern : patterns) {
        const QRegularExpression regex(QString::fromUtf8(pattern),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
        ASSERT_TRUE(regex.isValid()) << pattern;
        QStringList expected;
        for (const ResultRow& row : rows) {
            if (regex
                    .match(QString::fromUtf8(row.phrase.data(),
                                             static_cast<qsizetype>(row.phrase.size())))
                    .hasMatch()) {
                expected.append(QString::fromStdString(row.phrase));
            }
        }
        showFiltered(model, {.text = QString::fromUtf8(pattern), .regex = true});
        QStringList shown = shownPhrases(model);
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << pattern;
    }
}

TEST(PhraseExplorerModel, ManyRowsSortedAndFilteredAsFewAre) {
    const std::vector<ResultRow> few = variedRows();
    std::vector<ResultRow> rows;
    std::mt19937 random(11);
    for (size_t i = 0; rows.size() < kParallelRows + kParallelRows / 2; ++i) {
        ResultRow row = few[i % few.size()];
        row.phrase += " w" + std::to_string(i);
        row.frequency = 1 + random() % 50;
        row.rows = 1 + random() % row.frequency;
        rows.push_back(std::move(row));
    }
    std::shuffle(rows.begin(), rows.end(), random);
    expectEverySort(rows, "many rows");

    // Expressions that match rows all along the order, in both halves; the second matches every
    // row whole, so that a row laid out wrong for the filter is missed.
    struct Case {
        int column;
        Qt::SortOrder order;
        QString pattern;
        uint64_t minFrequency;
    };
    const Case cases[] = {
        {PhraseExplorerModel::kFrequency, Qt::DescendingOrder, "^(nice|the) .*w[0-9]*7$", 3},
        {PhraseExplorerModel::kPhrase, Qt::AscendingOrder, "^(nice|the) .*w[0-9]*7$", 3},
        {PhraseExplorerModel::kRows, Qt::DescendingOrder, "^(nice|the) .*w[0-9]*7$", 3},
        {PhraseExplorerModel::kFrequency, Qt::DescendingOrder, "^[a-z]+( [a-z0-9]+)+$", 1},
        {PhraseExplorerModel::kFiles, Qt::AscendingOrder, "^[a-z]+( [a-z0-9]+)+$", 1},
    };
    for (const Case& c : cases) {
        const QRegularExpression regex(c.pattern, QRegularExpression::CaseInsensitiveOption);
        std::vector<ResultRow> expected;
        for (const ResultRow& row : expectedOrder(rows, c.column, c.order)) {
            if (row.frequency >= c.minFrequency &&
                regex.match(QString::fromStdString(row.phrase)).hasMatch()) {
                expected.push_back(row);
            }
        }
        ASSERT_GT(expected.size(), 100u);
        PhraseExplorerModel model;
        model.setRows(rows);
        model.sort(c.column, c.order);
        std::vector<size_t> seen;
        QObject::connect(&model, &PhraseExplorerModel::filterApplied,
                         [&] { seen.push_back(static_cast<size_t>(model.shownCount())); });
        // The first expression is stale at once: only the second reaches the table.
        model.setFilter({.text = "e", .regex = true, .minFrequency = 3});
        showFiltered(model, {.text = c.pattern, .regex = true, .minFrequency = c.minFrequency});
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, std::vector<size_t>({expected.size()})) << c.column;
        ASSERT_EQ(model.shownCount(), static_cast<int>(expected.size())) << c.column;
        for (int i = 0; i < model.shownCount(); ++i) {
            ASSERT_EQ(model.shownRow(i), expected[static_cast<size_t>(i)]) << c.column << " " << i;
        }
    }
}

namespace valuecolumns {

Decimal number(const char* text) {
    return *Decimal::fromPlainText(text);
}

// Costs and clicks summed per phrase; CPC is cost over clicks, none where there were no clicks.
std::vector<ResultRow> summedRows() {
    return {
        {"red shoes", 2, 5, 4, 1, {number("12.50"), number("10")}},  // CPC 1.25
        {"blue shoes", 2, 3, 3, 1, {number("3.3"), number("0")}},    // CPC none
        {"green hat", 2, 7, 7, 2, {number("-1"), number("4")}},      // CPC -0.25
        {"old hat", 2, 2, 2, 1, {number("12.5"), number("5")}},      // CPC 2.5, cost ties
        {"tall tree", 2, 1, 1, 1, {number("0.01"), number("0")}},    // CPC none
    };
}

RatioOperand summed(const char* item) {
    return {RatioOperand::Sum, item};
}

std::shared_ptr<const ValueColumns> costClicksCpc() {
    return std::make_shared<const ValueColumns>(
        std::vector<std::string>{"cost", "clicks"}, std::vector<std::string>{"Cost", "Clicks"},
        std::vector<RatioColumn>{{"CPC", summed("Cost"), summed("Clicks")}});
}

}  // namespace valuecolumns

// Summed columns and ratios stand after the counts, written as exact decimals (a ratio over no
// clicks empty), and sort by value: ties by phrase, the rows without a value last both ways.
TEST(PhraseExplorerModel, SumsAndRatiosAreColumnsSortedByValue) {
    using namespace valuecolumns;
    constexpr int kCost = PhraseExplorerModel::kColumnCount;
    constexpr int kClicks = kCost + 1;
    constexpr int kCpc = kCost + 2;
    PhraseExplorerModel model;
    model.setValueColumns(costClicksCpc());
    model.setRows(summedRows());
    ASSERT_EQ(model.columnCount(), kCpc + 1);
    EXPECT_EQ(model.headerData(kCost, Qt::Horizontal).toString(), "Cost");
    EXPECT_EQ(model.headerData(kClicks, Qt::Horizontal).toString(), "Clicks");
    EXPECT_EQ(model.headerData(kCpc, Qt::Horizontal).toString(), "CPC");

    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList phrases;
    };
    const Case cases[] = {
        {kCost,
         Qt::DescendingOrder,
         {"old hat", "red shoes", "blue shoes", "tall tree", "green hat"}},
        {kCost,
         Qt::AscendingOrder,
         {"green hat", "tall tree", "blue shoes", "old hat", "red shoes"}},
        {kCpc,
         Qt::DescendingOrder,
         {"old hat", "red shoes", "green hat", "blue shoes", "tall tree"}},
        {kCpc,
         Qt::AscendingOrder,
         {"green hat", "red shoes", "old hat", "blue shoes", "tall tree"}},
        {kClicks,
         Qt::AscendingOrder,
         {"blue shoes", "tall tree", "green hat", "old hat", "red shoes"}},
    };
    for (const Case& c : cases) {
        model.sort(c.column, c.order);
        waitUntilShown(model);
        EXPECT_EQ(shownPhrases(model), c.phrases) << c.column << " " << c.order;
    }

    // Sorted by CPC, lowest first: the row texts and the chart's largest values.
    const auto text = [&](const char* phrase, int column) {
        return model.data(model.index(model.shownRowOf(phrase), column)).toString();
    };
    EXPECT_EQ(text("red shoes", kCost), "12.5");
    EXPECT_EQ(text("green hat", kCost), "-1");
    EXPECT_EQ(text("red shoes", kCpc), "1.25");
    EXPECT_EQ(text("green hat", kCpc), "-0.25");
    EXPECT_EQ(text("blue shoes", kCpc), "");
    EXPECT_EQ(model.data(model.index(0, kCpc), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    const auto largest = [&](size_t column, size_t n) {
        QStringList out;
        for (const auto& [row, value] : model.largestShown(column, n)) {
            out.append(QString::fromStdString(row.phrase + " " + value.toString()));
        }
        return out;
    };
    EXPECT_EQ(largest(2, 2), QStringList({"old hat 2.5", "red shoes 1.25"}));
    EXPECT_EQ(largest(2, 9), QStringList({"old hat 2.5", "red shoes 1.25", "green hat -0.25"}));
    model.sort(kCpc, Qt::DescendingOrder);
    waitUntilShown(model);
    EXPECT_EQ(largest(2, 2), QStringList({"old hat 2.5", "red shoes 1.25"}));
    // Whatever the sort, the same, ties A to Z even where the cut splits them.
    model.sort(kCost, Qt::AscendingOrder);
    waitUntilShown(model);
    EXPECT_EQ(largest(0, 1), QStringList({"old hat 12.5"}));
    EXPECT_EQ(largest(0, 3), QStringList({"old hat 12.5", "red shoes 12.5", "blue shoes 3.3"}));
    model.sort(PhraseExplorerModel::kPhrase, Qt::AscendingOrder);
    waitUntilShown(model);
    EXPECT_EQ(largest(0, 1), QStringList({"old hat 12.5"}));
    EXPECT_EQ(largest(0, 2), QStringList({"old hat 12.5", "red shoes 12.5"}));
    EXPECT_EQ(largest(2, 2), QStringList({"old hat 2.5", "red shoes 1.25"}));
}

// A ratio redefined in the same place sorts by its new values; value columns that go take a
// sort by them back to the first order, and rows counted without sums show none.
TEST(PhraseExplorerModel, ValueColumnsChangedUnderASortByThem) {
    using namespace valuecolumns;
    constexpr int kCpc = PhraseExplorerModel::kColumnCount + 2;
    PhraseExplorerModel model;
    model.setRows(summedRows());
    model.setValueColumns(costClicksCpc());
    model.sort(kCpc, Qt::DescendingOrder);
    waitUntilShown(model);
    EXPECT_EQ(shownPhrases(model).first(), "old hat");

    // Cost per occurrence: red shoes 2.5, old hat 6.25, blue shoes 1.1, tall tree 0.01,
    // green hat -0.1429 (rounded half to even to four places).
    model.setValueColumns(std::make_shared<const ValueColumns>(
        std::vector<std::string>{"cost", "clicks"}, std::vector<std::string>{"Cost", "Clicks"},
        std::vector<RatioColumn>{{"Cost each", summed("COST"), {RatioOperand::Frequency, {}}}}));
    waitUntilShown(model);
    EXPECT_EQ(model.sortColumn(), kCpc);
    EXPECT_EQ(shownPhrases(model),
              QStringList({"old hat", "red shoes", "blue shoes", "tall tree", "green hat"}));
    EXPECT_EQ(model.data(model.index(4, kCpc)).toString(), "-0.1429");

    // A ratio over a column the count did not sum is not shown.
    model.setValueColumns(std::make_shared<const ValueColumns>(
        std::vector<std::string>{"cost"}, std::vector<std::string>{"Cost"},
        std::vector<RatioColumn>{{"CPC", summed("Cost"), summed("Clicks")}}));
    waitUntilShown(model);
    EXPECT_EQ(model.columnCount(), PhraseExplorerModel::kColumnCount + 1);
    EXPECT_EQ(model.sortColumn(), PhraseExplorerModel::kFrequency);
    EXPECT_EQ(model.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(shownPhrases(model).first(), "green hat");

    model.setValueColumns(nullptr);
    EXPECT_EQ(model.columnCount(), PhraseExplorerModel::kColumnCount);
    model.setValueColumns(costClicksCpc());
    model.setRows(sampleRows());
    EXPECT_EQ(model.data(model.index(0, PhraseExplorerModel::kColumnCount)).toString(), "");
}

}  // namespace
}  // namespace kestrium::app
