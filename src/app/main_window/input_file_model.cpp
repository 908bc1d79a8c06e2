// The input list's model.
#include "input_file_model.h"

#include <QFile>
#include <utility>

namespace kestrium::app {

namespace {
// Turns stored file-system bytes into display text with QFile::decodeName. The result is for
// showing only: a name that does not decode may not turn back into the same bytes, so code that
// opens files reads m_names instead.
QString shown(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}
}  // namespace

void InputFileModel::addColumn(const QString& header) {
    // The new column goes after the existing ones. With two headers already present, the new
    // column is index 2 and is announced as 2 to 2.
    const int column = static_cast<int>(m_headers.size());
    beginInsertColumns({}, column, column);
    m_headers.append(header);
    endInsertColumns();
}

void InputFileModel::appendInputPaths(const QStringList& paths) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(paths.size()));
    // encodeName turns each text path into the file system's bytes, so both append routes store
    // names in the same form.
    for (const QString& path : paths) names.push_back(QFile::encodeName(path).toStdString());
    appendFileNames(names);
}

void InputFileModel::appendFileNames(const std::vector<std::string>& names) {
    // An empty batch returns early. Otherwise the announced range would end one before it starts,
    // which is not a valid insert.
    if (names.empty()) return;
    const int first = rowCount();
    // The new rows are announced as a block at the end. With 3 rows present and 2 names given,
    // rows 3 to 4 are inserted.
    beginInsertRows({}, first, first + static_cast<int>(names.size()) - 1);
    m_names.insert(m_names.end(), names.begin(), names.end());
    endInsertRows();
}

QStringList InputFileModel::paths() const {
    QStringList out;
    out.reserve(rowCount());
    for (const std::string& name : m_names) out.append(shown(name));
    return out;
}

QString InputFileModel::path(int row) const {
    // A row out of range gives an empty string instead of throwing. The same holds in fileName
    // below.
    return row >= 0 && row < rowCount() ? shown(m_names[static_cast<size_t>(row)]) : QString();
}

std::string InputFileModel::fileName(int row) const {
    return row >= 0 && row < rowCount() ? m_names[static_cast<size_t>(row)] : std::string();
}

void InputFileModel::swapRows(int first, int second) {
    if (first < 0 || second < 0 || first >= rowCount() || second >= rowCount()) return;
    std::swap(m_names[static_cast<size_t>(first)], m_names[static_cast<size_t>(second)]);
    // Only column 0 is reported changed, since data() gives text for no other column. The row
    // count stays the same, so no insert or remove is announced.
    emit dataChanged(index(first, 0), index(first, 0));
    emit dataChanged(index(second, 0), index(second, 0));
}

void InputFileModel::removePath(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows({}, row, row);
    m_names.erase(m_names.begin() + row);
    endRemoveRows();
}

void InputFileModel::clear() {
    // An empty list skips the reset, so views are not reset for nothing.
    if (m_names.empty()) return;
    beginResetModel();
    m_names.clear();
    endResetModel();
}

int InputFileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

int InputFileModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant InputFileModel::data(const QModelIndex& index, int role) const {
    // Only column 0 has content. Other columns, and rows past the end, give an empty QVariant.
    if (!index.isValid() || index.column() != 0 || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return path(index.row());
    return {};
}

QVariant InputFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return m_headers.value(section);
}

Qt::ItemFlags InputFileModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace kestrium::app
