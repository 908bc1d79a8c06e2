// The main window's results exports: the text file (PushButton6), the clipboard (PushButton8)
// and the workbook shown in a spreadsheet application (PushButton2). The text and the clipboard
// are built on the window's thread (a million rows take a fraction of a second); the workbook is
// written and handed to its viewer on a worker thread, from a copy of the rows, so the window keeps
// answering and rows removed meanwhile do not reach the worker.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "form1.h"
#include "results/clipboard_text.h"
#include "results/results_list.h"
#include "results/spreadsheet_table.h"
#include "results/text_export.h"
#include "results_model.h"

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

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString overwriteQuestion(const QString& path) {
    return "Are you sure you wish to overwrite " + path + " ?";
}

// A name typed without an extension gets ".xlsx", which is what the file holds and what the
// desktop opens it by; a leading dot (a hidden file's name) is no extension.
QString withWorkbookExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name.mid(1).contains('.')) return path;
    return path + ".xlsx";
}

// The ticks of the list, one per row, as the export tables read them.
std::vector<char> tickedStates(const ResultsModel& model) {
    std::vector<char> ticked(static_cast<size_t>(model.resultCount()));
    for (size_t i = 0; i < ticked.size(); ++i) ticked[i] = model.isTicked(static_cast<int>(i));
    return ticked;
}

// The results list as the workbook export reads it, copied when the export starts: the column
// captions as the list shows them and, for each row, its place and tick. Only ticked rows reach
// the sheet, so only they keep their texts; the copy of a million rows of which a few are ticked
// takes a few milliseconds.
class ResultsSnapshot : public results::ResultsTable {
public:
    explicit ResultsSnapshot(const ResultsModel& model) {
        const int columns = std::min(model.columnCount(), results::kResultsColumnCount);
        for (int c = 0; c < columns; ++c) {
            m_captions.push_back(model.columnCaption(c).toStdString());
        }
        const std::vector<ResultRow>& rows = model.rows();
        m_slot.assign(rows.size(), kNotTicked);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!model.isTicked(static_cast<int>(i))) continue;
            m_slot[i] = static_cast<uint32_t>(m_ticked.rowCount());
            m_ticked.append(rows[i], true);
        }
    }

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

// The ticked rows as padded columns on the clipboard; an empty list leaves the clipboard alone.
void CopyListViewToClipboard(const results::ResultsTable& list, Clipboard& clipboard) {
    const std::optional<std::string> text = results::clipboardText(list);
    if (!text) return;
    const QString copied = QString::fromStdString(*text);
    clipboard.clear();
    clipboard.setText(copied);
}

// Shown workbooks' folders are left behind when the window closes (see ~ResultsOutput); this
// clears those of earlier runs once nothing in them has changed for a week. Only this user's
// folders of this program's pattern, and never through a link.
void removeStaleWorkbookFolders(const QString& tempPath, const QString& keep) {
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-7);
    const QFileInfoList folders = QDir(tempPath).entryInfoList(
        {"kestrium-??????"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& info : folders) {
        if (info.isSymLink() || info.ownerId() != ::getuid()) continue;
        if (QDir(info.absoluteFilePath()) == QDir(keep)) continue;
        bool stale = info.lastModified().toUTC() < before;
        QDirIterator it(info.absoluteFilePath(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (stale && it.hasNext()) {
            it.next();
            stale = it.fileInfo().lastModified().toUTC() < before;
        }
        if (stale) QDir(info.absoluteFilePath()).removeRecursively();
    }
}

}  // namespace

// What the workbook export keeps between its steps and across presses.
struct Form1::ResultsOutput {
    ~ResultsOutput() {
        // The worker reads the snapshot and the viewer; it ends by itself within seconds.
        const bool writing = worker.joinable();
        if (writing) worker.join();
        // A workbook handed to a viewer (or being handed on as the window closes) may still be
        // loading there, or be open in place with the user's edits saved into it: its folder
        // outlives the window. A later run clears it once it has gone untouched for a week.
        if (folder && (shownAny || writing)) folder->setAutoRemove(false);
    }

    bridge::WorkbookViewer& workbookViewer() {
        if (!viewer) {
            if (!desktopViewer) desktopViewer = bridge::desktopWorkbookViewer();
            viewer = desktopViewer.get();
        }
        return *viewer;
    }

    // A new folder for one shown workbook, inside a private folder (mode 0700) that lives at least
    // as long as the window, since the viewer reads the file on its own time.
    QString newWorkbookFolder() {
        if (!folder) {
            folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestrium-XXXXXX");
            if (folder->isValid()) removeStaleWorkbookFolders(QDir::tempPath(), folder->path());
        }
        if (!folder->isValid()) {
            const QString cause = folder->errorString();
            folder.reset();  // tried again on the next press
            throw Failure("cannot create a temporary folder in '" +
                          QDir::toNativeSeparators(QDir::tempPath()) + "': " + cause);
        }
        const QString name = QString::number(++workbooks);
        if (!QDir(folder->path()).mkdir(name)) {
            throw Failure("cannot create a temporary folder in '" + folder->path() + "'");
        }
        return folder->path() + "/" + name;
    }

    bridge::WorkbookViewer* viewer = nullptr;
    std::unique_ptr<bridge::WorkbookViewer> desktopViewer;
    std::unique_ptr<QTemporaryDir> folder;
    int workbooks = 0;
    bool shownAny = false;  // a workbook was handed to a viewer
    std::thread worker;
    // The reports of the workbook export under way; empty when none is.
    std::shared_ptr<Procedure> procedure;

    // Writes `rows` to `file` on the worker and, when `show`, hands it to the viewer there.
    void writeWorkbook(Form1& form, std::shared_ptr<Procedure> run,
                       std::shared_ptr<const results::ResultsTable> rows,
                       std::filesystem::path file, bool show);
    // Back on the window's thread once the worker is done.
    void workbookWritten(Form1& form, const std::shared_ptr<Procedure>& run,
                         const std::shared_ptr<const results::ResultsTable>& rows,
                         const QString& failure, const bridge::ShowResult& shown, bool wasShown);
    // Offers to save the workbook as a file when nothing here can show it.
    void offerWorkbookFile(Form1& form, const std::shared_ptr<Procedure>& run,
                           std::shared_ptr<const results::ResultsTable> rows);
};

Form1::ResultsOutput& Form1::resultsOutput() {
    if (!m_resultsOutput) m_resultsOutput = std::make_shared<ResultsOutput>();
    return *m_resultsOutput;
}

void Form1::setWorkbookViewer(bridge::WorkbookViewer* viewer) {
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
    run->step(112, [&] { folder = output.newWorkbookFolder(); });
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
    bridge::WorkbookViewer* shower = show ? &workbookViewer() : nullptr;
    worker = std::thread([form = &form, run, rows, file, shower, show] {
        QString failure;
        bridge::ShowResult shown;
        try {
            bridge::writeResultsWorkbook(file, results::SpreadsheetTable(*rows));
            // Starting the viewer may wait a few seconds for the desktop to answer.
            if (shower) shown = shower->show(file);
        } catch (const std::bad_alloc&) {
            failure = "Out of memory";
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = "Unexpected failure";
        }
        // The window joins this thread before it goes, so it is still there; the call runs
        // on the window's thread.
        QMetaObject::invokeMethod(
            form,
            [form, run, rows, failure, shown, show] {
                ResultsOutput& out = form->resultsOutput();
                if (out.worker.joinable()) out.worker.join();
                out.workbookWritten(*form, run, rows, failure, shown, show);
            },
            Qt::QueuedConnection);
    });
}

void Form1::ResultsOutput::workbookWritten(Form1& form, const std::shared_ptr<Procedure>& run,
                                           const std::shared_ptr<const results::ResultsTable>& rows,
                                           const QString& failure, const bridge::ShowResult& shown,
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
    } else if (shown.outcome == bridge::ShowOutcome::Failed) {
        run->fail(168, QString::fromStdString(shown.message));
    }
    const bool noViewer = failure.isEmpty() && shown.outcome == bridge::ShowOutcome::NoViewer;
    if (failure.isEmpty() && shown.outcome == bridge::ShowOutcome::Shown) shownAny = true;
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
