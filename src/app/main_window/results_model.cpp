// The results list's model.
#include "results_model.h"

#include <algorithm>
#include <numeric>

#include "results/item_text.h"

namespace kestrium::app {

void ResultsModel::addColumn(const QString& header) {
    const int column = static_cast<int>(m_headers.size());
    beginInsertColumns({}, column, column);
    m_headers.append(header);
    endInsertColumns();
}

// m_ticked runs parallel to m_rows, with one char per row. Each new row set starts with every tick
// at 0.
void ResultsModel::setRows(std::vector<ResultRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    m_ticked.assign(m_rows.size(), 0);
    endResetModel();
}

void ResultsModel::removeResultRow(int row) {
    if (row < 0 || row >= resultCount()) return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    // Both vectors lose the same position, which keeps ticks lined up with their rows.
    m_ticked.erase(m_ticked.begin() + row);
    endRemoveRows();
}

void ResultsModel::clear() {
    beginResetModel();
    m_rows.clear();
    // shrink_to_fit returns the memory of a large list, which clear() alone would keep reserved.
    m_rows.shrink_to_fit();
    m_ticked.clear();
    m_ticked.shrink_to_fit();
    endResetModel();
}

QString ResultsModel::itemText(int row) const {
    // at() throws std::out_of_range for a bad row instead of reading past the end.
    return QString::fromStdString(results::itemText(m_rows.at(static_cast<size_t>(row))));
}

QString ResultsModel::subItem(int row, int subItem) const {
    const ResultRow& r = m_rows.at(static_cast<size_t>(row));
    // Any subItem other than 1 or 2 gives an empty string.
    if (subItem == 1) return QString::number(r.words);
    if (subItem == 2) return QString::number(r.frequency);
    return {};
}

QString ResultsModel::cellText(int row, int column) const {
    // Columns 1 and 2 go through subItem. Column 3 and beyond come back empty.
    return column == 0 ? itemText(row) : subItem(row, column);
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : resultCount();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= resultCount()) return {};
    if (role == Qt::DisplayRole) return cellText(index.row(), index.column());
    // Only column 0 carries a check box, matching the flags below.
    if (role == Qt::CheckStateRole && index.column() == 0) {
        return isTicked(index.row()) ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    if (index.row() >= resultCount()) return false;
    // Only Qt::Checked ticks a row. PartiallyChecked or any other value unticks it.
    m_ticked[static_cast<size_t>(index.row())] =
        value.value<Qt::CheckState>() == Qt::Checked ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return m_headers.value(section);
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

void ResultsModel::sort(int column, Qt::SortOrder order) {
    // Fewer than two rows need no order. Columns outside 0 to 2 have no comparison and are
    // ignored.
    if (m_rows.size() < 2 || column < 0 || column > 2) return;
    // Sort positions rather than rows, so the ticks can follow; ties keep their order.
    std::vector<uint32_t> order32(m_rows.size());
    std::iota(order32.begin(), order32.end(), 0u);
    auto less = [&](uint32_t a, uint32_t b) {
        const ResultRow& x = m_rows[a];
        const ResultRow& y = m_rows[b];
        if (column == 1) return x.words < y.words;
        if (column == 2) return x.frequency < y.frequency;
        return x.phrase < y.phrase;
    };
    if (order == Qt::AscendingOrder) {
        std::stable_sort(order32.begin(), order32.end(), less);
    } else {
        // Descending order swaps the arguments instead of reversing an ascending result. That way
        // equal rows keep their original order in both directions.
        std::stable_sort(order32.begin(), order32.end(),
                         [&](uint32_t a, uint32_t b) { return less(b, a); });
    }
    // Views are told before the rows move, and the persistent indexes are taken while they still
    // point at the old positions.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<ResultRow> rows;
    rows.reserve(m_rows.size());
    std::vector<char> ticked(m_rows.size());
    // order32[i] is the old position of the row that lands at i, and newPlace is its inverse. For
    // example, order32 {2,0,1} gives newPlace[2]=0, newPlace[0]=1 and newPlace[1]=2.
    std::vector<int> newPlace(m_rows.size());
    for (size_t i = 0; i < order32.size(); ++i) {
        rows.push_back(std::move(m_rows[order32[i]]));
        ticked[i] = m_ticked[order32[i]];
        newPlace[order32[i]] = static_cast<int>(i);
    }
    m_rows = std::move(rows);
    m_ticked = std::move(ticked);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before) {
        // Each persistent index moves to its row's new place in the same column, so selection and
        // current item follow the rows.
        after.append(index(newPlace[static_cast<size_t>(idx.row())], idx.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace kestrium::app
