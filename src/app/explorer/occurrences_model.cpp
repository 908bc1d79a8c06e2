/*
 * Holds every occurrence of one phrase for the occurrences table. reset() names the searched files
 * and empties the list; append() then adds each batch at the end, counting distinct files and rows
 * as it goes. Each occurrence names its file only by fileIndex into the model's own list, so
 * reset() must come first, and an index past that list throws std::out_of_range from at(). data()
 * and headerData() serve the six columns from that list, and csv() writes the same fields plus
 * each file's full path.
 */
#include "occurrences_model.h"

#include <string_view>
#include <utility>

#include "results/csv_text.h"

namespace kestrium::app {

namespace {

QString qText(const std::string& text) {
    // The explicit size keeps every byte of the string, embedded NULs included, rather than
    // stopping at the first one.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

OccurrencesModel::OccurrencesModel(QObject* parent) : QAbstractTableModel(parent) {
    m_bold.setBold(true);
}

void OccurrencesModel::reset(std::vector<std::filesystem::path> files) {
    beginResetModel();
    m_files = std::move(files);
    // Swapping with an empty deque lets go of its blocks, where clear() may keep them for reuse.
    std::deque<run::Occurrence>().swap(m_rows);
    m_distinctRows = 0;
    m_distinctFiles = 0;
    endResetModel();
}

void OccurrencesModel::append(std::vector<run::Occurrence> found) {
    // An empty batch must not reach beginInsertRows, whose last row would then lie before its
    // first.
    if (found.empty()) return;
    const int first = occurrenceCount();
    // With 10 rows listed and 3 found, rows 10 to 12 are announced as inserted.
    beginInsertRows({}, first, first + static_cast<int>(found.size()) - 1);
    for (run::Occurrence& occurrence : found) {
        // The search finds a row's occurrences one after another and a file's rows in order, so
        // a row or file differing from the last one listed has not been listed before.
        const run::Occurrence* last = m_rows.empty() ? nullptr : &m_rows.back();
        // The counts rest on the search's order: if a file's occurrences came split by another
        // file's, that file would be counted twice.
        if (!last || last->fileIndex != occurrence.fileIndex) ++m_distinctFiles;
        if (!last || last->fileIndex != occurrence.fileIndex ||
            last->sheetIndex != occurrence.sheetIndex || last->row != occurrence.row) {
            ++m_distinctRows;
        }
        // The path is the model's own list's; a copy per occurrence would only take memory.
        occurrence.file.clear();
        m_rows.push_back(std::move(occurrence));
    }
    endInsertRows();
}

std::string OccurrencesModel::csv() const {
    std::string out = "File,Sheet,Cell,Left,Phrase,Right,Path\r\n";
    for (const run::Occurrence& row : m_rows) {
        const std::filesystem::path& file = m_files.at(row.fileIndex);
        // Each of the six fields is followed by a comma; the path closes the line, so a line holds
        // seven fields.
        for (const std::string& field :
             {file.filename().string(), row.sheet, row.cell, row.left, row.phrase, row.right}) {
            out += results::csvField(field);
            out.push_back(',');
        }
        out += results::csvField(file.string());
        out += "\r\n";
    }
    return out;
}

int OccurrencesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : occurrenceCount();
}

int OccurrencesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant OccurrencesModel::data(const QModelIndex& index, int role) const {
    // A row at or past the count gives an empty value for every role.
    if (!index.isValid() || index.row() >= occurrenceCount()) return {};
    const run::Occurrence& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case kFile:
                    return QString::fromStdString(m_files.at(row.fileIndex).filename().string());
                case kSheet:
                    return qText(row.sheet);
                case kCell:
                    return qText(row.cell);
                case kLeft:
                    return qText(row.left);
                case kPhrase:
                    return qText(row.phrase);
                case kRight:
                    return qText(row.right);
            }
            break;
        case Qt::ToolTipRole:
            switch (index.column()) {
                case kFile:
                    return QString::fromStdString(m_files.at(row.fileIndex).string());
                // The contexts are elided in narrow columns: the whole line is a hover away.
                case kLeft:
                case kPhrase:
                case kRight:
                    // trimmed() drops the joining space where a context is empty, e.g. a phrase at
                    // the start of its cell.
                    return (qText(row.left) + " " + qText(row.phrase) + " " + qText(row.right))
                        .trimmed();
            }
            break;
        case Qt::TextAlignmentRole:
            // The left context ends where the phrase starts, so that the phrases of all rows
            // stand in one column.
            if (index.column() == kLeft) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (index.column() == kPhrase) return m_bold;
            break;
    }
    return {};
}

QVariant OccurrencesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kFile:
            return QString("File");
        case kSheet:
            return QString("Sheet");
        case kCell:
            return QString("Cell");
        case kLeft:
            return QString("Left");
        case kPhrase:
            return QString("Phrase");
        case kRight:
            return QString("Right");
    }
    return {};
}

}  // namespace kestrium::app
