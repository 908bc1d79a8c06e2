// The explorer's table: the last count's listed phrases with their rows and files, seen through
// a filter (text or regular expression, minimum frequency and rows, nested phrases folded,
// stop-word edges hidden) and sorted by any column.
//
// A count may list a million phrases, and the table must follow each keystroke. So the rows are
// shared with the main window rather than copied, and a filter or a sort is worked out on a
// worker thread of the model's own: the table keeps showing the last finished result until the
// newest one is ready, then takes it whole on the window's thread and says so with
// filterApplied(). A result that is no longer the newest asked for is dropped. The orders by
// each column and the fold and stop-word marks are worked out once and kept, so a keystroke only
// walks an order again.
//
// A count that sums columns adds a column to the table for each summed column and each ratio
// over them (ValueColumns), after the counts; without them the table is what it always was.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/explorer/explorer_columns.h"
#include "counting/phrase_filters.h"
#include "counting/result_row.h"

namespace kestrium::app {

class PhraseExplorerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kPhrase, kWords, kFrequency, kRows, kFiles, kColumnCount };

    using Rows = std::shared_ptr<const std::vector<ResultRow>>;

    struct Filter {
        // Whole words of the phrase, in order ("nice day" finds "a nice day out", not
        // "nice days"), unless `regex`: then a regular expression matched anywhere in the phrase.
        // Both ignore case.
        QString text;
        bool regex = false;
        uint64_t minFrequency = 0;
        uint64_t minRows = 0;
        bool foldNested = false;
        bool hideEdgeStopWords = false;

        bool operator==(const Filter&) const = default;
    };

    explicit PhraseExplorerModel(QObject* parent = nullptr);
    ~PhraseExplorerModel() override;

    // Replaces the phrases, shared and not copied; the filter and the sort stay. The table shows
    // them at once (through the filter) and filterApplied() is emitted.
    void setRows(Rows rows);
    void setRows(std::vector<ResultRow> rows);
    // Other rows with their value columns (a group's, or a group's keyness), worked out and
    // sorted on the model's worker while the table keeps showing the rows before; sorted by
    // `sortColumn` when given (a column these values have), else as the table is. Shown with
    // filterApplied(), as a filter is.
    void replaceRows(Rows rows, std::shared_ptr<const ValueColumns> values, int sortColumn = -1,
                     Qt::SortOrder sortOrder = Qt::DescendingOrder);
    // The summed columns and ratios shown after the counts (none by default): columns
    // kColumnCount and on. A sort by a column that is no longer there goes back to frequency.
    void setValueColumns(std::shared_ptr<const ValueColumns> columns);
    const ValueColumns& valueColumns() const { return *m_values; }
    std::shared_ptr<const ValueColumns> sharedValueColumns() const { return m_values; }
    // The words that may not stand at a phrase's edges when those phrases are hidden; the
    // built-in English list until this is called.
    void setStopWords(EdgeStopWords words);
    // Asks for the rows the filter lets through; the table shows them when filterApplied() is
    // emitted. An invalid regular expression filters nothing by text, and regexValid() says so.
    void setFilter(const Filter& filter);
    // The newest filter asked for (the table may still show an older one).
    const Filter& filter() const { return m_filter; }
    // Whether a filter or sort asked for is not shown yet.
    bool filterPending() const { return m_shownGeneration != m_askedGeneration; }
    // Shows the newest filter and sort now, worked out on the calling thread if need be.
    void waitForFilter();
    // Of the filter shown.
    bool regexValid() const { return m_regexValid; }

    // Keeps the selected rows selected across a change of filter or sort when they are still
    // shown (at most a few thousand rows; a bigger selection is cleared, as a reset clears it).
    void keepSelection(QItemSelectionModel* selection) { m_selection = selection; }

    int totalCount() const { return static_cast<int>(m_rows->size()); }
    int shownCount() const { return static_cast<int>(m_shown.size()); }
    const ResultRow& shownRow(int row) const {
        return m_rows->at(m_shown.at(static_cast<size_t>(row)));
    }
    // The row showing `phrase` (as the tally writes it), or -1.
    int shownRowOf(const QString& phrase) const;
    // The `n` most frequent rows shown, ties by phrase, whatever the sort.
    std::vector<ResultRow> mostFrequentShown(size_t n) const;
    // The `n` rows shown with the largest values of value column `column` (from 0), largest
    // first, each with its value; rows without a value are left out.
    std::vector<std::pair<ResultRow, Decimal>> largestShown(size_t column, size_t n) const;
    // "12,345 of 1,234,567 phrases".
    QString statusText() const;

    // The sort asked for (as with the filter, the table may still show the one before).
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // The sort of the rows shown.
    int shownSortColumn() const { return m_shownSortColumn; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Ties are ordered by phrase, A to Z, whichever way the column goes.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The table now shows the newest filter and sort asked for.
    void filterApplied();

public:
    // What a filter is worked out from, and what comes of it; public for the worker's functions.
    struct Job {
        uint64_t generation = 0;
        Rows rows;
        std::shared_ptr<const EdgeStopWords> stopWords;
        std::shared_ptr<const ValueColumns> values;
        Filter filter;
        int sortColumn = kFrequency;
        Qt::SortOrder sortOrder = Qt::DescendingOrder;
    };
    struct Result {
        uint64_t generation = 0;
        Rows rows;
        std::vector<uint32_t> shown;
        std::shared_ptr<const ValueColumns> values;
        bool regexValid = true;
        int sortColumn = kFrequency;
        Qt::SortOrder sortOrder = Qt::DescendingOrder;
    };
    // The orders and marks kept between jobs, for one list of rows and one stop-word list.
    struct Derived;

private:
    Job newJob();
    void ask();
    void workerLoop();
    // Works the job out under m_derivedLock; nothing when a newer job is asked for meanwhile.
    std::optional<Result> run(const Job& job);
    void show(Result result);

    Rows m_rows;       // the rows shown
    Rows m_askedRows;  // the rows the newest job is for
    std::shared_ptr<const EdgeStopWords> m_stopWords;
    std::shared_ptr<const ValueColumns> m_values;
    std::shared_ptr<const ValueColumns> m_askedValues;  // those the newest job is for
    std::vector<uint32_t> m_shown;  // the rows the filter lets through, in the sort order
    Filter m_filter;
    bool m_regexValid = true;
    int m_sortColumn = kFrequency;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    // The sort of the rows shown.
    int m_shownSortColumn = kFrequency;
    Qt::SortOrder m_shownSortOrder = Qt::DescendingOrder;
    QPointer<QItemSelectionModel> m_selection;

    // The worker: the newest job waits in m_pending; m_newest lets a running job see that it is
    // stale and stop.
    uint64_t m_askedGeneration = 0;
    uint64_t m_shownGeneration = 0;
    std::atomic<uint64_t> m_newest{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Job> m_pending;
    bool m_stopping = false;
    std::mutex m_derivedLock;
    std::unique_ptr<Derived> m_derived;
    std::thread m_worker;
};

// A count with its thousands separated by commas: 1234567 gives "1,234,567".
QString groupedNumber(uint64_t number);

}  // namespace kestrium::app
