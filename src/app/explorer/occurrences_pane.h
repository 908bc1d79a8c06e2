// The occurrences pane: where one phrase occurs in a list of files, streaming into a table as the
// search finds it, with a status line, a Stop button and a cap on how many are listed until the
// user asks for all. A double-click opens the occurrence's file with the desktop.
//
// The search runs on a thread of its own and only drops what it finds into a locked batch; the
// window's thread takes the batch on a short timer and appends it to the table, so a frequent
// phrase in a big workbook never holds the window up.
#pragma once

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/desktop.h"
#include "run/occurrence_finder.h"

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace kestrium::app {

class OccurrencesModel;

struct OccurrenceQuery {
    std::vector<std::filesystem::path> files;
    std::string phrase;
    run::MatchOptions match;
    sheets::Engine engine = sheets::Engine::Builtin;
    // The columns the count read: only they are searched.
    run::ColumnChoice columns = {};
    // Only the rows of this group (see run::FindOptions): by columns.groupBy, or by each
    // file's group name in fileGroups.
    std::optional<std::string> group = {};
    std::vector<std::string> fileGroups = {};
};

class OccurrencesPane : public QWidget {
    Q_OBJECT
public:
    // How many occurrences are listed before the user asks for all of them.
    static constexpr uint64_t kDefaultCap = 10'000;

    OccurrencesPane(MessageBoxes& messages, DesktopShell& shell, QWidget* parent = nullptr);
    // Cancels the running search and waits for it.
    ~OccurrencesPane() override;

    // Cancels a running search (nothing more of it is listed), empties the list and starts
    // listing the phrase's occurrences, the first cap() of them.
    void showOccurrences(OccurrenceQuery query);
    // Asks the running search to stop: searchFinished() follows once it has.
    void stop();
    // Cancels a running search and empties the list and the status line.
    void clear();
    bool searching() const { return m_search != nullptr; }

    // 0 lists every occurrence. Takes effect with the next search.
    void setCap(uint64_t cap) { m_cap = cap; }
    uint64_t cap() const { return m_cap; }

    // Writes the listed occurrences as CSV through the safe whole-file writer; throws
    // results::ExportError naming the file and the cause.
    void exportCsv(const std::filesystem::path& file) const;

    QTableView* table() const { return m_table; }
    QLabel* statusLine() const { return m_status; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* showAllButton() const { return m_showAll; }
    OccurrencesModel& model() const { return *m_model; }
    int occurrenceCount() const;
    const run::Occurrence& occurrence(int row) const;
    const std::filesystem::path& fileOf(int row) const;

signals:
    // The search ended: all found, stopped by the user, or stopped at the cap.
    void searchFinished();

private:
    class Collector;

    void start(OccurrenceQuery query, uint64_t cap);
    void cancelSearch();
    void takeBatch();
    void finish();
    void openOccurrence(int row);
    void updateStatus();

    MessageBoxes& m_messages;
    DesktopShell& m_shell;
    uint64_t m_cap = kDefaultCap;

    OccurrenceQuery m_query;
    // The collector outlives the search that writes into it: the search is destroyed first.
    std::unique_ptr<Collector> m_collector;
    std::unique_ptr<run::OccurrenceSearch> m_search;
    bool m_stopRequested = false;
    bool m_capped = false;
    bool m_finished = false;
    uint64_t m_failedFiles = 0;
    uint64_t m_failedSheets = 0;
    QStringList m_failures;

    OccurrencesModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_showAll = nullptr;
    QTimer* m_drain = nullptr;
};

}  // namespace kestrium::app
