// The Phrase Explorer: a window of its own over the last count's phrases, with a filter bar
// above the table and the number of phrases shown under it. Its size, place and options are
// kept in the settings store between runs. It can count the same files again with punctuation
// at word edges set apart, in the background, and with the columns chosen in its Columns dialog:
// the words of some columns counted, the numbers of others added up per phrase, with ratios of
// those totals; the sums and ratios then stand in the table after the counts.
#pragma once

#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/desktop/desktop.h"
#include "app/explorer/explorer_columns.h"
#include "counting/result_row.h"
#include "counting/word_edges.h"
#include "app/explorer/explorer_groups.h"
#include "counting/word_segmenter.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace kestrium::app {

class BackgroundTasks;
class ColumnsDialog;
class CountingRun;
class KeynessChart;
class OccurrencesPane;
class PhraseChart;
class PhraseExplorerModel;
struct RowsView;

// A count as the explorer needs it: its rows, and how they were counted, so that the same files
// can be counted again and a phrase is looked for as the count matched it.
struct ExplorerCount {
    std::shared_ptr<const std::vector<ResultRow>> rows;
    std::vector<std::filesystem::path> files;
    std::vector<int> lengths;
    sheets::Engine engine = sheets::Engine::Builtin;
    unsigned threads = 0;  // 0: one per core
    Punctuation punctuation = Punctuation::Keep;
    WordRule words = WordRule::Spaces;
    // The columns counted and summed (none chosen: the whole row), and the names the count
    // found for the summed ones, in the choice's order.
    run::ColumnChoice columns = {};
    std::vector<std::string> sumNames = {};
    // A count by group: each group's tally (the rows are theirs merged), and each file's group
    // name when each file is a group; none otherwise.
    std::shared_ptr<const run::GroupedTally> groups = {};
    std::vector<std::string> fileGroups = {};
    // The groups' tallies merged, kept so that comparing a group needs no merge of the rest.
    std::shared_ptr<const PhraseTally> whole = {};
};

class PhraseExplorer : public QDialog {
    Q_OBJECT
public:
    PhraseExplorer(const Desktop& desktop, ExplorerCount count, QWidget* parent = nullptr);
    ~PhraseExplorer() override;

    // Shows another count (the main window counted again); the filter and the sort stay, and so
    // does the selected phrase if it is still shown. A recount under way is cancelled.
    void setCount(ExplorerCount count);
    const ExplorerCount& count() const { return m_count; }

    // Counts the same files and lengths again, punctuation set apart at word edges or not as the
    // box beside the Recount button says. The rows replace the shown ones when it ends, and
    // recounted() hands them on.
    void recount();
    void cancelRecount();
    bool recounting() const;
    // Whether Recount may start (not while the main window counts).
    void setRecountAllowed(bool allowed);

    // Selects the phrase's row and scrolls to it; false when the filter hides it or it is not
    // listed.
    bool selectPhrase(const QString& phrase);
    // Selects the phrase if shown, and lists its occurrences whether shown or not.
    void showWhere(const QString& phrase);

    PhraseExplorerModel& model() { return *m_model; }
    QTableView* table() const { return m_table; }
    QLineEdit* filterText() const { return m_text; }
    QCheckBox* regexBox() const { return m_regex; }
    QSpinBox* minFrequencyBox() const { return m_minFrequency; }
    QSpinBox* minRowsBox() const { return m_minRows; }
    QCheckBox* foldBox() const { return m_fold; }
    QCheckBox* stopWordsBox() const { return m_stopWords; }
    QLabel* statusLine() const { return m_status; }
    PhraseChart* chart() const { return m_chart; }
    OccurrencesPane* occurrences() const { return m_occurrences; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* stopWordListButton() const { return m_stopWordList; }
    QAction* copyAction() const { return m_copy; }
    // The exports' background work, for tests that wait for it.
    bool exporting() const;

    // What the Export button's menu and the stop-word list's menu do.
    void exportView(bool workbook);
    void exportOccurrences();
    void chooseStopWordFile();
    // The built-in list for an empty name. False (after a message unless `quiet`) when the file
    // cannot be read; the list in use stays then.
    bool useStopWordFile(const QString& name, bool quiet = false);
    void copySelectedRows();
    QCheckBox* splitPunctuationBox() const { return m_splitPunctuation; }
    QCheckBox* splitUnspacedBox() const { return m_splitUnspaced; }
    QPushButton* recountButton() const { return m_recountButton; }
    QPushButton* cancelRecountButton() const { return m_cancelRecount; }
    QProgressBar* recountProgress() const { return m_recountProgress; }
    QLabel* recountLine() const { return m_recountLine; }

    // The Columns dialog: opened beside the window; OK takes its choice (see setColumns).
    QPushButton* columnsButton() const { return m_columnsButton; }
    ColumnsDialog* openColumnsDialog();
    ColumnsDialog* columnsDialog() const;
    // The columns the next recount reads and sums, and the ratios shown; remembered in the
    // settings. The ratios show at once over the count's sums; the choice of columns at the
    // next recount.
    void setColumns(const ExplorerColumns& columns);
    const ExplorerColumns& columns() const { return m_columns; }

    // A count by group: the group box lists "All" and each group with its rows; a group shows
    // that group's phrases, and with "Compare with the rest" its keyness against the others.
    QComboBox* groupBox() const { return m_group; }
    QCheckBox* compareBox() const { return m_compare; }
    KeynessChart* keynessChart() const { return m_keynessChart; }
    // The view the table shows (the one asked for may still be worked out).
    const GroupView& groupView() const { return m_view; }
    // Shows the view asked for now: its rows are worked out and filtered meanwhile.
    void waitForGroup();

signals:
    // A recount ended; the explorer shows its rows already.
    void recounted(const ExplorerCount& count);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* createRecountBar();
    void recountFinished(std::vector<ResultRow>& rows);
    void showRecounting(bool running);
    void updateRecountButton();
    QString selectedPhrase() const;
    void selectionChanged();
    void listOccurrences(const QString& phrase);
    RowsView shownRows() const;
    // The name to save to, with `extension` added to a name without one, after asking before
    // an existing file is replaced; empty when the user cancels.
    QString askSaveName(const QString& caption, const QString& filter, const QString& extension);
    void applyFilter();
    void updateValueColumns();
    // Says in the recount line that the columns chosen are not those counted.
    void noteColumnsToRecount();
    void updateChart();
    void restoreSettings();
    void saveSettings();
    // The group box and the compare box for the count's groups; asks for the view they say.
    void updateGroups();
    void askGroupView();
    void groupRowsReady(GroupView view, std::shared_ptr<const std::vector<ResultRow>> rows);
    // The value columns of a view: the count's sums and ratios, and a comparison's keyness.
    std::shared_ptr<const ValueColumns> valueColumnsFor(const GroupView& view) const;
    // Widths and the sort arrow for value columns come and gone with a view's rows.
    void fitValueColumns();
    void updateKeynessChart();

    Desktop m_desktop;
    SettingsStore& m_settings;
    ExplorerCount m_count;
    PhraseExplorerModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLineEdit* m_text = nullptr;
    QCheckBox* m_regex = nullptr;
    QSpinBox* m_minFrequency = nullptr;
    QSpinBox* m_minRows = nullptr;
    QCheckBox* m_fold = nullptr;
    QCheckBox* m_stopWords = nullptr;
    QLabel* m_status = nullptr;
    PhraseChart* m_chart = nullptr;
    OccurrencesPane* m_occurrences = nullptr;
    QSplitter* m_phrasesSplitter = nullptr;
    QSplitter* m_mainSplitter = nullptr;
    QToolButton* m_export = nullptr;
    QAction* m_exportOccurrences = nullptr;
    QToolButton* m_stopWordList = nullptr;
    QString m_stopWordFile;  // empty: the built-in list
    QAction* m_copy = nullptr;
    QString m_listedPhrase;  // whose occurrences the pane lists
    BackgroundTasks* m_exportTasks = nullptr;

    CountingRun* m_recount = nullptr;
    ExplorerCount m_recounting;  // the count under way: the rows are still to come
    bool m_recountAllowed = true;
    bool m_recountFailed = false;
    QCheckBox* m_splitPunctuation = nullptr;
    QCheckBox* m_splitUnspaced = nullptr;
    QPushButton* m_recountButton = nullptr;
    QPushButton* m_cancelRecount = nullptr;
    QProgressBar* m_recountProgress = nullptr;
    QLabel* m_recountLine = nullptr;

    ExplorerColumns m_columns;
    QPushButton* m_columnsButton = nullptr;
    QPointer<ColumnsDialog> m_columnsDialog;

    QComboBox* m_group = nullptr;
    QLabel* m_groupLabel = nullptr;
    QCheckBox* m_compare = nullptr;
    QStackedWidget* m_chartStack = nullptr;
    KeynessChart* m_keynessChart = nullptr;
    GroupRowsWorker* m_groupRows = nullptr;
    GroupView m_view;            // of the rows the model has
    int m_fittedColumns = -1;    // the columns fitValueColumns() last sized
    bool m_viewChanged = false;  // the next rows shown are another view's: shown from the top
    // The rows of the view shown, and those of the view before, let go of off the window's
    // thread once the table no longer shows them.
    std::shared_ptr<const std::vector<ResultRow>> m_viewRows;
    std::shared_ptr<const std::vector<ResultRow>> m_releasedRows;
};

}  // namespace kestrium::app
