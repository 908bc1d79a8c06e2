// The Phrase Explorer as the main window opens it: by its Ctrl+E shortcut and by the results list's
// menu, with a short message when nothing was counted; and the window's filter bar over a count.
#include "app/phrase_explorer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "app/form1.h"
#include "app/phrase_explorer_model.h"
#include "app/results_model.h"
#include "fake_desktop.h"
#include "run/count_files.h"

namespace kestrium::app {
namespace {

using testing::FakeDesktop;

// Each test gets its own temporary directory, fake desktop and loaded main window. No settings,
// files or messages pass between tests.
class PhraseExplorerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_form = std::make_unique<Form1>(m_fakes.desktop());
        // The program folder points inside the temporary directory before Form_Load, and the test
        // stops if loading fails.
        m_form->setProgramFolder(m_dir.path() + "/program");
        ASSERT_TRUE(m_form->Form_Load());
    }

    // Writes the bytes to a file in the temporary directory and returns its path. A failed open
    // only records a failed expectation.
    QString writeFile(const QString& name, const QByteArray& text) {
        const QString path = m_dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Counts two-word phrases of a small file (or of `paths`), as the user would.
    void count(QStringList paths = {}) {
        // The default file holds "the big" 3 times, "big dog" twice and "big cat" once. The main
        // list keeps only phrases found more than once, so it shows 2 rows.
        if (paths.isEmpty()) {
            paths.append(writeFile("a.txt", "the big dog\nthe big cat\nthe big dog\n"));
        }
        m_form->appendInputPaths(paths);
        // Ticks box 0 and presses button 7, the same button the main window's counting run starts
        // from.
        m_form->checkBox(0)->setChecked(true);
        m_form->button(7)->click();
        // Waits up to 60 s for the run to end, then fails the test if it is still counting.
        waitFor([&] { return !m_form->countingInProgress(); });
        ASSERT_FALSE(m_form->countingInProgress());
        // Drops the messages the count itself raised, so each test sees only those its own steps
        // cause.
        m_fakes.messages.shown.clear();
    }

    template <typename Done>
    static void waitFor(Done done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // Sorted phrases, so lists compare equal whatever their row order.
    static std::vector<std::string> phrases(const std::vector<ResultRow>& rows) {
        std::vector<std::string> out;
        for (const ResultRow& row : rows) out.push_back(row.phrase);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Null while no explorer is a child of the form, including after a closed one is deleted.
    PhraseExplorer* explorer() const { return m_form->findChild<PhraseExplorer*>(); }

    // A shown window filters off its thread: this waits until the table shows the filter.
    static void waitUntilShown(PhraseExplorer* window) {
        QElapsedTimer timer;
        timer.start();
        // Spins the event loop, up to 30 s, while the model still awaits a filter result.
        while (window->model().filterPending() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_FALSE(window->model().filterPending());
    }

    QTemporaryDir m_dir;
    FakeDesktop m_fakes;
    // Members are destroyed in reverse order. The form goes first, before the fake desktop it was
    // built on and the directory its files live in.
    std::unique_ptr<Form1> m_form;
};

// With nothing counted, both ways in (openExplorer and the menu's first action, offered even for
// row -1) show the same message and open no window. That yields two copies of the text.
TEST_F(PhraseExplorerTest, NothingCountedGivesAMessageAndNoWindow) {
    m_fakes.messages.shown.clear();
    EXPECT_EQ(m_form->openExplorer(), nullptr);
    std::unique_ptr<QMenu> menu(m_form->resultsMenu(-1));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(explorer(), nullptr);
    EXPECT_EQ(m_fakes.messages.texts(),
              QStringList(2,
                          "There are no phrases to explore yet: count the phrases of some "
                          "files first."));
}

TEST_F(PhraseExplorerTest, CtrlEOpensItOverTheCountWithRowsAndFiles) {
    count();
    auto* shortcut = m_form->findChild<QShortcut*>("ExploreShortcut");
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->key(), QKeySequence("Ctrl+E"));
    EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
    // Emitting activated stands in for the key press. The window opens over the last count.
    emit shortcut->activated();
    PhraseExplorer* window = explorer();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Phrase Explorer");
    EXPECT_EQ(window->statusLine()->text(), "2 of 2 phrases");
    const PhraseExplorerModel& model = window->model();
    // "the big" 3 times in 3 rows of the one file.
    ASSERT_EQ(model.shownRowOf("the big"), 0);
    EXPECT_EQ(model.shownRow(0).rows, 3u);
    EXPECT_EQ(model.shownRow(0).files, 1u);
    EXPECT_EQ(m_fakes.messages.shown.size(), 0u);
    // The main window's list is as it was.
    EXPECT_EQ(m_form->resultsModel().resultCount(), 2);
}

// A double-click removes the phrase from the main list only and opens no explorer. The explorer
// still shows both counted phrases, the removed one included.
TEST_F(PhraseExplorerTest, DoubleClickStillRemovesTheRowAndTheExplorerKeepsTheCount) {
    count();
    const std::string removed = m_form->resultsModel().row(0).phrase;
    m_form->resultsList()->selectRow(0);
    emit m_form->resultsList()->doubleClicked(m_form->resultsModel().index(0, 0));
    EXPECT_EQ(m_form->resultsModel().resultCount(), 1);
    EXPECT_EQ(explorer(), nullptr);
    PhraseExplorer* window = m_form->openExplorer();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->model().totalCount(), 2);
    EXPECT_GE(window->model().shownRowOf(QString::fromStdString(removed)), 0);
}

TEST_F(PhraseExplorerTest, MenuOpensItAndShowsThePhraseUnderThePointer) {
    count();
    std::unique_ptr<QMenu> menu(m_form->resultsMenu(0));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), "Explore Phrases\u2026");
    EXPECT_EQ(menu->actions().at(1)->text(), "Show Where This Phrase Occurs\u2026");
    menu->actions().at(0)->trigger();
    ASSERT_NE(explorer(), nullptr);
    explorer()->close();
    // The explorer deletes itself on close. Delivering the pending deferred deletes makes that
    // happen before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(explorer(), nullptr);  // deleted on close

    const std::string phrase = m_form->resultsModel().row(0).phrase;
    // The second action opens the explorer with row 0's phrase already selected.
    menu->actions().at(1)->trigger();
    PhraseExplorer* window = explorer();
    ASSERT_NE(window, nullptr);
    const QModelIndexList selected = window->table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(window->model().shownRow(selected.first().row()).phrase, phrase);

    // The phrase stays selected while a filter that still shows it is typed.
    window->filterText()->setText(QString::fromStdString(phrase).section(' ', 1));
    waitUntilShown(window);
    const QModelIndexList still = window->table()->selectionModel()->selectedRows();
    ASSERT_EQ(still.size(), 1);
    EXPECT_EQ(window->model().shownRow(still.first().row()).phrase, phrase);
}

// The filter settings and window size outlive the window and come back when it is opened again.
TEST_F(PhraseExplorerTest, FilterBarFiltersAsOneTypesAndIsRemembered) {
    count();
    PhraseExplorer* window = m_form->openExplorer();
    ASSERT_NE(window, nullptr);
    window->filterText()->setText("dog");
    waitUntilShown(window);
    EXPECT_EQ(window->statusLine()->text(), "1 of 2 phrases");
    window->regexBox()->setChecked(true);
    // "(dog" is not a valid regex. The field turns red and every phrase stays shown, so the status
    // line reads 2 of 2.
    window->filterText()->setText("(dog");
    waitUntilShown(window);
    EXPECT_FALSE(window->filterText()->styleSheet().isEmpty()) << "an invalid regex shows red";
    EXPECT_EQ(window->statusLine()->text(), "2 of 2 phrases");
    // "^big" matches "big dog" but not "the big".
    window->filterText()->setText("^big");
    waitUntilShown(window);
    EXPECT_TRUE(window->filterText()->styleSheet().isEmpty());
    EXPECT_EQ(window->statusLine()->text(), "1 of 2 phrases");
    window->minRowsBox()->setValue(2);
    window->foldBox()->setChecked(true);
    window->resize(1100, 600);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    PhraseExplorer* again = m_form->openExplorer();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->regexBox()->isChecked());
    EXPECT_EQ(again->minRowsBox()->value(), 2);
    EXPECT_TRUE(again->foldBox()->isChecked());
    // The stop-word box, never ticked here, comes back unticked.
    EXPECT_FALSE(again->stopWordsBox()->isChecked());
    EXPECT_EQ(again->size(), QSize(1100, 600));
}

TEST_F(PhraseExplorerTest, RecountSplitsPunctuationAndUpdatesBothLists) {
    // The main list shows phrases found more than once.
    const QString path = writeFile("b.txt",
                                   "good value for money.\nmoney. matters\n"
                                   "good value for money.\nmoney. matters\n");
    count({path});
    // Opened on "for money.", the phrase as counted with punctuation attached.
    PhraseExplorer* window = m_form->openExplorer("for money.");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->splitPunctuationBox()->isChecked());
    EXPECT_FALSE(window->recountProgress()->isVisibleTo(window));
    int recounted = 0;
    QObject::connect(window, &PhraseExplorer::recounted, [&] { ++recounted; });

    // Enter in the filter field is not a press of Recount.
    window->filterText()->setFocus();
    // Return pressed in the filter field must not start a recount.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window->filterText(), &enter);
    EXPECT_FALSE(window->recounting());

    window->splitPunctuationBox()->setChecked(true);
    window->recountButton()->click();
    // While recounting, Recount is disabled and Cancel is visible.
    EXPECT_TRUE(window->recounting());
    EXPECT_FALSE(window->recountButton()->isEnabled());
    EXPECT_TRUE(window->cancelRecountButton()->isVisibleTo(window));
    waitFor([&] { return !window->recounting(); });
    ASSERT_EQ(recounted, 1);

    // What a count of the same file with punctuation set apart gives, in both windows.
    run::CountOptions options;
    options.range = true;
    options.punctuation = Punctuation::Split;
    const std::vector<std::string> expected =
        phrases(run::countFiles({path.toStdString()}, {2}, options).resultRows());
    EXPECT_EQ(expected, (std::vector<std::string>{"for money", "good value", "value for"}));
    std::vector<ResultRow> shown;
    for (int i = 0; i < window->model().shownCount(); ++i)
        shown.push_back(window->model().shownRow(i));
    EXPECT_EQ(phrases(shown), expected);
    std::vector<ResultRow> listed;
    for (int i = 0; i < m_form->resultsModel().resultCount(); ++i) {
        listed.push_back(m_form->resultsModel().row(i));
    }
    EXPECT_EQ(phrases(listed), expected);
    // The main window takes on the recount's split setting, and the recount raised no message.
    EXPECT_EQ(m_form->lastCount().punctuation, Punctuation::Split);
    EXPECT_TRUE(window->splitPunctuationBox()->isChecked());
    EXPECT_TRUE(window->recountButton()->isEnabled());
    EXPECT_FALSE(window->recountProgress()->isVisibleTo(window));
    EXPECT_TRUE(m_fakes.messages.shown.empty());

    // A count of the main window's own puts punctuation back and reaches the open explorer.
    m_form->button(7)->click();
    EXPECT_TRUE(m_form->countingInProgress());
    EXPECT_FALSE(window->recountButton()->isEnabled()) << "one count at a time";
    waitFor([&] { return !m_form->countingInProgress(); });
    EXPECT_TRUE(window->recountButton()->isEnabled());
    EXPECT_FALSE(window->splitPunctuationBox()->isChecked());
    EXPECT_GE(window->model().shownRowOf("for money."), 0);
}

TEST_F(PhraseExplorerTest, CancelledOrFailingRecountsKeepWhatIsShown) {
    const QString kept = writeFile("c.txt", "red green blue\nred green blue\n");
    const QString gone = writeFile("d.txt", "red green\n");
    count({kept, gone});
    PhraseExplorer* window = m_form->openExplorer();
    ASSERT_NE(window, nullptr);
    // "red green" appears twice in c.txt and once in d.txt; "green blue" appears twice in c.txt.
    ASSERT_EQ(window->model().totalCount(), 2);  // "red green" 3 times, "green blue" twice

    // Cancelled at once: the worker's rows never arrive.
    window->recountButton()->click();
    // The cancel comes before the worker can finish. Processing events afterwards gives any late
    // result the chance to arrive, and the counts must stay at 2.
    window->cancelRecountButton()->click();
    EXPECT_FALSE(window->recounting());
    EXPECT_EQ(window->recountLine()->text(), "Recount cancelled");
    QCoreApplication::processEvents();
    EXPECT_EQ(window->model().totalCount(), 2);
    EXPECT_EQ(m_form->resultsModel().resultCount(), 2);

    // A file gone since the count: its message names it, the other file is counted.
    ASSERT_TRUE(QFile::remove(gone));
    window->recountButton()->click();
    waitFor([&] { return !window->recounting(); });
    ASSERT_EQ(m_fakes.messages.shown.size(), 1u);
    EXPECT_EQ(m_fakes.messages.shown[0].kind, testing::ShownBox::Error);
    EXPECT_TRUE(m_fakes.messages.shown[0].text.contains("d.txt"))
        << m_fakes.messages.shown[0].text.toStdString();
    ASSERT_EQ(window->model().totalCount(), 2);
    const int row = window->model().shownRowOf("red green");
    ASSERT_GE(row, 0);
    EXPECT_EQ(window->model().shownRow(row).frequency, 2u);
}

}  // namespace
}  // namespace kestrium::app
