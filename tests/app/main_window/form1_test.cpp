// The main window with fake desktop seams: start-up, the settings written through, the counting
// run and its checks and reports, the lists and the busy pointer.
#include "app/main_window/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <memory>

#include "app/desktop/qt_desktop.h"
#include "app/main_window/input_file_model.h"
#include "app/main_window/results_model.h"
#include "fake_desktop.h"

namespace kestrium::app {
namespace {

using testing::FakeDesktop;
using testing::ShownBox;

// Ending added to every error report after its text; the two carriage returns separate it from the
// location of the failing step.
const QString kReportTail =
    "\r\rPlease email screenshot of this message to support@kestrium.example";

// Each test builds a window on the fake desktop. Declaring m_fakes before m_form means the form is
// destroyed first, so it never outlives the fakes it uses.
class Form1Test : public ::testing::Test {
protected:
    // Every helper writes into the temporary folder, so a folder that could not be made stops the
    // test before any window is built.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A window on the fakes, started up; its program folder is empty unless `folder` is given.
    Form1& startWindow(const QString& folder = {}) {
        // Resetting the pointer destroys any earlier window, so a test that starts several windows
        // only ever has the latest one alive.
        m_form = std::make_unique<Form1>(m_fakes.desktop());
        // The default folder is never created, so start-up finds neither images, skin nor Samples
        // beside the program.
        m_form->setProgramFolder(folder.isEmpty() ? m_dir.path() + "/program" : folder);
        // Kept so tests can check whether start-up went on; it is false when the spreadsheet
        // engine is unavailable.
        m_started = m_form->Form_Load();
        return *m_form;
    }

    // An existing file of the same name is overwritten. EXPECT is used rather than ASSERT because
    // gtest's fatal assertions only work in functions returning void.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Lets the event loop run until the counting run has ended.
    static void waitForRun(Form1& form) {
        // The 60-second cap keeps a run that never ends from hanging the whole test binary.
        QElapsedTimer timer;
        timer.start();
        // Results from the workers reach the window through the event loop, so events must be
        // processed while waiting; each pass runs for at most 20 ms.
        while (form.countingInProgress() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A failure here returns only from this helper, so the calling test goes on and reports
        // its own mismatches too.
        ASSERT_FALSE(form.countingInProgress()) << "the run did not end";
    }

    // Each row gives the phrase text, then the word count and frequency columns as shown, so row
    // contents can be compared whole.
    static std::vector<std::vector<QString>> rowsOf(ResultsModel& model) {
        std::vector<std::vector<QString>> rows;
        for (int i = 0; i < model.resultCount(); ++i) {
            rows.push_back({model.itemText(i), model.subItem(i, 1), model.subItem(i, 2)});
        }
        return rows;
    }

    // Replaces any selection with the whole given row, since the removal handlers act on the
    // current selection.
    static void select(QAbstractItemView* view, int row) {
        view->selectionModel()->select(
            view->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Removed with all its files when the fixture is destroyed.
    QTemporaryDir m_dir;
    // Holds the fake message boxes, settings store, spreadsheet engine and the other seams; tests
    // read what was shown or written here.
    FakeDesktop m_fakes;
    // Null until startWindow runs.
    std::unique_ptr<Form1> m_form;
    // Holds the value Form_Load returned in the last startWindow call.
    bool m_started = false;
};

// Box i is captioned i + 2, so the 18 boxes stand for phrase lengths 2 to 19; only the first and
// last of each row are checked here.
TEST_F(Form1Test, ControlsHaveTheirNamesCaptionsAndPlaces) {
    Form1& form = startWindow();
    EXPECT_EQ(form.size(), QSize(536, 597));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.windowTitle(), "Orvan Kelmo Vastrelion Ulst Tolvane Kestrium");
    // One expected control, looked up by its object name.
    struct Control {
        const char* name;
        const char* caption;
        QRect geometry;  // pixels; inside the frame for the frame's controls
    };
    // The frame's check boxes, text field, help button and label are placed relative to the frame;
    // every other control is placed in the window.
    const Control controls[] = {
        {"PushButton5", "Help", {8, 8, 520, 27}},
        {"Frame1", "Number Of Words In Phrase", {8, 217, 520, 102}},
        {"Check1_0", "2", {16, 20, 37, 17}},
        {"Check1_8", "10", {475, 20, 37, 17}},
        {"Check1_9", "11", {16, 43, 37, 17}},
        {"Check1_16", "18", {417, 44, 37, 17}},
        {"Check1_17", "19", {475, 44, 37, 17}},
        {"Text1", "", {56, 68, 377, 23}},
        {"PushButton10", "Help", {440, 68, 64, 23}},
        {"Label1", "More:", {16, 72, 32, 15}},
        {"ListView1", "", {8, 41, 520, 105}},
        {"ListView2", "", {8, 361, 520, 129}},
        {"PushButton1", "Add Excel File(s)", {8, 152, 256, 27}},
        {"PushButton4", "Add All Excel File(s) In Folder", {272, 152, 256, 27}},
        {"PushButton3", "Clear List", {8, 186, 256, 27}},
        {"PushButton7", "Start Counting Phrases", {8, 327, 520, 27}},
        {"PushButton6", "Save Results As Text File", {8, 496, 256, 27}},
        {"PushButton2", "Save Results As Excel File", {272, 496, 256, 27}},
        {"PushButton9", "Clear List", {272, 530, 256, 27}},
        {"PushButton8", "Copy Results To Clipboard", {8, 530, 256, 27}},
        {"PushButton11", "Load Sample/Example Files", {272, 186, 256, 27}},
        {"ProgressBar1", "Progress Bar", {8, 562, 520, 27}},
    };
    // A missing control ends the test at once, because its geometry and caption cannot be read.
    for (const Control& c : controls) {
        auto* widget = form.findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        QString caption;
        // The caption is read by widget kind. A progress bar has no caption of its own, so the
        // form's progressText is used for it.
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) caption = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(widget)) caption = g->title();
        if (auto* l = qobject_cast<QLabel*>(widget)) caption = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(widget)) caption = e->text();
        if (qobject_cast<QProgressBar*>(widget)) caption = form.progressText();
        EXPECT_EQ(caption, c.caption) << c.name;
    }
    // Only the start button has a larger bold font.
    EXPECT_EQ(form.button(7)->font().pointSizeF(), 11.25);
    EXPECT_TRUE(form.button(7)->font().bold());
    EXPECT_EQ(form.resultsList()->font().pointSizeF(), 9.0);
    EXPECT_EQ(form.inputList()->toolTip(),
              "Drag and drop files here. Double-click item to remove it. Move | line to right and "
              "out of window to reveal full names.");
    EXPECT_EQ(form.resultsList()->toolTip(),
              "Double-click item to remove it. Move | line to right and out of window to reveal "
              "full names.");
    // The columns made at start-up.
    EXPECT_EQ(form.inputModel().headerData(0, Qt::Horizontal).toString(), "Excel File(s)");
    // The input list has a single column, set to this width when the window starts.
    EXPECT_EQ(form.inputList()->columnWidth(0), 467);
    ASSERT_EQ(form.resultsModel().columnCount(), 3);
    // The leading space in the second caption is part of the expected text.
    const QString headers[] = {"Results", " Word Count", "Frequency"};
    const int widths[] = {233, 113, 113};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(form.resultsModel().columnCaption(c), headers[c]);
        EXPECT_EQ(form.resultsList()->columnWidth(c), widths[c]);
    }
    // Without a skin file the window keeps its white design colours.
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(form.findChild<QWidget*>("Frame1")->palette().color(QPalette::Window),
              QColor(Qt::white));
}

// Without stored values, start-up succeeds without any message and every length stays unticked.
TEST_F(Form1Test, FirstStartOnAnEmptyStore) {
    Form1& form = startWindow();
    EXPECT_TRUE(m_started);
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    // The boxes here are indexed 0 to 17, one per phrase length.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(form.checkBox(i)->checkState(), Qt::Unchecked);
    // The design text never shows; the store now holds it empty, and no box was written. There
    // is no Samples folder here, so the sample record is empty and is tried again next time.
    EXPECT_EQ(form.moreText()->text(), "");
    // Only the sample record and the text field are written; unticked boxes match their stored
    // value, so nothing is written for them.
    EXPECT_EQ(m_fakes.settings.writes, (QStringList{"Snapshot=", "Text1="}));
    EXPECT_EQ(form.mousePointer(), kPointerDefault);
    EXPECT_FALSE(form.hasCustomPointerImage());
}

// Each stored value is read through leadingNumber: 2.5 and 1.5abc both come out as 2 (partly
// ticked) and are written back as 2. junk reads as 0, and 3 and 99999 are refused.
TEST_F(Form1Test, StoredTicksComeBackAndABadValueIsReported) {
    // Keys Phrases0 to Phrases17 map to the check boxes of the same index; Text1 holds the extra
    // lengths typed by the user.
    m_fakes.settings.values = {{"Phrases0", "0"},    {"Phrases2", "3"},     {"Phrases3", "1"},
                               {"Phrases4", "2.5"},  {"Phrases5", "1"},     {"Phrases6", "1.5abc"},
                               {"Phrases7", "junk"}, {"Phrases8", "99999"}, {"Text1", "20, 21"}};
    // Records box 3's state while the first refusal report is open, before the box is restored.
    int restoredAfterReport = -1;
    // The hook runs while a fake message box is shown, as if the user had not yet pressed OK.
    m_fakes.messages.whileOpen = [&](const ShownBox& box) {
        if (box.text.contains("at line 154") && restoredAfterReport < 0) {
            restoredAfterReport = m_form->checkBox(3)->checkState();
        }
    };
    Form1& form = startWindow();
    EXPECT_TRUE(m_started);
    // Entries past the ninth are value-initialised to zero, which is Qt::Unchecked. Boxes 2 and 8
    // stay unticked because their values were refused.
    const Qt::CheckState expected[18] = {Qt::Unchecked,        Qt::Unchecked,        Qt::Unchecked,
                                         Qt::Checked,          Qt::PartiallyChecked, Qt::Checked,
                                         Qt::PartiallyChecked, Qt::Unchecked,        Qt::Unchecked};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(form.checkBox(i)->checkState(), expected[i]) << i;
    EXPECT_EQ(form.moreText()->text(), "20, 21");
    // 3 and 99999 fail at step 154, each in one report; the next box is restored after OK.
    ASSERT_EQ(m_fakes.messages.shown.size(), 2u);
    EXPECT_EQ(m_fakes.messages.shown[0].title, "Application Error");
    EXPECT_EQ(m_fakes.messages.shown[0].text,
              "Invalid property value: 3 is not a check box value\r\n"
              "in Lumbrel2021/08/31.Form1.Form_Load at line 154" +
                  kReportTail);
    EXPECT_EQ(m_fakes.messages.shown[1].text,
              "Overflow\r\nin Lumbrel2021/08/31.Form1.Form_Load at line 154" + kReportTail);
    // Box 3 was still unticked while the report for box 2 was open, so boxes are restored one
    // after another, and each report interrupts the sequence.
    EXPECT_EQ(restoredAfterReport, Qt::Unchecked);
    EXPECT_EQ(form.checkBox(3)->checkState(), Qt::Checked);
    // Restoring a box writes its value back; unchanged boxes write nothing.
    EXPECT_EQ(m_fakes.settings.writes, (QStringList{"Snapshot=", "Phrases3=1", "Phrases4=2",
                                                    "Phrases5=1", "Phrases6=2", "Text1=20, 21"}));
}

// Every change to a box or to the text field is written to the store at once, so the store holds
// the current state after each event.
TEST_F(Form1Test, ChangesAreWrittenThrough) {
    Form1& form = startWindow();
    // Drops the writes made at start-up, so only the changes made here are compared.
    m_fakes.settings.writes.clear();
    form.checkBox(5)->click();
    form.checkBox(5)->click();
    form.moreText()->clear();
    for (const QChar c : QString("20, 21")) form.moreText()->insert(QString(c));
    EXPECT_EQ(m_fakes.settings.writes,
              (QStringList{"Phrases5=1", "Phrases5=0", "Text1=2", "Text1=20", "Text1=20,",
                           "Text1=20, ", "Text1=20, 2", "Text1=20, 21"}));
    // A store that cannot be written is reported; the control keeps its state.
    m_fakes.settings.failWrites = true;
    // The click still ticks the box even though its value could not be stored.
    form.checkBox(0)->click();
    EXPECT_EQ(form.checkBox(0)->checkState(), Qt::Checked);
    ASSERT_EQ(m_fakes.messages.shown.size(), 1u);
    EXPECT_EQ(
        m_fakes.messages.shown[0].text,
        "cannot write the settings file\r\nin Lumbrel2021/08/31.Form1.Check1_Click at line 100" +
            kReportTail);
}

// A settings file with damaged bytes must not stop start-up or produce a report.
TEST_F(Form1Test, DamagedSettingsFileStartsWithTheDefaults) {
    // The length is passed explicitly so the bytes after the embedded zero byte are written too.
    const QString file =
        writeFile("Ternwick.ini", QByteArray("[Orvan\x00\xff\n=\n\"Phrases0=", 16));
    // The real file-backed store is used here in place of the fake, so its reading of a damaged
    // file is what gets tested.
    QtSettingsStore store(file);
    // Every other seam stays fake; only the settings store is real.
    Desktop desktop{m_fakes.messages, m_fakes.files, m_fakes.clipboard,
                    m_fakes.shell,    store,         m_fakes.spreadsheet};
    Form1 form(desktop);
    // The program folder holds only the settings file, so no images or skin are loaded.
    form.setProgramFolder(m_dir.path());
    EXPECT_TRUE(form.Form_Load());
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    for (int i = 0; i < 18; ++i) EXPECT_EQ(form.checkBox(i)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.moreText()->text(), "");
    // The store works on: a tick is written and read back.
    form.checkBox(1)->click();
    // A second store on the same file reads the tick, which shows the write reached the disk.
    EXPECT_EQ(QtSettingsStore(file).read("Phrases1"), "1");
}

// When the engine is unavailable, Form_Load returns false after a single information box.
TEST_F(Form1Test, WithoutTheEngineOnlyTheMessageShowsAndTheProgramEnds) {
    m_fakes.spreadsheet.isAvailable = false;
    startWindow();
    EXPECT_FALSE(m_started);
    ASSERT_EQ(m_fakes.messages.shown.size(), 1u);
    EXPECT_EQ(m_fakes.messages.shown[0].kind, ShownBox::Information);
    // Only the start and end of the long message are compared.
    EXPECT_TRUE(m_fakes.messages.shown[0].text.startsWith(
        "Error 842001. A normal instance of Excel could not be created.\r\n\r\n1. Please make sure "
        "Excel is installed on this computer.\r\n\r\n2. "));
    EXPECT_TRUE(
        m_fakes.messages.shown[0].text.endsWith("except for the rare Excel Starter and "
                                                "Student editions."));
}

// Each help button shows one information box; the fake keeps their texts in order.
TEST_F(Form1Test, HelpButtonsShowTheirTexts) {
    Form1& form = startWindow();
    form.button(5)->click();
    form.button(10)->click();
    EXPECT_EQ(m_fakes.messages.texts(),
              (QStringList{"For your information: This software considers \"low-budget job\" to "
                           "be a two word phrase.",
                           "You can list additional numbers separated by comma or space such as: "
                           "20, 21, 22, 23"}));
}

// The start button's checks run in order: the question about a running office application first,
// then the file list, then the phrase lengths. Any failed check stops the run and leaves the old
// results in place.
TEST_F(Form1Test, InputChecksComeInOrderAndLeaveTheResults) {
    // One scenario, with the messages it must show.
    struct Case {
        const char* what;
        bool running;         // an office application of the user runs
        bool officeEngine;    // the office engine is chosen
        bool officeOnlyFile;  // the list holds a file only the office engine reads
        bool answerYes;
        bool withFiles;
        QStringList expected;
    };
    // Shown only when an office application runs and the run would use it; answering No ends the
    // click at once.
    const QString warning =
        "Excel may be open. It is recommended that you close Excel first.\rUse Ctrl+Alt+Del > "
        "Task Manager > EXCEL.EXE if necessary.\r\n\r\nWould you like to proceed anyway?";
    const QString noLength = "You forgot to select a number of phrases.";
    // Each case lists every message expected, in the order shown.
    const Case cases[] = {
        {"office engine, running, answered No", true, true, false, false, false, {warning}},
        {"office engine, running, answered Yes",
         true,
         true,
         false,
         true,
         false,
         {warning, "No files added."}},
        {"office-only file, running, answered No", true, false, true, false, true, {warning}},
        {"office-only file, running, answered Yes",
         true,
         false,
         true,
         true,
         true,
         {warning, noLength}},
        // The built-in engine drives no office application: nothing to ask.
        {"built-in engine, running, no files",
         true,
         false,
         false,
         true,
         false,
         {"No files added."}},
        {"built-in engine, running, plain files", true, false, false, false, true, {noLength}},
        {"office engine, not running", false, true, true, false, true, {noLength}},
        {"no files, no length", false, false, false, true, false, {"No files added."}},
        {"files, no length", false, false, false, true, true, {noLength}},
        {"files, only unreadable lengths", false, false, false, true, true, {noLength}},
    };
    // Each case starts from fresh fakes and a new window, so no answer, setting or file carries
    // over from the last case.
    for (const Case& c : cases) {
        // Assigning a fresh value clears recorded messages, writes and hooks from the previous
        // case.
        m_fakes = {};
        // Set before start-up, so the window reads the chosen engine while it loads.
        if (c.officeEngine) m_fakes.settings.values.insert(kEngineKey, "office");
        Form1& form = startWindow();
        // Set after start-up, so only the start button's check sees the running application.
        m_fakes.spreadsheet.isRunning = c.running;
        // The fake answers the Yes/No question from this list; one answer is enough, since at most
        // one question is asked.
        m_fakes.messages.answers = {c.answerYes};
        // The same a.txt is rewritten in every case that needs it.
        if (c.withFiles) form.appendInputPaths({writeFile("a.txt", "one two\none two\n")});
        if (c.officeOnlyFile) {
            const QString book = writeFile("b.xlsb", "PK");
            // The fake engine identifies office-only files by their encoded local path, so the
            // path is converted the same way.
            m_fakes.spreadsheet.officeOnly.insert(QFile::encodeName(book).toStdString());
            form.appendInputPaths({book});
        }
        // Entries with no number and an empty entry count as no length, so the message is the same
        // as when nothing is ticked.
        if (QString(c.what).contains("unreadable")) form.moreText()->setText("x, , y");
        // A placeholder row that a blocked run must leave in place.
        form.resultsModel().setRows({{"kept row", 2, 9}});
        form.button(7)->click();
        EXPECT_EQ(m_fakes.messages.texts(), c.expected) << c.what;
        // One row left means the list was neither cleared nor refilled.
        EXPECT_EQ(form.resultsModel().resultCount(), 1) << c.what;
        EXPECT_FALSE(form.countingInProgress()) << c.what;
        EXPECT_EQ(form.mousePointer(), kPointerDefault) << c.what;
    }
}

// A header click sorts the results and shows the arrow; the next run fills the list in its own
// order, so the arrow goes, and the next click sorts ascending again.
TEST_F(Form1Test, ARunClearsTheSortArrow) {
    // The file holds the pair "b c" three times and "c b" twice.
    Form1& form = startWindow();
    form.appendInputPaths({writeFile("a.txt", "b c b c b c\n")});
    form.checkBox(0)->setChecked(true);  // length 2
    // The model shows each phrase with a leading space, as the itemText check below shows.
    form.resultsModel().setRows({{"x y", 2, 1}, {"y z", 2, 3}});
    QHeaderView* header = form.resultsList()->horizontalHeader();
    // The first click sorts the frequency column ascending and the second sorts it descending,
    // which puts the frequency-3 row first.
    emit header->sectionClicked(2);
    emit header->sectionClicked(2);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(form.resultsModel().itemText(0), " y z");

    form.button(7)->click();
    waitForRun(form);
    EXPECT_FALSE(header->isSortIndicatorShown());
    // After this run the rows come in ascending order of frequency: "c b" with 2, then "b c" with
    // 3.
    EXPECT_EQ(rowsOf(form.resultsModel()), (std::vector<std::vector<QString>>{
                                               {" c b", "2", "2"},
                                               {" b c", "2", "3"},
                                           }));
    emit header->sectionClicked(2);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Lengths 2 and 3 are counted over both files. Each phrase is counted across files regardless of
// case.
TEST_F(Form1Test, RunGivesTheExactRows) {
    Form1& form = startWindow();
    // "the big" occurs twice in the first line, once in the second and once in the csv as "The
    // Big", which gives 4. Phrases seen only once, such as "big cat", give no row.
    form.appendInputPaths({writeFile("a.txt", "the big dog\tthe big cat\nthe big dog\n"),
                           writeFile("b.csv", "The Big dog,ran\n")});
    form.checkBox(0)->setChecked(true);  // length 2
    form.moreText()->setText("3");
    // Replaced when the run starts, so it must not appear among the results.
    form.resultsModel().setRows({{"old row", 2, 9}});
    m_fakes.messages.shown.clear();
    form.button(7)->click();
    // The click only starts the run; it is still going when the click returns, and the busy
    // pointer is shown.
    EXPECT_TRUE(form.countingInProgress());
    EXPECT_EQ(form.mousePointer(), kPointerBusy);
    waitForRun(form);
    // Rows come in ascending order of frequency; the two rows with frequency 3 come in the order
    // shown.
    EXPECT_EQ(rowsOf(form.resultsModel()), (std::vector<std::vector<QString>>{
                                               {" big dog", "2", "3"},
                                               {" the big dog", "3", "3"},
                                               {" the big", "2", "4"},
                                           }));
    // New rows arrive with no tick.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(form.resultsModel().isTicked(i));
    EXPECT_EQ(m_fakes.messages.texts(), QStringList{"Done."});
    EXPECT_EQ(form.progressText(), "Progress Bar");
    EXPECT_EQ(form.progressBar()->value(), 0);
    EXPECT_EQ(form.mousePointer(), kPointerDefault);
    EXPECT_EQ(form.inputModel().rowCount(), 2);
}

// When no phrase occurs twice, the list stays empty, yet the run still ends with "Done.".
TEST_F(Form1Test, RunWithNothingTwiceStillSaysDone) {
    Form1& form = startWindow();
    form.appendInputPaths({writeFile("once.txt", "every phrase here once\n")});
    form.checkBox(0)->setChecked(true);
    m_fakes.messages.shown.clear();
    form.button(7)->click();
    waitForRun(form);
    EXPECT_EQ(form.resultsModel().resultCount(), 0);
    EXPECT_EQ(m_fakes.messages.texts(), QStringList{"Done."});
}

// A file that cannot be opened is reported once, and the run then counts the remaining files.
TEST_F(Form1Test, FileThatCannotBeOpenedIsReportedOnceAndTheRunGoesOn) {
    Form1& form = startWindow();
    const QString missing = m_dir.path() + "/missing.xlsx";
    form.appendInputPaths({missing, writeFile("a.txt", "red fox\nred fox\n")});
    form.checkBox(0)->setChecked(true);
    m_fakes.messages.shown.clear();
    // With one worker the missing file is read first, so its report comes before "Done." and the
    // order is fixed.
    form.setCountingThreads(1);  // one file after the other, as listed
    form.button(7)->click();
    waitForRun(form);
    ASSERT_EQ(m_fakes.messages.shown.size(), 2u);
    // The report is compared whole: its kind, the text with the path and the failing step, and the
    // title.
    EXPECT_EQ(m_fakes.messages.shown[0],
              (ShownBox{ShownBox::Error,
                        "cannot open '" + missing +
                            "': the file does not exist\r\nin "
                            "Lumbrel2021/08/31.Form1.PushButton7_Click at line 166" +
                            kReportTail,
                        "Application Error"}));
    EXPECT_EQ(m_fakes.messages.shown[1].text, "Done.");
    EXPECT_EQ(rowsOf(form.resultsModel()),
              (std::vector<std::vector<QString>>{{" red fox", "2", "2"}}));
}

// Typed lengths must fit a 16-bit signed range; a value outside it is reported and the other
// lengths still count.
TEST_F(Form1Test, TypedLengthOutOfRangeIsReportedAndSkipped) {
    Form1& form = startWindow();
    form.appendInputPaths({writeFile("a.txt", "red fox\nred fox\n")});
    // 2 is kept, and it gives the single "red fox" row.
    form.moreText()->setText("2, 99999");
    m_fakes.messages.shown.clear();
    form.button(7)->click();
    waitForRun(form);
    ASSERT_EQ(m_fakes.messages.shown.size(), 2u);
    EXPECT_EQ(m_fakes.messages.shown[0].text,
              "the number of words '99999' is outside the range -32768 to 32767\r\n"
              "in Lumbrel2021/08/31.Form1.PushButton7_Click at line 142" +
                  kReportTail);
    EXPECT_EQ(m_fakes.messages.shown[1].text, "Done.");
    EXPECT_EQ(form.resultsModel().resultCount(), 1);
}

// During a run the busy pointer guards the lists, and the start button ignores a second click.
TEST_F(Form1Test, WhileARunWaitsNothingElseHappens) {
    // The report of a file that cannot be opened holds its worker until OK: meanwhile the window
    // answers, but a second start does nothing and no row can be removed.
    Form1& form = startWindow();
    form.appendInputPaths(
        {m_dir.path() + "/missing.xls", writeFile("a.txt", "red fox\nred fox\n")});
    form.checkBox(0)->setChecked(true);
    m_fakes.messages.shown.clear();
    // Makes the checks run only on the first error report.
    bool checked = false;
    m_fakes.messages.whileOpen = [&](const ShownBox& box) {
        // Other boxes, such as "Done.", are left alone here.
        if (box.kind != ShownBox::Error || checked) return;
        checked = true;
        EXPECT_TRUE(form.countingInProgress());
        EXPECT_EQ(form.mousePointer(), kPointerBusy);
        // The number of boxes before the second click; any new box would mean the click did
        // something.
        const size_t boxes = m_fakes.messages.shown.size();
        // A click while the run is in progress must not start another run or ask anything.
        form.button(7)->click();
        EXPECT_EQ(m_fakes.messages.shown.size(), boxes);
        EXPECT_TRUE(form.countingInProgress());
        // The busy pointer refuses removals of both lists.
        select(form.inputList(), 0);
        form.ListView1_DblClick();
        form.ListView1_KeyDown(Qt::Key_Delete);
        form.button(3)->click();
        EXPECT_EQ(form.inputModel().rowCount(), 2);
        // The pointer stays the hourglass over buttons and lists.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.button(1), &move);
        QCoreApplication::sendEvent(form.resultsList()->viewport(), &move);
        EXPECT_EQ(form.mousePointer(), kPointerBusy);
    };
    form.setCountingThreads(1);
    form.button(7)->click();
    waitForRun(form);
    EXPECT_TRUE(checked);
    EXPECT_EQ(m_fakes.messages.texts().size(), 2);
    EXPECT_EQ(form.resultsModel().resultCount(), 1);
}

// Double-clicking a results row removes it only when a row is selected and the pointer is not
// busy.
TEST_F(Form1Test, ResultRowsGoByDoubleClickUnlessBusy) {
    Form1& form = startWindow();
    form.resultsModel().setRows({{"a", 1, 2}, {"b", 1, 2}, {"c", 1, 2}, {"d", 1, 2}, {"e", 1, 2}});
    // Nothing selected: nothing goes.
    form.ListView2_DblClick();
    EXPECT_EQ(form.resultsModel().resultCount(), 5);
    select(form.resultsList(), 2);
    // The busy pointer alone blocks removal, even with a row selected.
    form.setMousePointer(kPointerBusy);
    form.ListView2_DblClick();
    EXPECT_EQ(form.resultsModel().resultCount(), 5);
    form.setMousePointer(kPointerDefault);
    // The selected row, "c", goes, so the rows after it move up one place.
    form.ListView2_DblClick();
    ASSERT_EQ(form.resultsModel().resultCount(), 4);
    EXPECT_EQ(form.resultsModel().itemText(2), " d");
    // "Clear List" has no busy check and leaves the input list alone.
    form.appendInputPaths({"/data/one.xlsx"});
    form.setMousePointer(kPointerBusy);
    // The results list is cleared even though the pointer is busy.
    form.button(9)->click();
    EXPECT_EQ(form.resultsModel().resultCount(), 0);
    EXPECT_EQ(form.inputModel().rowCount(), 1);
    form.button(9)->click();  // on an empty list: no error
    EXPECT_TRUE(m_fakes.messages.shown.empty());
}

// Appending keeps duplicates and order; each removal acts on the selected row.
TEST_F(Form1Test, InputRowsGoByDoubleClickDeleteAndClear) {
    Form1& form = startWindow();
    // The same path is listed twice, which shows that appending does not merge duplicates.
    form.appendInputPaths({"/a/1.xlsx", "/a/2.xlsx", "/a/2.xlsx", "/a/3.xls"});
    EXPECT_EQ(form.inputModel().paths(),
              (QStringList{"/a/1.xlsx", "/a/2.xlsx", "/a/2.xlsx", "/a/3.xls"}));
    select(form.inputList(), 1);
    // Removes the first of the two duplicate rows, which was selected.
    form.ListView1_DblClick();
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"/a/1.xlsx", "/a/2.xlsx", "/a/3.xls"}));
    select(form.inputList(), 0);
    form.ListView1_KeyDown(Qt::Key_Backspace);  // other keys do nothing
    form.ListView1_KeyDown(Qt::Key_Delete);
    EXPECT_EQ(form.inputModel().paths(), (QStringList{"/a/2.xlsx", "/a/3.xls"}));
    form.button(3)->click();
    EXPECT_EQ(form.inputModel().rowCount(), 0);
}

// The form's pointer mode follows the control under the mouse, and each mode decides which cursor
// the controls show.
TEST_F(Form1Test, PointerFollowsTheMouse) {
    Form1& form = startWindow();
    // Shown so that the widgets' cursors and mouse events act as they would on screen.
    form.show();
    auto move = [](QWidget* target) {
        QMouseEvent event(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    EXPECT_EQ(form.moreText()->cursor().shape(), Qt::IBeamCursor);
    move(form.button(7));
    // Moving over the start button switches to the custom pointer.
    EXPECT_EQ(form.mousePointer(), kPointerCustom);
    EXPECT_EQ(form.button(7)->cursor().shape(), Qt::PointingHandCursor);  // no hand image here
    move(form.moreText());  // no handler of its own: the pointer stays
    EXPECT_EQ(form.mousePointer(), kPointerCustom);
    EXPECT_EQ(form.moreText()->cursor().shape(), Qt::PointingHandCursor);
    move(form.resultsList()->viewport());
    // Moving over the results list switches back to the default pointer.
    EXPECT_EQ(form.mousePointer(), kPointerDefault);
    // Back to the default, each control shows its own pointer again.
    EXPECT_EQ(form.moreText()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(form.button(7)->cursor().shape(), Qt::ArrowCursor);
    // After the moves over the frame's help button and the frame itself, the pointer is the
    // default.
    move(form.button(10));
    move(form.findChild<QWidget*>("Frame1"));
    EXPECT_EQ(form.mousePointer(), kPointerDefault);
    form.setMousePointer(kPointerBusy);
    // In busy mode the lists show the wait cursor too.
    EXPECT_EQ(form.inputList()->viewport()->cursor().shape(), Qt::WaitCursor);
    move(form.button(2));
    // Moving over a button does not replace the busy pointer.
    EXPECT_EQ(form.mousePointer(), kPointerBusy);
}

// With a pointer image and a skin file beside the program, the window loads both and takes the
// application's button colour in place of white.
TEST_F(Form1Test, ImagesAndSkinBesideTheProgram) {
    // The images the build draws beside the program, and a skin file.
    const QString program = m_dir.path() + "/skinned";
    ASSERT_TRUE(QDir().mkpath(program + "/x"));
    // KESTRIUM_BIN_DIR is given by the build and names the folder holding the cursor file.
    ASSERT_TRUE(QFile::copy(QString(KESTRIUM_BIN_DIR) + "/HAND-M.CUR", program + "/HAND-M.CUR"));
    {
        // The skin file sits in the x subfolder; its text becomes the window's style sheet as
        // written.
        QFile skin(program + "/x/o.cjs");
        ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
        skin.write("QPushButton { color: navy; }");
    }
    Form1& form = startWindow(program);
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    EXPECT_TRUE(form.hasCustomPointerImage());
    // The colour the window, the label and the check boxes are expected to take.
    const QColor face = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(form.palette().color(QPalette::Window), face);
    EXPECT_EQ(form.findChild<QWidget*>("Label1")->palette().color(QPalette::Window), face);
    EXPECT_EQ(form.checkBox(17)->palette().color(QPalette::Window), face);
    EXPECT_EQ(form.styleSheet(), "QPushButton { color: navy; }");
    form.setMousePointer(kPointerCustom);
    // The custom pointer is built from the copied image, with the hot spot read from it.
    EXPECT_EQ(form.button(1)->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(form.button(1)->cursor().hotSpot(), QPoint(9, 0));
}

// A damaged pointer image is reported, start-up goes on, and the window falls back to the built-in
// hand cursor.
TEST_F(Form1Test, DamagedPointerImageIsReportedAtItsStep) {
    const QString program = m_dir.path() + "/damaged";
    ASSERT_TRUE(QDir().mkpath(program));
    QFile bad(program + "/HAND-M.CUR");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Any bytes that do not form a cursor image will do.
    bad.write("not a cursor");
    bad.close();
    Form1& form = startWindow(program);
    EXPECT_TRUE(m_started);
    ASSERT_EQ(m_fakes.messages.shown.size(), 1u);
    // The report names Form_Load and the step at which the image is read.
    EXPECT_TRUE(m_fakes.messages.shown[0].text.contains("Form_Load at line 106\r\r"));
    EXPECT_FALSE(form.hasCustomPointerImage());
}

// Closing the window during a run stops the run before close returns, and nothing from the run
// reaches the window afterwards.
TEST_F(Form1Test, ClosingDuringARunEndsIt) {
    // A file big enough that the run is still counting when the window closes.
    QByteArray text;
    // 200000 lines over 5000 distinct words; with two copies and all 18 lengths ticked, the run is
    // still going when close is called.
    for (int i = 0; i < 200000; ++i) text += "word" + QByteArray::number(i % 5000) + " and more\n";
    Form1& form = startWindow();
    form.appendInputPaths({writeFile("big.txt", text), writeFile("big2.txt", text)});
    // Every length from 2 to 19 is ticked.
    for (int i = 0; i < 18; ++i) form.checkBox(i)->setChecked(true);
    m_fakes.messages.shown.clear();
    form.show();
    form.button(7)->click();
    // Gives the run about 10 ms to start before the window is closed.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Close is accepted; the check that follows shows counting has already stopped.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.countingInProgress());
    // Nothing of the run reaches the window afterwards.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    EXPECT_EQ(form.resultsModel().resultCount(), 0);
}

// A worker held by an open error report is released when the window closes, and the run ends
// without a "Done." box.
TEST_F(Form1Test, ClosingWhileAReportWaitsEndsTheRun) {
    // The worker that met the failure waits for OK; closing the window releases and stops it.
    Form1& form = startWindow();
    form.appendInputPaths(
        {m_dir.path() + "/missing.xlsx", writeFile("a.txt", "red fox\nred fox\n")});
    form.checkBox(0)->setChecked(true);
    form.setCountingThreads(1);
    m_fakes.messages.shown.clear();
    // Closes the window while the report is still open, as if the user closed it instead of
    // pressing OK.
    m_fakes.messages.whileOpen = [&](const ShownBox& box) {
        if (box.kind == ShownBox::Error) {
            EXPECT_TRUE(form.close());
        }
    };
    form.show();
    form.button(7)->click();
    QElapsedTimer timer;
    timer.start();
    // Waits until the close, which happens from inside the report, has hidden the window.
    while (form.isVisible() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Further passes let any late results or messages arrive, so their absence can be checked.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.countingInProgress());
    ASSERT_EQ(m_fakes.messages.shown.size(), 1u);  // the report, and no "Done." after it
    EXPECT_EQ(form.resultsModel().resultCount(), 0);
}

// Free helpers: the file-name part of a path, and the number at the start of a text.
TEST(Form1Helpers, FileNameAndLeadingNumber) {
    // The text after the last slash is returned.
    EXPECT_EQ(FileNameFromPath("/home/ann/Book1.xlsx"), "Book1.xlsx");
    EXPECT_EQ(FileNameFromPath("Book1.xlsx"), "Book1.xlsx");
    struct Case {
        const char* text;
        double number;
    };
    // "1e1x" reads the exponent and gives 10, but "1e" has no exponent digits and gives 1. "1 2"
    // gives 12, so spaces between digits are skipped. Empty text and "." give 0.
    const Case cases[] = {{"", 0},    {"1", 1},     {" 1 ", 1}, {"1abc", 1},
                          {"abc", 0}, {"2.5", 2.5}, {"-1", -1}, {"1e1x", 10},
                          {"1e", 1},  {"+3", 3},    {".", 0},   {"1 2", 12}};
    for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace kestrium::app
