// The rows of the results list: phrase, word count and frequency, each with a tick that only
// the user sets. The exports read the rows from here, by position in display order.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "counting/result_row.h"

namespace kestrium::app {

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void addColumn(const QString& header);

    // Replaces every row at once (one reset, however many rows); none is ticked.
    void setRows(std::vector<ResultRow> rows);
    void removeResultRow(int row);
    void clear();

    // What the exports read. Rows are 0 to rowCount() - 1; `subItem` 1 is the word count, 2 the
    // frequency; `column` 0 is the row text.
    int resultCount() const { return static_cast<int>(m_rows.size()); }
    const ResultRow& row(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::vector<ResultRow>& rows() const { return m_rows; }
    QString itemText(int row) const;
    QString subItem(int row, int subItem) const;
    QString cellText(int row, int column) const;
    bool isTicked(int row) const { return m_ticked.at(static_cast<size_t>(row)) != 0; }
    QString columnCaption(int column) const { return m_headers.value(column); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Orders the rows by a column; ticks travel with their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QStringList m_headers;
    std::vector<ResultRow> m_rows;
    std::vector<char> m_ticked;
};

}  // namespace kestrium::app
