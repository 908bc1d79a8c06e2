// The rows of the input list: one file per row, in display order, repeats allowed.
//
// A row holds the file's path as the file system's bytes, not as text: a name that is not valid
// UTF-8 (unpacked from an old archive, say) cannot pass through text unchanged, and the file
// listed must be the file counted. The list shows such a name as best it can, with U+FFFD for
// each byte it cannot show.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <string>
#include <vector>

namespace kestrium::app {

class InputFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Columns are made at start-up: only their header texts live here.
    void addColumn(const QString& header);

    // Appends one row per path, at the end, in the order given: paths as text, or as the file
    // system's bytes.
    void appendInputPaths(const QStringList& paths);
    void appendFileNames(const std::vector<std::string>& names);
    // The rows as the list shows them.
    QStringList paths() const;
    QString path(int row) const;
    // The rows as the file system knows them: these are the files to read.
    const std::vector<std::string>& fileNames() const { return m_names; }
    std::string fileName(int row) const;
    void swapRows(int first, int second);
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
    std::vector<std::string> m_names;
};

}  // namespace kestrium::app
