// The rows of the input list: one path per row, in display order, repeats allowed.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace kestrium::app {

class InputFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Columns are made at start-up: only their header texts live here.
    void addColumn(const QString& header);

    // Appends one row per path, at the end, in the order given.
    void appendInputPaths(const QStringList& paths);
    const QStringList& paths() const { return m_paths; }
    QString path(int row) const { return m_paths.value(row); }
    void setPath(int row, const QString& path);
    void removePath(int row);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList m_headers;
    QStringList m_paths;
};

}  // namespace kestrium::app
