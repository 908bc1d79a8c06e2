// The main window's input file list: adding files through the file dialog, the folder scan,
// files and folders dropped from a file manager, the sample files, and reordering rows by
// dragging them. The folder collections run as background tasks, so the window stays usable
// while a large tree is read; their rows are appended on the window's thread when they are done.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/background_tasks.h"
#include "app/main_window/form1.h"
#include "app/main_window/input_file_model.h"
#include "filelist/add_files.h"
#include "filelist/file_drop.h"
#include "filelist/folder_scan.h"
#include "filelist/sample_files.h"

namespace kestrium::app {

namespace {

const char* const kAddFilesTitle = "Add File(s) - Hold Ctrl to select multiple files";
// One entry, "Excel Files (*.xls*)" listing the names that match "*.xls*".
const char* const kAddFilesFilter = "Excel Files (*.xls*)";
const char* const kFolderTitle = "Please select folder:";
const char* const kFolderExtension = "xls*";
const char* const kOpenSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";

// The entry of `folder` whose name shows as `text`, when there is exactly one; else nothing.
std::optional<std::string> entryShownAs(const std::string& folder, const QString& text) {
    std::optional<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? "/" : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (QFile::decodeName(QByteArray::fromStdString(name)) != text) continue;
        if (found) return std::nullopt;  // two names show alike: which one is meant is unknown
        found = name;
    }
    return found;
}

// Paths cross into the file-list library as the bytes the file system knows them by. Text cannot
// hold a name that is not valid UTF-8: its stray bytes come from a dialog as U+FFFD. When the path
// so written names nothing, each part holding one is taken as the one entry of its folder that
// shows alike, so the file the user picked is the file listed.
std::string toPath(const QString& path) {
    std::string bytes = QFile::encodeName(path).toStdString();
    std::error_code ec;
    if (!path.contains(QChar::ReplacementCharacter) ||
        std::filesystem::symlink_status(bytes, ec).type() !=
            std::filesystem::file_type::not_found) {
        return bytes;
    }
    std::string resolved;
    const QStringList parts = path.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        std::string part = QFile::encodeName(parts[i]).toStdString();
        if (parts[i].contains(QChar::ReplacementCharacter)) {
            if (auto found = entryShownAs(resolved, parts[i])) part = std::move(*found);
        }
        if (i > 0) resolved += '/';
        resolved += part;
    }
    return resolved;
}

QString fromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::vector<std::string> toPaths(const QStringList& paths) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths) out.push_back(toPath(path));
    return out;
}

// The window's settings as the sample-file routines read and write them.
class SettingsValues : public filelist::KeyValueStore {
public:
    explicit SettingsValues(SettingsStore& store) : m_store(store) {}
    std::string get(const std::string& key, const std::string& defaultValue) const override {
        return m_store.read(QString::fromUtf8(key), QString::fromUtf8(defaultValue))
            .toUtf8()
            .toStdString();
    }
    void set(const std::string& key, const std::string& value) override {
        m_store.write(QString::fromUtf8(key), QString::fromUtf8(value));
    }

private:
    SettingsStore& m_store;
};

}  // namespace

bool Form1::fileListWorkRunning() const {
    return m_fileListTasks->running();
}

// ---- "Add Excel File(s)" ----

void Form1::PushButton1_Click() {
    Procedure run("PushButton1_Click", m_reporter);
    // Steps 100 to 106 set up the dialog: the title and filter below, several files allowed, no
    // start folder. Names typed into it are returned whether such files exist or not.
    QStringList chosen;
    run.step(108, [&] {
        chosen = m_desktop.files.openFileNames(kAddFilesTitle, QString(), kAddFilesFilter);
    });
    if (run.test(110, [&] { return chosen.isEmpty(); })) return;
    std::vector<std::string> paths;
    run.step(112, [&] { paths = toPaths(chosen); });
    if (run.test(114, [&] { return paths.size() == 1; })) {
        // One file: its path exactly as the dialog gave it.
        run.step(118, [&] { m_inputModel->appendFileNames({paths.front()}); });
        return;
    }
    std::vector<std::string> rows;
    run.step(130, [&] { rows = filelist::rowsFromChosenFiles(paths); });
    run.step(132, [&] { m_inputModel->appendFileNames(rows); });
}

// ---- "Add All Excel File(s) In Folder" ----

void Form1::PushButton4_Click() {
    auto run = std::make_shared<Procedure>("PushButton4_Click", m_reporter);
    QString extension;
    run->step(100, [&] { extension = kFolderExtension; });
    run->step(104, [&] { m_desktop.settings.write("Extension", extension); });
    QString chosen;
    run->step(106, [&] {
        m_lastFolder = m_desktop.settings.read("LastFolder", "");
        // A folder that has gone since leaves the chooser at its own default.
        const QString start = QFileInfo(m_lastFolder).isDir() ? m_lastFolder : QString();
        chosen = m_desktop.files.existingFolder(kFolderTitle, start);
    });
    if (run->test(108, [&] { return chosen.isEmpty(); })) return;
    run->step(333, [&] { m_lastFolder = chosen; });
    run->step(334, [&] { m_desktop.settings.write("LastFolder", m_lastFolder); });
    run->step(110, [&] { setMousePointer(kPointerBusy); });
    std::string folder;
    std::string pattern;
    run->step(112, [&] {
        folder = toPath(chosen);
        pattern = "*." + extension.toStdString();
    });
    ++m_folderScansRunning;
    auto rows = std::make_shared<std::vector<std::string>>();
    m_fileListTasks->start(
        [folder, pattern, rows](TaskControl& control) {
            const std::atomic<bool>& cancel = control.cancelFlag();
            filelist::ScanResult scan = filelist::scanFolder(
                folder, pattern, [&cancel](const filelist::ScanProgress&) { return !cancel; });
            *rows = std::move(scan.files);
        },
        [this, run, rows](std::exception_ptr failure) {
            --m_folderScansRunning;
            if (failure) run->fail(114, failureText(failure));
            run->step(128, [&] { m_inputModel->appendFileNames(*rows); });
            run->step(132, [&] {
                // Another scan or a counting run still at work keeps the busy pointer.
                if (m_folderScansRunning == 0 && !m_countingInProgress) {
                    setMousePointer(kPointerDefault);
                }
            });
        });
}

// ---- drag and drop from other programs ----

void Form1::ListView1_OLEDragDrop(const std::vector<std::string>& paths) {
    // Dropped folders are collected like the folder scan, but for files of every kind; the
    // dropped files are appended as they are. The rows keep the dropped order, and the paths
    // keep the bytes the drop named them by.
    const std::optional<std::vector<std::string>> fileList = paths;
    auto rows = std::make_shared<std::vector<std::string>>();
    m_fileListTasks->start(
        [fileList, rows](TaskControl& control) {
            const std::atomic<bool>& cancel = control.cancelFlag();
            filelist::DropResult drop = filelist::dropRows(
                fileList, [&cancel](const filelist::ScanProgress&) { return !cancel; });
            *rows = std::move(drop.rows);
        },
        [this, rows](std::exception_ptr failure) {
            if (failure) {
                Procedure run("ListView1_OLEDragDrop", m_reporter);
                run.fail(100, failureText(failure));
            }
            m_inputModel->appendFileNames(*rows);
        });
}

bool Form1::listView1ViewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Only a list of local files may be dropped; refusing anything else makes the
            // pointer show that no drop is possible.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QMimeData* data = drag->mimeData();
            const bool files = data && data->hasFormat("text/uri-list") &&
                               filelist::acceptsDrop(filelist::fileListFromUriList(
                                   data->data("text/uri-list").toStdString()));
            if (!files) {
                drag->ignore();
                return true;
            }
            // The dropped files are only read, never moved.
            if (drag->possibleActions() & Qt::CopyAction) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->acceptProposedAction();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QMimeData* data = drop->mimeData();
            const std::optional<std::vector<std::string>> fileList =
                data && data->hasFormat("text/uri-list")
                    ? filelist::fileListFromUriList(data->data("text/uri-list").toStdString())
                    : std::nullopt;
            if (!filelist::acceptsDrop(fileList)) {
                drop->ignore();
                return true;
            }
            if (drop->possibleActions() & Qt::CopyAction) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->acceptProposedAction();
            }
            ListView1_OLEDragDrop(*fileList);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* press = static_cast<QMouseEvent*>(event);
            ListView1_MouseDown();
            const QModelIndex row = m_listView1->indexAt(press->position().toPoint());
            if (row.isValid() && press->button() == Qt::LeftButton) ListView1_ItemClick(row.row());
            return false;  // the list still selects the row and sees double-clicks
        }
        case QEvent::MouseMove: {
            // The window's pointer was set first (the surface rule); while it is the default,
            // the list shows its own.
            if (m_listShowsDragPointer && m_mousePointer == kPointerDefault) {
                m_listView1->viewport()->setCursor(m_dragCursor);
            }
            if (!m_dragArmed) return false;
            ListView1_MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;  // the list's own drag selection would fight the moving row
        }
        case QEvent::MouseButtonRelease:
            ListView1_MouseUp();
            return false;
        default:
            return false;
    }
}

// ---- reordering by dragging ----

void Form1::ListView1_MouseDown() {
    m_dragArmed = true;
    // A press away from the rows drags nothing, not the row picked by an earlier press.
    m_draggedRow = -1;
}

void Form1::ListView1_ItemClick(int row) {
    showListDragPointer();
    m_draggedRow = row;
}

void Form1::showListDragPointer() {
    if (!m_dragCursorLoaded) {
        m_dragCursorLoaded = true;
        // Without a readable "drag.ico" beside the program, the closed hand stands in.
        QImageReader reader(m_programFolder + "/drag.ico");
        const QImage image = reader.read();
        m_dragCursor =
            image.isNull() ? QCursor(Qt::ClosedHandCursor) : QCursor(QPixmap::fromImage(image));
    }
    m_listShowsDragPointer = true;
    if (m_mousePointer == kPointerDefault) m_listView1->viewport()->setCursor(m_dragCursor);
}

void Form1::ListView1_MouseMove(const QPoint& point) {
    if (!m_dragArmed) return;
    const QModelIndex hovered = m_listView1->indexAt(point);
    const int count = m_inputModel->rowCount();
    if (!hovered.isValid() || m_draggedRow < 0 || m_draggedRow >= count) return;
    const int row = hovered.row();
    if (m_inputModel->fileName(row) == m_inputModel->fileName(m_draggedRow)) return;
    m_inputModel->swapRows(m_draggedRow, row);
    m_listView1->selectionModel()->setCurrentIndex(
        m_inputModel->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_draggedRow = row;
    // Near the list's top or bottom edge (one row's height) the list scrolls on, so a row can be
    // carried past the visible ones.
    const int zone = std::max(1, m_listView1->visualRect(hovered).height());
    if (point.y() < zone && row > 0) {
        m_listView1->scrollTo(m_inputModel->index(row - 1, 0));
    } else if (point.y() >= m_listView1->viewport()->height() - zone && row + 1 < count) {
        m_listView1->scrollTo(m_inputModel->index(row + 1, 0));
    }
}

void Form1::ListView1_MouseUp() {
    m_dragArmed = false;
    m_listShowsDragPointer = false;
    if (m_mousePointer == kPointerDefault) {
        m_listView1->viewport()->setCursor(QCursor(Qt::ArrowCursor));
    }
}

// ---- the sample files ----

void Form1::recordSampleFiles() {
    // Part of the start-up: a failure shows in its report at the step that asked for it, and
    // "Snapshot" then stays empty, so the next start tries again.
    Procedure run("Form_Load", m_reporter);
    run.step(108, [&] {
        SettingsValues settings(m_desktop.settings);
        if (filelist::sampleFilesNeedRecording(settings)) {
            filelist::RecordSampleFiles(settings, toPath(m_programFolder));
        }
    });
}

void Form1::PushButton11_Click() {
    Procedure run("PushButton11_Click", m_reporter);
    run.step(100, [&] {
        const SettingsValues settings(m_desktop.settings);
        m_inputModel->appendFileNames(
            filelist::LoadSampleFiles(settings, m_inputModel->fileNames()));
        // Asked after every load, also when nothing new was listed.
        if (m_desktop.messages.question(kOpenSamplesQuestion)) {
            m_desktop.shell.openPath(fromPath(filelist::samplesFolder(toPath(m_programFolder))));
        }
    });
    // Only the length 4 stays chosen; each box that changes stores itself, as a click would.
    for (int i = 0; i < 18; ++i) {
        run.step(112, [&] { m_check1[static_cast<size_t>(i)]->setCheckState(Qt::Unchecked); });
        if (run.test(114, [&] { return i == 2; })) {
            run.step(116, [&] { m_check1[2]->setCheckState(Qt::Checked); });
        }
    }
    run.step(120, [&] { m_text1->setText(QString()); });
}

}  // namespace kestrium::app
