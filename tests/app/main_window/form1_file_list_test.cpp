// The main window's input file list with fake desktop seams: the file dialog, the folder scan
// off the window's thread, drops from file managers, the sample files and reordering by dragging.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <string>

#include "app/main_window/form1.h"
#include "app/main_window/input_file_model.h"
#include "app/main_window/results_model.h"
#include "fake_desktop.h"

namespace kestrium::app {
namespace {

using testing::DialogCall;
using testing::FakeDesktop;
using testing::ShownBox;

const QString kSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";

class Form1FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
    }

    Form1& startWindow(const QString& programFolder = {}) {
        m_form = std::make_unique<Form1>(m_fakes.desktop());
        m_form->setProgramFolder(programFolder.isEmpty() ? m_root + "/program" : programFolder);
        EXPECT_TRUE(m_form->Form_Load());
        return *m_form;
    }

    // Creates the file (and its folders) under the temporary folder; returns its full path.
    QString touch(const QString& relative) {
        const QString path = m_root + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
        return path;
    }

    // A tree with spreadsheets at three levels, and names the scan passes over.
    QString makeTree(const QString& name) {
        for (const char* file : {"b.xlsx", "A.xls", "~$b.xlsx", "notes.txt", "sub2/e.xls.bak",
                                 "sub1/c.xlsm", "sub1/deep/d.XLSX", "sub1/deep/.~lock.d.XLSX#"}) {
            touch(name + "/" + file);
        }
        return m_root + "/" + name;
    }

    static void waitForFileList(Form1& form) {
        QElapsedTimer timer;
        timer.start();
        while (form.fileListWorkRunning() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(form.fileListWorkRunning()) << "the folder collection did not end";
    }

    static void select(Form1& form, int row) {
        form.inputList()->selectionModel()->select(
            form.inputModel().index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Drags `data` over the input list and drops it; returns whether the list took the drag.
    static bool dragAndDrop(Form1& form, const QMimeData& data) {
        QWidget* viewport = form.inputList()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        EXPECT_EQ(enter.isAccepted(), move.isAccepted());
        QDropEvent drop(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
        if (drop.isAccepted()) {
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        }
        return enter.isAccepted();
    }

    QTemporaryDir m_dir;
    QString m_root;
    FakeDesktop m_fakes;
    std::unique_ptr<Form1> m_form;
};

TEST_F(Form1FileListTest, AddFilesAppendsWhatTheDialogGives) {
    struct Case {
        const char* what;
        QStringList chosen;
        QStringList rows;
    };
    const Case cases[] = {
        {"cancel", {}, {}},
        // One file: exactly as returned, even a doubled separator and a name that names nothing.
        {"one", {"/data//typed name.xlsx"}, {"/data//typed name.xlsx"}},
        {"several, normalised, in order",
         {"/data//b.xlsx", "/data/a.xls", "//share/x.xlsm"},
         {"/data/b.xlsx", "/data/a.xls", "/share/x.xlsm"}},
    };
    for (const Case& c : cases) {
        m_fakes = {};
        Form1& form = startWindow();
        form.appendInputPaths({"/before.xls"});
        m_fakes.files.openAnswer = c.chosen;
        form.button(1)->click();
        EXPECT_EQ(form.inputModel().paths(), QStringList{"/before.xls"} + c.rows) << c.what;
        EXPECT_TRUE(m_fakes.messages.shown.empty()) << c.what;
        ASSERT_EQ(m_fakes.files.calls.size(), 1u) << c.what;
        EXPECT_EQ(m_fakes.files.calls[0],
                  (DialogCall{"open", "Add File(s) - Hold Ctrl to select multiple files", "",
                              "Excel Files (*.xls*)"}))
            << c.what;
    }
    // Adding the same file again gives a second, identical row.
    m_fakes.files.openAnswer = {"/data/a.xls"};
    m_form->button(1)->click();
    m_form->button(1)->click();
    EXPECT_EQ(m_form->inputModel().paths().count("/data/a.xls"), 3);
}

TEST_F(Form1FileListTest, FolderScanAppendsInOrderAndRemembersTheFolder) {
    const QString tree = makeTree("tree");
    Form1& form = startWindow();
    form.appendInputPaths({"/kept/one.xls", "/kept/two.xls"});
    m_fakes.settings.writes.clear();
    m_fakes.files.folderAnswer = tree;
    form.button(4)->click();

    // The settings are written before and after the chooser, and the collection runs on while
    // the window goes on: the busy pointer shows and keeps the rows from being removed.
    EXPECT_EQ(m_fakes.settings.writes, (QStringList{"Extension=xls*", "LastFolder=" + tree}));
    ASSERT_EQ(m_fakes.files.calls.size(), 1u);
    EXPECT_EQ(m_fakes.files.calls[0], (DialogCall{"folder", "Please select folder:", "", ""}));
    EXPECT_EQ(form.mousePointer(), kPointerBusy);
    select(form, 0);
    form.ListView1_DblClick();
    form.ListView1_KeyDown(Qt::Key_Delete);
    form.button(3)->click();
    EXPECT_EQ(form.inputModel().rowCount(), 2);

    waitForFileList(form);
    const QStringList scanned{tree + "/A.xls", tree + "/b.xlsx", tree + "/sub1/c.xlsm",
                              tree + "/sub2/e.xls.bak", tree + "/sub1/deep/d.XLSX"};
    EXPECT_EQ(form.inputModel().paths(), QStringList({"/kept/one.xls", "/kept/two.xls"}) + scanned);
    EXPECT_EQ(form.mousePointer(), kPointerDefault);
    EXPECT_TRUE(m_fakes.messages.shown.empty());

    // The next scan opens the chooser in the folder chosen last; the same folder gives every
    // file again.
    form.button(4)->click();
    ASSERT_EQ(m_fakes.files.calls.size(), 2u);
    EXPECT_EQ(m_fakes.files.calls[1].folder, tree);
    waitForFileList(form);
    EXPECT_EQ(form.inputModel().rowCount(), 2 + 2 * scanned.size());
    // Now nothing is busy, and removal works again.
    form.button(3)->click();
    EXPECT_EQ(form.inputModel().rowCount(), 0);
}

TEST_F(Form1FileListTest, FolderScanCancelledOrIntoAVanishedFolder) {
    const QString gone = m_root + "/gone";
    m_fakes.settings.values.insert("LastFolder", gone);
    Form1& form = startWindow();
    m_fakes.settings.writes.clear();
    m_fakes.files.folderAnswer.clear();
    form.button(4)->click();
    // The chooser opens at its own default; a cancel still writes "Extension" but not
    // "LastFolder", and appends nothing.
    ASSERT_EQ(m_fakes.files.calls.size(), 1u);
    EXPECT_EQ(m_fakes.files.calls[0].folder, "");
    EXPECT_EQ(m_fakes.settings.writes, QStringList{"Extension=xls*"});
    EXPECT_EQ(m_fakes.settings.values.value("LastFolder"), gone);
    EXPECT_EQ(form.mousePointer(), kPointerDefault);
    EXPECT_FALSE(form.fileListWorkRunning());
    EXPECT_EQ(form.inputModel().rowCount(), 0);

    // A folder without spreadsheets appends nothing and says nothing, but is remembered.
    const QString empty = touch("plain/readme.txt");
    m_fakes.files.folderAnswer = QFileInfo(empty).path();
    form.button(4)->click();
    waitForFileList(form);
    EXPECT_EQ(form.inputModel().rowCount(), 0);
    EXPECT_EQ(m_fakes.settings.values.value("LastFolder"), QFileInfo(empty).path());
    EXPECT_TRUE(m_fakes.messages.shown.empty());
}

TEST_F(Form1FileListTest, ClosingDuringAScanAppendsNothing) {
    // Enough folders that the collection is still under way when the window closes.
    for (int i = 0; i < 300; ++i) touch(QString("big/f%1/g/book%1.xlsx").arg(i));
    Form1& form = startWindow();
    m_fakes.files.folderAnswer = m_root + "/big";
    form.button(4)->click();
    EXPECT_TRUE(form.fileListWorkRunning());
    form.close();
    waitForFileList(form);
    EXPECT_EQ(form.inputModel().rowCount(), 0);
    // Destroying the window with a collection under way waits for it and does not crash.
    m_form.reset();
    Form1& again = startWindow();
    again.button(4)->click();
    m_form.reset();
}

TEST_F(Form1FileListTest, DropOfTwoFoldersAndAFile) {
    const QString first = makeTree("first");
    const QString second = m_root + "/second";
    touch("second/z.doc");
    touch("second/inner/y");
    const QString file = touch("loose/~$draft.txt");
    Form1& form = startWindow();
    form.appendInputPaths({file});
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(file)});
    // Busy or not, a drop is taken.
    form.setMousePointer(kPointerBusy);
    EXPECT_TRUE(dragAndDrop(form, data));
    waitForFileList(form);
    // A folder gives its files of every kind, level by level, without "~" names or hidden
    // writable files; a dropped file is appended as it is, also when listed already.
    EXPECT_EQ(
        form.inputModel().paths(),
        (QStringList{file, first + "/A.xls", first + "/b.xlsx", first + "/notes.txt",
                     first + "/sub1/c.xlsm", first + "/sub2/e.xls.bak", first + "/sub1/deep/d.XLSX",
                     second + "/z.doc", second + "/inner/y", file}));
    EXPECT_EQ(form.mousePointer(), kPointerBusy);
    EXPECT_TRUE(m_fakes.messages.shown.empty());
}

TEST_F(Form1FileListTest, ANameThatIsNotUtf8IsTheFileCounted) {
    // "café.xlsx" as an old archive in Latin-1 unpacks it: the byte 0xE9, which text cannot hold.
    // Each route lists the file under its own bytes, showing U+FFFD in its place, and the run
    // reads that file.
    const std::string folder = QFile::encodeName(m_root).toStdString() + "/old";
    const std::string file = folder + "/caf\xe9.xlsx";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KESTRIUM_FIXTURES "/golden/ooxml-strings/book.xlsx", file);
    const QString shown = m_root + "/old/caf\uFFFD.xlsx";
    Form1& form = startWindow();

    m_fakes.files.folderAnswer = QFile::decodeName(folder.c_str());
    form.button(4)->click();
    waitForFileList(form);

    QMimeData drop;
    drop.setData("text/uri-list",
                 "file://" + QByteArray::fromStdString(file).toPercentEncoding("/") + "\r\n");
    EXPECT_TRUE(dragAndDrop(form, drop));
    waitForFileList(form);

    // The file dialog hands back text; the one file that shows alike is the one chosen.
    m_fakes.files.openAnswer = {shown};
    form.button(1)->click();

    EXPECT_EQ(form.inputModel().fileNames(), (std::vector<std::string>{file, file, file}));
    EXPECT_EQ(form.inputModel().paths(), (QStringList{shown, shown, shown}));

    form.checkBox(0)->setChecked(true);  // length 2
    m_fakes.messages.shown.clear();
    form.button(7)->click();
    QElapsedTimer timer;
    timer.start();
    while (form.countingInProgress() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(form.countingInProgress()) << "the run did not end";
    EXPECT_EQ(m_fakes.messages.texts(), QStringList{"Done."});
    const ResultsModel& results = form.resultsModel();
    int found = -1;
    for (int i = 0; i < results.resultCount(); ++i) {
        if (results.itemText(i) == " plain shared") found = i;
    }
    ASSERT_GE(found, 0);
    EXPECT_EQ(results.subItem(found, 2), "3");  // once in each of the three rows
}

TEST_F(Form1FileListTest, DropThatIsNotAListOfLocalFilesIsRefused) {
    const QString file = touch("local.xlsx");
    Form1& form = startWindow();
    QMimeData web;
    web.setUrls({QUrl::fromLocalFile(file), QUrl("https://example.com/book.xlsx")});
    QMimeData text;
    text.setText(file);
    QMimeData nothing;
    nothing.setUrls({});
    for (const QMimeData* data : {&web, &text, &nothing}) {
        EXPECT_FALSE(dragAndDrop(form, *data)) << data->formats().join(",").toStdString();
    }
    waitForFileList(form);
    EXPECT_EQ(form.inputModel().rowCount(), 0);
}

TEST_F(Form1FileListTest, SampleFilesLoadOnceAndAskEachTime) {
    const QString program = m_root + "/program";
    for (const char* name : {"b.xlsx", "A.xls", "c.ods"}) touch(QString("program/Samples/") + name);
    Form1& form = startWindow();
    ASSERT_FALSE(m_fakes.settings.values.value("Snapshot").isEmpty());
    const QString samples = program + "/Samples";
    // A sample listed already under the same text is not added again.
    form.appendInputPaths({samples + "/b.xlsx"});
    m_fakes.messages.answers = {true, false};
    form.button(11)->click();
    EXPECT_EQ(form.inputModel().paths(),
              (QStringList{samples + "/b.xlsx", samples + "/A.xls", samples + "/c.ods"}));
    EXPECT_EQ(m_fakes.shell.opened, QStringList{samples});
    // The second time nothing is new, the question comes all the same, and No opens nothing.
    form.button(11)->click();
    EXPECT_EQ(form.inputModel().rowCount(), 3);
    EXPECT_EQ(m_fakes.messages.shown,
              (std::vector<ShownBox>{{ShownBox::Question, kSamplesQuestion, {}},
                                     {ShownBox::Question, kSamplesQuestion, {}}}));
    EXPECT_EQ(m_fakes.shell.opened.size(), 1);

    // Recorded once: a sample that has gone is skipped, one added later is never offered, and
    // a second start does not record again.
    ASSERT_TRUE(QFile::remove(samples + "/A.xls"));
    touch("program/Samples/new.xlsx");
    const QString snapshot = m_fakes.settings.values.value("Snapshot");
    startWindow();
    EXPECT_EQ(m_fakes.settings.values.value("Snapshot"), snapshot);
    m_form->button(11)->click();
    EXPECT_EQ(m_form->inputModel().paths(), (QStringList{samples + "/b.xlsx", samples + "/c.ods"}));
}

TEST_F(Form1FileListTest, SampleFilesLeaveOnlyTheLengthFourChosen) {
    Form1& form = startWindow();
    form.checkBox(0)->setCheckState(Qt::Checked);
    form.checkBox(5)->setCheckState(Qt::Checked);
    form.moreText()->setText("7, 8");
    m_fakes.settings.writes.clear();
    m_fakes.messages.answers = {false};
    form.button(11)->click();
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(form.checkBox(i)->checkState(), i == 2 ? Qt::Checked : Qt::Unchecked) << i;
    }
    EXPECT_EQ(form.moreText()->text(), "");
    // Each change stored itself, as a click or a keystroke would.
    EXPECT_EQ(m_fakes.settings.writes,
              (QStringList{"Phrases0=0", "Phrases2=1", "Phrases5=0", "Text1="}));
    // Without a samples folder nothing is added, but the question still comes.
    EXPECT_EQ(form.inputModel().rowCount(), 0);
    EXPECT_EQ(m_fakes.messages.texts(), QStringList{kSamplesQuestion});
}

TEST_F(Form1FileListTest, SampleRecordingThatFailsIsReportedAtItsStartUpStep) {
    touch("program/Samples/a.xlsx");
    m_fakes.settings.failWrites = true;
    startWindow();
    ASSERT_FALSE(m_fakes.messages.shown.empty());
    EXPECT_EQ(m_fakes.messages.shown[0].kind, ShownBox::Error);
    EXPECT_TRUE(m_fakes.messages.shown[0].text.startsWith(
        "cannot write the settings file\r\nin Lumbrel2021/08/31.Form1.Form_Load at line 108\r\r"));
    EXPECT_FALSE(m_fakes.settings.values.contains("Snapshot"));
    // The next start records again.
    m_fakes.settings.failWrites = false;
    m_fakes.messages.shown.clear();
    startWindow();
    EXPECT_FALSE(m_fakes.settings.values.value("Snapshot").isEmpty());
}

class Form1ListDragTest : public Form1FileListTest {
protected:
    Form1& shownWindow(const QStringList& rows) {
        Form1& form = startWindow();
        form.appendInputPaths(rows);
        form.show();
        form.inputList()->doItemsLayout();
        return form;
    }
    QPoint centreOf(Form1& form, int row) {
        return form.inputList()->visualRect(form.inputModel().index(row, 0)).center();
    }
    bool fullyVisible(Form1& form, int row) {
        const QRect rect = form.inputList()->visualRect(form.inputModel().index(row, 0));
        return form.inputList()->viewport()->rect().contains(rect);
    }
    int selectedRow(Form1& form) {
        const QModelIndexList selected = form.inputList()->selectionModel()->selectedRows();
        return selected.size() == 1 ? selected.first().row() : -1;
    }
};

TEST_F(Form1ListDragTest, DraggedRowTradesPlacesRowByRow) {
    Form1& form = shownWindow({"A", "B", "C", "B2"});
    form.ListView1_MouseDown();
    form.ListView1_ItemClick(0);
    form.ListView1_MouseMove(centreOf(form, 0));  // still over itself: nothing
    form.ListView1_MouseMove(centreOf(form, 1));
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"B", "A", "C", "B2"}));
    form.ListView1_MouseMove(centreOf(form, 2));
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"B", "C", "A", "B2"}));
    EXPECT_EQ(selectedRow(form), 2);
    EXPECT_EQ(form.draggedRow(), 2);
    form.ListView1_MouseUp();
    // Released: moving over the rows changes nothing.
    form.ListView1_MouseMove(centreOf(form, 3));
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"B", "C", "A", "B2"}));
    // A press away from the rows drags nothing, not even the row dragged before.
    form.ListView1_MouseDown();
    form.ListView1_MouseMove(centreOf(form, 0));
    form.ListView1_MouseUp();
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"B", "C", "A", "B2"}));
}

TEST_F(Form1ListDragTest, RowWithTheSameTextIsNotTraded) {
    Form1& form = shownWindow({"X", "X", "Y"});
    form.ListView1_MouseDown();
    form.ListView1_ItemClick(0);
    form.ListView1_MouseMove(centreOf(form, 1));
    EXPECT_EQ(form.draggedRow(), 0);
    form.ListView1_MouseMove(centreOf(form, 2));
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"Y", "X", "X"}));
}

TEST_F(Form1ListDragTest, MouseOnTheListDragsWithTheDragPointer) {
    const QString program = m_root + "/images";
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QString(KESTRIUM_BIN_DIR) + "/drag.ico", program + "/drag.ico"));
    Form1& form = startWindow(program);
    form.appendInputPaths({"one", "two", "three"});
    form.show();
    form.inputList()->doItemsLayout();
    QWidget* viewport = form.inputList()->viewport();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, centreOf(form, 0), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(form.dragArmed());
    EXPECT_EQ(viewport->cursor().shape(), Qt::BitmapCursor);
    send(QEvent::MouseMove, centreOf(form, 1), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, centreOf(form, 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"two", "three", "one"}));
    EXPECT_EQ(form.mousePointer(), kPointerDefault);
    EXPECT_EQ(viewport->cursor().shape(), Qt::BitmapCursor);
    send(QEvent::MouseButtonRelease, centreOf(form, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(form.dragArmed());
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Form1ListDragTest, ListScrollsNearItsOwnEdges) {
    QStringList rows;
    for (int i = 0; i < 40; ++i) rows.append(QString("row %1").arg(i));
    Form1& form = shownWindow(rows);
    QTreeView* list = form.inputList();
    QScrollBar* bar = list->verticalScrollBar();
    const int height = list->viewport()->height();
    // Near the bottom edge: the row below the dragged one comes into view.
    const QPoint bottom(20, height - 2);
    const int lastVisible = list->indexAt(bottom).row();
    ASSERT_GT(lastVisible, 0);
    form.ListView1_MouseDown();
    form.ListView1_ItemClick(lastVisible - 1);
    const int before = bar->value();
    form.ListView1_MouseMove(bottom);
    EXPECT_EQ(form.draggedRow(), lastVisible);
    EXPECT_GT(bar->value(), before);
    EXPECT_TRUE(fullyVisible(form, lastVisible + 1));
    // In the middle nothing scrolls.
    const QPoint middle(20, height / 2);
    const int atMiddle = bar->value();
    form.ListView1_MouseUp();
    form.ListView1_MouseDown();
    form.ListView1_ItemClick(list->indexAt(middle).row() + 1);
    form.ListView1_MouseMove(middle);
    EXPECT_EQ(bar->value(), atMiddle);
    // Near the top edge: the row above comes into view.
    const QPoint top(20, 1);
    const int firstVisible = list->indexAt(top).row();
    ASSERT_GT(firstVisible, 0);
    form.ListView1_MouseUp();
    form.ListView1_MouseDown();
    form.ListView1_ItemClick(firstVisible + 1);
    form.ListView1_MouseMove(top);
    EXPECT_EQ(form.draggedRow(), firstVisible);
    EXPECT_LT(bar->value(), atMiddle);
    EXPECT_TRUE(fullyVisible(form, firstVisible - 1));
}

}  // namespace
}  // namespace kestrium::app
