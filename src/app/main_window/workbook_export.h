// The parts of the workbook export that outlast a press: the copy of the results list the worker
// writes from, and the private temporary folders that shown workbooks are written into.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "results/results_list.h"

class QTemporaryDir;

namespace kestrium::app {

class ResultsModel;

// The results list as the workbook export reads it, copied when the export starts: the column
// captions as the list shows them and, for each row, its place and tick. Only ticked rows reach
// the sheet, so only they keep their texts; the copy of a million rows of which a few are ticked
// takes a few milliseconds. Rows removed from the list afterwards stay in the copy.
class ResultsSnapshot : public results::ResultsTable {
public:
    explicit ResultsSnapshot(const ResultsModel& model);

    size_t rowCount() const override { return m_slot.size(); }
    int columnCount() const override { return static_cast<int>(m_captions.size()); }
    std::string_view caption(int column) const override {
        return m_captions.at(static_cast<size_t>(column));
    }
    std::string_view cell(size_t row, int column) const override {
        const uint32_t slot = m_slot.at(row);
        return slot == kNotTicked ? std::string_view() : m_ticked.cell(slot, column);
    }
    bool isTicked(size_t row) const override { return m_slot.at(row) != kNotTicked; }

private:
    static constexpr uint32_t kNotTicked = UINT32_MAX;
    std::vector<std::string> m_captions;
    std::vector<uint32_t> m_slot;  // per list row: its place in m_ticked
    results::ResultsList m_ticked;
};

// The folders shown workbooks are written into: one new folder per workbook, inside a private
// folder (mode 0700) of this program's pattern in the temporary folder. A viewer reads the file on
// its own time, so the private folder lives at least as long as this object; once a workbook was
// handed to a viewer (keepAfterwards) it outlives it, and a later run clears it when it has gone
// untouched for a week.
class WorkbookFolders {
public:
    WorkbookFolders();
    ~WorkbookFolders();
    WorkbookFolders(const WorkbookFolders&) = delete;
    WorkbookFolders& operator=(const WorkbookFolders&) = delete;

    // A new empty folder; throws Failure naming the folder and the cause when it cannot be made.
    QString newFolder();
    // A workbook in the folders may be in use after this object has gone.
    void keepAfterwards() { m_keep = true; }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    int m_made = 0;
    bool m_keep = false;
};

// Clears this user's workbook folders in `tempPath` (but `keep`) in which nothing has changed for
// a week. Never through a link.
void removeStaleWorkbookFolders(const QString& tempPath, const QString& keep);

// A name typed without an extension gets ".xlsx", which is what the file holds and what the
// desktop opens it by; a leading dot (a hidden file's name) is no extension.
QString withWorkbookExtension(const QString& path);

}  // namespace kestrium::app
