// The main window: every control, its start-up (Form_Load), and the handlers of its buttons,
// lists, boxes and text field. Each handler is a short list of numbered steps run through a
// Procedure, which reports failures; the work itself lives in the models, the counting core, the
// readers and the results library.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "app/desktop/desktop.h"
#include "app/desktop/procedure.h"
#include "app/desktop/workbook_viewer.h"
#include "app/explorer/phrase_explorer.h"
#include "counting/result_row.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QTreeView;

namespace kestrium::app {

class BackgroundTasks;
class CountingRun;
class InputFileModel;
class PhraseExplorer;
class ResultsModel;

// The window's pointer kinds.
enum PointerKind : int {
    kPointerDefault = 0,
    kPointerArrow = 1,
    kPointerBusy = 11,
    kPointerCustom = 99,
};

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(const Desktop& desktop, QWidget* parent = nullptr);
    ~Form1() override;

    // ---- set-up, before Form_Load ----
    // The folder the program looks in for its images, skin and samples (the program's own
    // folder unless set before Form_Load).
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }
    const QString& programFolder() const { return m_programFolder; }
    // Files read at once by a counting run (0: one per core).
    void setCountingThreads(unsigned threads) { m_countingThreads = threads; }
    // Shows the results workbook; the desktop's own viewer unless one is set here. It must
    // outlive the window.
    void setWorkbookViewer(WorkbookViewer* viewer);

    // Start-up, before the window is shown. False when the program must end instead.
    bool Form_Load();

    // ---- the lists ----
    // The input list: other code appends paths to it; a run reads them in order.
    void appendInputPaths(const QStringList& paths);
    InputFileModel& inputModel() { return *m_inputModel; }
    // The results list's rows, ticks and column captions, as the exports read them.
    ResultsModel& resultsModel() { return *m_resultsModel; }

    // ---- the phrase explorer ----
    // Opens the explorer over the last count (or brings it forward), with `phrase` selected if
    // given; with nothing counted yet, says so instead and gives null.
    PhraseExplorer* openExplorer(const QString& phrase = {});
    const ExplorerCount& lastCount() const { return m_counted; }
    // The results list's context menu for the row under the pointer (-1: none); the caller owns
    // it.
    QMenu* resultsMenu(int row);

    // ---- what is under way ----
    bool countingInProgress() const { return m_countingInProgress; }
    // Whether a folder scan or a dropped folder is still being collected off the window's thread.
    bool fileListWorkRunning() const;
    // Whether a folder scan (which shows the busy pointer) is still under way.
    bool folderScanInProgress() const { return m_folderScansRunning > 0; }
    // A results workbook is being written or handed to its viewer, off the window's thread.
    bool workbookExportInProgress() const;

    // ---- the desktop and the office engine ----
    const Desktop& desktop() const { return m_desktop; }
    const ErrorReporter& reporter() const { return m_reporter; }
    // The spreadsheet engine: the start-up check and the warning before a run.
    bool EnsureSpreadsheetAppStarts();
    // True when the run must not go on: it will use the office engine (chosen, or needed for a
    // file of the list), an office application of the user runs, and the user did not answer Yes.
    bool WarnIfExcelRunning();
    // Whether a workbook can be shown on this computer; a message says so when it cannot.
    bool SaveResultsAsExcelFileIsExcelInstalled();

    // ---- pointer and controls ----
    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int kind);
    bool hasCustomPointerImage() const { return m_hasCustomCursor; }
    QCheckBox* checkBox(int index) const { return m_check1.at(static_cast<size_t>(index)); }
    QLineEdit* moreText() const { return m_text1; }
    QPushButton* button(int number) const { return m_buttons.at(static_cast<size_t>(number)); }
    QTreeView* inputList() const { return m_listView1; }
    QTableView* resultsList() const { return m_listView2; }
    QProgressBar* progressBar() const { return m_progressBar1; }
    QString progressText() const { return m_progressText; }

    // ---- reordering the input list by dragging a row ----
    // A press arms it, a press on a row picks the row, each move over another row trades their
    // places, the release ends it. `point` is in the list's viewport coordinates.
    void ListView1_MouseDown();
    void ListView1_ItemClick(int row);
    void ListView1_MouseMove(const QPoint& point);
    void ListView1_MouseUp();
    bool dragArmed() const { return m_dragArmed; }
    int draggedRow() const { return m_draggedRow; }

signals:
    // A counting run has ended (after "Done."), or was refused by its checks.
    void countingFinished();

public slots:
    // The handlers, by file: form1.cpp holds the start-up, the settings, the help, the counting
    // run and the lists' removals; form1_file_list.cpp the input list's additions and dragging;
    // form1_results.cpp the results exports.
    void PushButton1_Click();   // "Add Excel File(s)"
    void PushButton2_Click();   // "Save Results As Excel File"
    void PushButton3_Click();   // "Clear List" of the input list
    void PushButton4_Click();   // "Add All Excel File(s) In Folder"
    void PushButton5_Click();   // "Help" on what a word is
    void PushButton6_Click();   // "Save Results As Text File"
    void PushButton7_Click();   // "Start Counting Phrases"
    void PushButton8_Click();   // "Copy Results To Clipboard"
    void PushButton9_Click();   // "Clear List" of the results
    void PushButton10_Click();  // "Help" on the "More:" text
    void PushButton11_Click();  // "Load Sample/Example Files"
    void ListView1_DblClick();
    void ListView1_KeyDown(int key);
    void ListView2_DblClick();
    void Check1_Click(int index);
    void Text1_Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct ResultsOutput;

    // Start-up.
    void createControls();
    void ApplySkin();
    void loadPointerImage(const QString& path);
    void recordSampleFiles();

    // The counting run: the input list's files as the run opens them, and its end from step 316
    // on.
    std::vector<std::filesystem::path> inputFiles() const;
    void finishCounting(std::vector<ResultRow>& rows);
    // A recount of the explorer's replaces the list.
    void showRecount(const ExplorerCount& count);
    void endCounting();

    // The input list's drops and row dragging on its viewport; true when taken.
    bool listView1ViewportEvent(QEvent* event);
    void ListView1_OLEDragDrop(const std::vector<std::string>& paths);
    void showListDragPointer();

    // The workbook export's state, made on first use.
    ResultsOutput& resultsOutput();

    // Progress and pointer.
    void setProgressText(const QString& text);
    void setProgressValue(int value);
    void applyPointer();
    void surfaceMouseMove();
    void buttonMouseMove();
    // Sets the pointer `kind` unless another long operation still needs the busy pointer.
    void endBusyPointer(int kind);

    Desktop m_desktop;
    ErrorReporter m_reporter;
    QString m_programFolder;
    unsigned m_countingThreads = 0;

    // The controls.
    std::array<QPushButton*, 12> m_buttons{};  // PushButton1 to PushButton11; [0] unused
    QGroupBox* m_frame1 = nullptr;
    std::array<QCheckBox*, 18> m_check1{};
    QLineEdit* m_text1 = nullptr;
    QLabel* m_label1 = nullptr;
    QTreeView* m_listView1 = nullptr;
    QTableView* m_listView2 = nullptr;
    QProgressBar* m_progressBar1 = nullptr;
    InputFileModel* m_inputModel = nullptr;
    ResultsModel* m_resultsModel = nullptr;
    QString m_progressText;

    // The pointer.
    int m_mousePointer = kPointerDefault;
    QCursor m_customCursor;
    bool m_hasCustomCursor = false;
    // The pointers the controls show while the window's pointer is the default.
    std::vector<std::pair<QPointer<QWidget>, QCursor>> m_ownCursors;

    // The counting run.
    bool m_countingInProgress = false;
    CountingRun* m_run = nullptr;
    std::shared_ptr<Procedure> m_runProcedure;  // reports of the run under way

    // The input list: the folder collections under way (cancelled when the window closes), and
    // the row being dragged.
    BackgroundTasks* m_fileListTasks = nullptr;
    int m_folderScansRunning = 0;
    QString m_lastFolder;
    bool m_dragArmed = false;
    int m_draggedRow = -1;  // none
    QCursor m_dragCursor;
    bool m_dragCursorLoaded = false;
    bool m_listShowsDragPointer = false;

    // The last count's rows as they came (whatever is later removed from the list) and how they
    // were counted, for the explorer; the run under way's files and lengths wait in m_counting.
    ExplorerCount m_counted;
    ExplorerCount m_counting;
    bool m_hasCounted = false;
    QPointer<PhraseExplorer> m_explorer;

    // The workbook export; its destruction waits for the workbook worker.
    std::shared_ptr<ResultsOutput> m_resultsOutput;
};

// The text after the last "/" of `path` (all of it when there is none).
QString FileNameFromPath(const QString& path);
// The number at the start of a text, blanks ignored ("1abc" gives 1, "abc" gives 0).
double leadingNumber(const QString& text);

}  // namespace kestrium::app
