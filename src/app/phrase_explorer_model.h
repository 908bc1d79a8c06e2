// The explorer's table: the last count's listed phrases with their rows and files, seen through
// a filter (text or regular expression, minimum frequency and rows, nested phrases folded,
// stop-word edges hidden) and sorted by any column. The sort order of all rows is kept, so a
// change of filter only walks it again: a keystroke never sorts a million rows.
#pragma once

#include <QAbstractTableModel>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <vector>

#include "counting/result_row.h"

namespace kestrium::app {

class PhraseExplorerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kPhrase, kWords, kFrequency, kRows, kFiles, kColumnCount };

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

    // Replaces the phrases; the filter and the sort stay.
    void setRows(std::vector<ResultRow> rows);
    // Shows the rows the filter lets through. An invalid regular expression filters nothing by
    // text, and regexValid() says so.
    void setFilter(const Filter& filter);
    const Filter& filter() const { return m_filter; }
    bool regexValid() const { return m_regexValid; }

    int totalCount() const { return static_cast<int>(m_rows.size()); }
    int shownCount() const { return static_cast<int>(m_shown.size()); }
    const ResultRow& shownRow(int row) const {
        return m_rows.at(m_shown.at(static_cast<size_t>(row)));
    }
    // The row showing `phrase` (as the tally writes it), or -1.
    int shownRowOf(const QString& phrase) const;
    // "12,345 of 1,234,567 phrases".
    QString statusText() const;

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Ties are ordered by phrase, A to Z, whichever way the column goes.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void sortAll();
    void refilter();
    bool passes(uint32_t index, const std::string& words, const QRegularExpression& regex) const;
    const std::vector<char>& foldedOut();
    const std::vector<char>& edgeStopWords();

    std::vector<ResultRow> m_rows;
    std::vector<uint32_t> m_order;  // every row, in the sort order
    std::vector<uint32_t> m_shown;  // the rows the filter lets through, in the sort order
    // Worked out on first use, for all rows at once: the rows folding leaves out, and the rows
    // with a stop word at an edge.
    std::vector<char> m_foldedOut;
    bool m_foldedOutKnown = false;
    std::vector<char> m_edgeStopWords;
    bool m_edgeStopWordsKnown = false;

    Filter m_filter;
    bool m_regexValid = true;
    int m_sortColumn = kFrequency;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

// A count with its thousands separated by commas: 1234567 gives "1,234,567".
QString groupedNumber(uint64_t number);

}  // namespace kestrium::app
