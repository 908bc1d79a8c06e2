// The Phrase Explorer as the main window opens it: by its Ctrl+E shortcut and by the results list's
// menu, with a short message when nothing was counted; and the window's filter bar over a count.
#include "app/phrase_explorer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "app/phrase_explorer_model.h"
#include "app/results_model.h"
#include "fake_desktop.h"

namespace kestrium::app {
namespace {

using testing::FakeDesktop;

class PhraseExplorerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_form = std::make_unique<Form1>(m_fakes.desktop());
        m_form->setProgramFolder(m_dir.path() + "/program");
        ASSERT_TRUE(m_form->Form_Load());
    }

    // Counts two-word phrases of a small file, as the user would.
    void count() {
        const QString path = m_dir.path() + "/a.txt";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the big dog\nthe big cat\nthe big dog\n");
        file.close();
        m_form->appendInputPaths({path});
        m_form->checkBox(0)->setChecked(true);
        m_form->button(7)->click();
        QElapsedTimer timer;
        timer.start();
        while (m_form->countingInProgress() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(m_form->countingInProgress());
        m_fakes.messages.shown.clear();
    }

    PhraseExplorer* explorer() const { return m_form->findChild<PhraseExplorer*>(); }

    // A shown window filters off its thread: this waits until the table shows the filter.
    static void waitUntilShown(PhraseExplorer* window) {
        QElapsedTimer timer;
        timer.start();
        while (window->model().filterPending() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_FALSE(window->model().filterPending());
    }

    QTemporaryDir m_dir;
    FakeDesktop m_fakes;
    std::unique_ptr<Form1> m_form;
};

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

TEST_F(PhraseExplorerTest, MenuOpensItAndShowsThePhraseUnderThePointer) {
    count();
    std::unique_ptr<QMenu> menu(m_form->resultsMenu(0));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), "Explore Phrases\u2026");
    EXPECT_EQ(menu->actions().at(1)->text(), "Show Where This Phrase Occurs\u2026");
    menu->actions().at(0)->trigger();
    ASSERT_NE(explorer(), nullptr);
    explorer()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(explorer(), nullptr);  // deleted on close

    const std::string phrase = m_form->resultsModel().row(0).phrase;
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

TEST_F(PhraseExplorerTest, FilterBarFiltersAsOneTypesAndIsRemembered) {
    count();
    PhraseExplorer* window = m_form->openExplorer();
    ASSERT_NE(window, nullptr);
    window->filterText()->setText("dog");
    waitUntilShown(window);
    EXPECT_EQ(window->statusLine()->text(), "1 of 2 phrases");
    window->regexBox()->setChecked(true);
    window->filterText()->setText("(dog");
    waitUntilShown(window);
    EXPECT_FALSE(window->filterText()->styleSheet().isEmpty()) << "an invalid regex shows red";
    EXPECT_EQ(window->statusLine()->text(), "2 of 2 phrases");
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
    EXPECT_FALSE(again->stopWordsBox()->isChecked());
    EXPECT_EQ(again->size(), QSize(1100, 600));
}

}  // namespace
}  // namespace kestrium::app
