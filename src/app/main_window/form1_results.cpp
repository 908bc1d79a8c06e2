// The main window's results exports: the text file (PushButton6), the clipboard (PushButton8)
// and the workbook shown in a spreadsheet application (PushButton2). The text and the clipboard
// are built on the window's thread (a million rows take a fraction of a second); the workbook is
// written and handed to its viewer on a worker thread, from a copy of the rows, so the window keeps
// answering and rows removed meanwhile do not reach the worker.
#include <QFileInfo>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/background_tasks.h"
#include "app/desktop/save_names.h"
#include "app/main_window/form1.h"
#include "app/main_window/results_model.h"
#include "app/main_window/workbook_export.h"
#include "results/clipboard_text.h"
#include "results/spreadsheet_table.h"
#include "results/text_export.h"

namespace kestrium::app {

namespace {

const char* const kSaveTitle = "Save";
// Files without a dot in their name are listed as well: "*" rather than "*.*".
const char* const kTextFilter = "Text Files (*.txt);;All Files (*)";
const char* const kWorkbookFilter = "Excel Files (*.xlsx);;All Files (*)";
const char* const kWorkbookName = "Results.xlsx";

const char* const kNotInstalledProbe =
    "Excel is not installed on this computer. You need to have it installed to use this software "
    "without error.";
const char* const kNotInstalledFeature =
    "Excel is not installed on this computer. You need to have it installed to use this feature.";

// The ticks of the list, one per row, as the export tables read them.
std::vector<char> tickedStates(const ResultsModel& model) {
    std::vector<char> ticked(static_cast<size_t>(model.resultCount()));
    for (size_t i = 0; i < ticked.size(); ++i) ticked[i] = model.isTicked(static_cast<int>(i));
    return ticked;
}

// The ticked rows as padded columns on the clipboard; an empty list leaves the clipboard alone.
void CopyListViewToClipboard(const results::ResultsTable& list, Clipboard& clipboard) {
    const std::optional<std::string> text = results::clipboardText(list);
    if (!text) return;
    const QString copied = QString::fromStdString(*text);
    clipboard.clear();
    clipboard.setText(copied);
}

}  // namespace

// What the workbook export keeps between its steps and across presses.
struct Form1::ResultsOutput {
    ~ResultsOutput() {
        // A workbook handed to a viewer (or being handed on as the window closes) may still be
        // loading there, or be open in place with the user's edits saved into it: its folder
        // outlives the window. The worker reads the snapshot and the viewer; it ends by itself
        // within seconds, and `tasks`, going first, waits for it.
        if (shownAny || tasks.running()) folders.keepAfterwards();
    }

    WorkbookViewer& workbookViewer() {
        if (!viewer) {
            if (!desktopViewer) desktopViewer = desktopWorkbookViewer();
            viewer = desktopViewer.get();
        }
        return *viewer;
    }

    WorkbookViewer* viewer = nullptr;
    std::unique_ptr<WorkbookViewer> desktopViewer;
    WorkbookFolders folders;
    bool shownAny = false;  // a workbook was handed to a viewer
    // The reports of the workbook export under way; empty when none is.
    std::shared_ptr<Procedure> procedure;
    BackgroundTasks tasks;  // after `folders`: the worker ends before the folders may go

    // Writes `rows` to `file` on the worker and, when `show`, hands it to the viewer there.
    void writeWorkbook(Form1& form, std::shared_ptr<Procedure> run,
                       std::shared_ptr<const results::ResultsTable> rows,
                       std::filesystem::path file, bool show);
    // Back on the window's thread once the worker is done.
    void workbookWritten(Form1& form, const std::shared_ptr<Procedure>& run,
                         const std::shared_ptr<const results::ResultsTable>& rows,
                         const QString& failure, const ShowResult& shown, bool wasShown);
    // Offers to save the workbook as a file when nothing here can show it.
    void offerWorkbookFile(Form1& form, const std::shared_ptr<Procedure>& run,
                           std::shared_ptr<const results::ResultsTable> rows);
};

Form1::ResultsOutput& Form1::resultsOutput() {
    if (!m_resultsOutput) m_resultsOutput = std::make_shared<ResultsOutput>();
    return *m_resultsOutput;
}

void Form1::setWorkbookViewer(WorkbookViewer* viewer) {
    resultsOutput().viewer = viewer;
}

bool Form1::workbookExportInProgress() const {
    return m_resultsOutput && m_resultsOutput->procedure;
}

void Form1::endBusyPointer(int kind) {
    // Another long operation still under way keeps the busy pointer, and with it the guard on the
    // row-removing handlers.
    if (m_countingInProgress || folderScanInProgress() || workbookExportInProgress()) return;
    setMousePointer(kind);
}

// ---- text file ----

void Form1::PushButton6_Click() {
    Procedure run("PushButton6_Click", m_reporter);
    // The dialog asks nothing about an existing file: the question below does.
    QString name;
    run.step(114, [&] { name = m_desktop.files.saveFileName(kSaveTitle, {}, kTextFilter); });
    if (run.test(118, [&] { return name.isEmpty(); })) return;
    bool overwrite = true;
    if (run.test(120, [&] { return QFileInfo::exists(name); })) {
        run.step(122, [&] { overwrite = m_desktop.messages.question(overwriteQuestion(name)); });
    }
    if (run.test(126, [&] { return !overwrite; })) return;
    run.step(128, [&] { setMousePointer(kPointerBusy); });
    // The file is written whole beside its target and only then put in its place, so a failure
    // leaves the earlier file as it was and is reported once.
    run.step(136, [&] {
        const std::vector<char> ticked = tickedStates(*m_resultsModel);
        const results::CountedRowsTable table(m_resultsModel->rows(), ticked);
        results::saveTextExport(table, localPath(name));
    });
    run.step(142, [&] { endBusyPointer(kPointerArrow); });
}

// ---- clipboard ----

void Form1::PushButton8_Click() {
    Procedure run("PushButton8_Click", m_reporter);
    run.step(106, [&] {
        const std::vector<char> ticked = tickedStates(*m_resultsModel);
        const results::CountedRowsTable table(m_resultsModel->rows(), ticked);
        CopyListViewToClipboard(table, m_desktop.clipboard);
    });
    run.step(108, [&] {
        m_desktop.messages.information(
            QString("Results have been copied to the clipboard.") + "\r\r" +
            "Click a text area where you normally type and press Ctrl+V to paste the clipboard.");
    });
}

// ---- workbook ----

bool Form1::SaveResultsAsExcelFileIsExcelInstalled() {
    // Failures here are not reported: whatever fails counts as "not installed".
    bool installed = true;
    try {
        installed = resultsOutput().workbookViewer().available();
    } catch (...) {
        installed = false;
    }
    if (!installed) {
        try {
            m_desktop.messages.information(kNotInstalledProbe);
        } catch (...) {
        }
    }
    return installed;
}

void Form1::PushButton2_Click() {
    ResultsOutput& output = resultsOutput();
    // One workbook at a time: a press while one is written does nothing.
    if (output.procedure) return;
    auto run = std::make_shared<Procedure>("PushButton2_Click", m_reporter);
    bool installed = true;
    run->step(100, [&] { installed = SaveResultsAsExcelFileIsExcelInstalled(); });
    if (!installed) {
        run->step(172, [&] { m_desktop.messages.information(kNotInstalledFeature); });
        // Nothing here can show a workbook: the user may still have it as a file.
        output.offerWorkbookFile(*this, run, nullptr);
        return;
    }
    if (run->test(108, [&] { return m_resultsModel->resultCount() == 0; })) return;
    run->step(110, [&] { setMousePointer(kPointerBusy); });
    QString folder;
    run->step(112, [&] { folder = output.folders.newFolder(); });
    std::shared_ptr<const results::ResultsTable> rows;
    if (!folder.isEmpty()) {
        run->step(114, [&] { rows = std::make_shared<ResultsSnapshot>(*m_resultsModel); });
    }
    if (!rows) {
        run->step(170, [&] { endBusyPointer(kPointerDefault); });
        return;
    }
    output.writeWorkbook(*this, run, rows, localPath(folder + "/" + kWorkbookName), true);
}

void Form1::ResultsOutput::writeWorkbook(Form1& form, std::shared_ptr<Procedure> run,
                                         std::shared_ptr<const results::ResultsTable> rows,
                                         std::filesystem::path file, bool show) {
    procedure = run;
    WorkbookViewer* shower = show ? &workbookViewer() : nullptr;
    auto shown = std::make_shared<ShowResult>();
    tasks.start(
        [rows, file, shower, shown](TaskControl&) {
            results::writeResultsWorkbook(file, results::SpreadsheetTable(*rows));
            // Starting the viewer may wait a few seconds for the desktop to answer.
            if (shower) *shown = shower->show(file);
        },
        [this, form = &form, run, rows, shown, show](std::exception_ptr failure) {
            workbookWritten(*form, run, rows, failure ? failureText(failure) : QString(), *shown,
                            show);
        });
}

void Form1::ResultsOutput::workbookWritten(Form1& form, const std::shared_ptr<Procedure>& run,
                                           const std::shared_ptr<const results::ResultsTable>& rows,
                                           const QString& failure, const ShowResult& shown,
                                           bool wasShown) {
    if (!wasShown) {
        // A workbook the user asked to keep as a file.
        if (!failure.isEmpty()) run->fail(184, failure);
        procedure.reset();
        run->step(186, [&] { form.endBusyPointer(kPointerDefault); });
        return;
    }
    if (!failure.isEmpty()) {
        // The workbook could not be made: one report, and the export ends.
        run->fail(114, failure);
    } else if (shown.outcome == ShowOutcome::Failed) {
        run->fail(168, QString::fromStdString(shown.message));
    }
    const bool noViewer = failure.isEmpty() && shown.outcome == ShowOutcome::NoViewer;
    if (failure.isEmpty() && shown.outcome == ShowOutcome::Shown) shownAny = true;
    procedure.reset();
    run->step(170, [&] { form.endBusyPointer(kPointerDefault); });
    if (noViewer) {
        run->step(172, [&] { form.m_desktop.messages.information(kNotInstalledFeature); });
        offerWorkbookFile(form, run, rows);
    }
}

void Form1::ResultsOutput::offerWorkbookFile(Form1& form, const std::shared_ptr<Procedure>& run,
                                             std::shared_ptr<const results::ResultsTable> rows) {
    if (!rows && form.m_resultsModel->resultCount() == 0) return;
    if (procedure) return;  // a workbook is being written already
    QString name;
    run->step(174,
              [&] { name = form.m_desktop.files.saveFileName(kSaveTitle, {}, kWorkbookFilter); });
    if (name.isEmpty()) return;
    name = withWorkbookExtension(name);
    bool overwrite = true;
    if (run->test(176, [&] { return QFileInfo::exists(name); })) {
        run->step(178,
                  [&] { overwrite = form.m_desktop.messages.question(overwriteQuestion(name)); });
    }
    if (!overwrite) return;
    // The dialogs let other handlers run: another export may have begun meanwhile.
    if (procedure) return;
    run->step(180, [&] { form.setMousePointer(kPointerBusy); });
    if (!rows) {
        run->step(182, [&] { rows = std::make_shared<ResultsSnapshot>(*form.m_resultsModel); });
    }
    if (!rows) {
        run->step(186, [&] { form.endBusyPointer(kPointerDefault); });
        return;
    }
    writeWorkbook(form, run, rows, localPath(name), false);
}

}  // namespace kestrium::app
