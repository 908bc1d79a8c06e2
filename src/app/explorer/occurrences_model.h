// The occurrences pane's table: every occurrence of one phrase as the search finds it, with the
// file, sheet and cell that hold it and the words around it, laid out as a keyword-in-context
// view. Rows only ever arrive at the end, a batch at a time, so the view is told of each batch
// as an insertion and keeps its scroll position and selection while the list grows.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <vector>

#include "run/occurrence_finder.h"

namespace kestrium::app {

class OccurrencesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kFile, kSheet, kCell, kLeft, kPhrase, kRight, kColumnCount };

    explicit OccurrencesModel(QObject* parent = nullptr);

    // Empties the list and names the files searched (occurrences refer to them by index).
    void reset(std::vector<std::filesystem::path> files);
    // Adds occurrences found in the files given to reset(), in the search's reading order.
    void append(std::vector<run::Occurrence> found);

    int occurrenceCount() const { return static_cast<int>(m_rows.size()); }
    const run::Occurrence& occurrence(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::filesystem::path& fileOf(int row) const {
        return m_files.at(occurrence(row).fileIndex);
    }
    // Distinct rows (file, sheet and row) and files among the occurrences listed.
    uint64_t distinctRows() const { return m_distinctRows; }
    uint64_t distinctFiles() const { return m_distinctFiles; }

    // Every occurrence as CSV: a header, then File, Sheet, Cell, Left, Phrase, Right and the
    // file's full Path, lines ended by CR LF.
    std::string csv() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<std::filesystem::path> m_files;
    // A deque, so that growing the list never moves the occurrences already listed: a vector's
    // reallocation of hundreds of thousands of them would hold the window up.
    std::deque<run::Occurrence> m_rows;
    uint64_t m_distinctRows = 0;
    uint64_t m_distinctFiles = 0;
    QFont m_bold;
};

}  // namespace kestrium::app
