// The input list's model.
#include "input_file_model.h"

namespace kestrium::app {

// The new column goes at the end, its index being the current header count (the first call makes
// column 0); the begin and end calls around the append let attached views add the column.
void InputFileModel::addColumn(const QString& header) {
    const int column = static_cast<int>(m_headers.size());
    beginInsertColumns({}, column, column);
    m_headers.append(header);
    endInsertColumns();
}

// An empty list returns before beginInsertRows, which cannot announce a range whose last row is
// before its first. Example: 3 paths added to 2 rows announce rows 2 to 4.
void InputFileModel::appendInputPaths(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const int first = static_cast<int>(m_paths.size());
    beginInsertRows({}, first, first + static_cast<int>(paths.size()) - 1);
    m_paths.append(paths);
    endInsertRows();
}

// Rows out of range are ignored. Only column 0 shows a path, so only that cell is reported as
// changed.
void InputFileModel::setPath(int row, const QString& path) {
    if (row < 0 || row >= m_paths.size()) return;
    m_paths[row] = path;
    emit dataChanged(index(row, 0), index(row, 0));
}

void InputFileModel::removePath(int row) {
    if (row < 0 || row >= m_paths.size()) return;
    beginRemoveRows({}, row, row);
    m_paths.removeAt(row);
    endRemoveRows();
}

// Reset rather than row removal. An empty list skips it, so views are not reset for nothing.
void InputFileModel::clear() {
    if (m_paths.isEmpty()) return;
    beginResetModel();
    m_paths.clear();
    endResetModel();
}

int InputFileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_paths.size());
}

int InputFileModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant InputFileModel::data(const QModelIndex& index, int role) const {
    // Only column 0 carries the path. Other columns, and rows past the end, give an empty value.
    if (!index.isValid() || index.column() != 0 || index.row() >= m_paths.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return m_paths.at(index.row());
    return {};
}

QVariant InputFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // value() gives an empty string for a section with no header.
    return m_headers.value(section);
}

// Rows can be selected but never edited.
Qt::ItemFlags InputFileModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace kestrium::app
