// The Phrase Explorer as the main window opens it: by its Ctrl+E shortcut and by the results list's
// menu, with a short message when nothing was counted; and the window's filter bar over a count.
#include "app/explorer/phrase_explorer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <memory>

#include "app/explorer/columns_dialog.h"
#include "app/explorer/keyness_chart.h"
#include "app/explorer/occurrences_pane.h"
#include "app/explorer/phrase_chart.h"
#include "app/explorer/phrase_explorer_model.h"
#include "app/main_window/form1.h"
#include "app/main_window/results_model.h"
#include "fake_desktop.h"
#include "run/count_files.h"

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

    QString writeFile(const QString& name, const QByteArray& text) {
        const QString path = m_dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Counts two-word phrases of a small file (or of `paths`), as the user would.
    void count(QStringList paths = {}) {
        if (paths.isEmpty()) {
            paths.append(writeFile("a.txt", "the big dog\nthe big cat\nthe big dog\n"));
        }
        m_form->appendInputPaths(paths);
        m_form->checkBox(0)->setChecked(true);
        m_form->button(7)->click();
        waitFor([&] { return !m_form->countingInProgress(); });
        ASSERT_FALSE(m_form->countingInProgress());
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

    static std::vector<std::string> phrases(const std::vector<ResultRow>& rows) {
        std::vector<std::string> out;
        for (const ResultRow& row : rows) out.push_back(row.phrase);
        std::sort(out.begin(), out.end());
        return out;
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

TEST_F(PhraseExplorerTest, RecountSplitsPunctuationAndUpdatesBothLists) {
    // The main list shows phrases found more than once.
    const QString path = writeFile("b.txt",
                                   "good value for money.\nmoney. matters\n"
                                   "good value for money.\nmoney. matters\n");
    count({path});
    PhraseExplorer* window = m_form->openExplorer("for money.");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->splitPunctuationBox()->isChecked());
    EXPECT_FALSE(window->recountProgress()->isVisibleTo(window));
    int recounted = 0;
    QObject::connect(window, &PhraseExplorer::recounted, [&] { ++recounted; });

    // Enter in the filter field is not a press of Recount.
    window->filterText()->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window->filterText(), &enter);
    EXPECT_FALSE(window->recounting());

    window->splitPunctuationBox()->setChecked(true);
    window->recountButton()->click();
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
    ASSERT_EQ(window->model().totalCount(), 2);  // "red green" 3 times, "green blue" twice

    // Cancelled at once: the worker's rows never arrive.
    window->recountButton()->click();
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

// The bundled samples, counted in the main window with two- and three-word phrases.
class ExplorerOnSamplesTest : public PhraseExplorerTest {
protected:
    void SetUp() override {
        PhraseExplorerTest::SetUp();
        for (const char* name :
             {"Product Reviews.xlsx", "Support Tickets.ods", "Survey Answers.xls"}) {
            m_samples.append(QString(KESTRIUM_SOURCE_DIR) + "/samples/" + name);
        }
        m_form->appendInputPaths(m_samples);
        m_form->checkBox(0)->setChecked(true);
        m_form->checkBox(1)->setChecked(true);
        m_form->button(7)->click();
        waitFor([&] { return !m_form->countingInProgress(); });
        m_fakes.messages.shown.clear();
        m_window = m_form->openExplorer();
        ASSERT_NE(m_window, nullptr);
        waitUntilShown(m_window);
    }

    // The shown rows, one line each as the command line's TSV writes them, sorted.
    QStringList shownLines() {
        waitUntilShown(m_window);
        QStringList lines;
        const PhraseExplorerModel& model = m_window->model();
        for (int i = 0; i < model.shownCount(); ++i) {
            const ResultRow& row = model.shownRow(i);
            lines.append(QString::fromStdString(row.phrase) + "\t" + QString::number(row.words) +
                         "\t" + QString::number(row.frequency) + "\t" + QString::number(row.rows) +
                         "\t" + QString::number(row.files));
        }
        lines.sort();
        return lines;
    }

    // kestrium-count's rows for the samples with `options`, sorted, header left out.
    QStringList commandLineLines(const QStringList& options) {
        QProcess process;
        process.start(QString(KESTRIUM_BIN_DIR) + "/kestrium-count",
                      QStringList{"--lengths", "2,3", "--range"} + options + m_samples);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        lines.removeFirst();
        lines.removeAll(QString());
        lines.sort();
        return lines;
    }

    void waitForOccurrences() {
        waitFor([&] { return !m_window->occurrences()->searching(); });
        ASSERT_FALSE(m_window->occurrences()->searching());
    }

    QString readText(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(file.readAll());
    }

    QStringList m_samples;
    PhraseExplorer* m_window = nullptr;
};

// Fold and stop-word edges give what the command line lists for the same files and options.
TEST_F(ExplorerOnSamplesTest, FoldAndStopWordViewsMatchTheCommandLine) {
    const QString stopFile = writeFile("stop.txt", "value\nthe\n");
    struct Case {
        bool fold;
        bool stopWords;
        QString list;  // empty: the built-in list
        int minRows;
        QStringList options;
    };
    // Folding goes with what is listed: a phrase a hidden one holds is not folded away.
    const Case cases[] = {
        {false, false, {}, 0, {}},
        {true, false, {}, 0, {"--fold"}},
        {false, true, {}, 0, {"--edge-stopwords", "english"}},
        {true, true, {}, 0, {"--fold", "--edge-stopwords", "english"}},
        {false, true, stopFile, 0, {"--edge-stopwords", stopFile}},
        {true, true, stopFile, 0, {"--fold", "--edge-stopwords", stopFile}},
        {true, false, {}, 20, {"--fold", "--min-rows", "20"}},
        {true, true, {}, 15, {"--fold", "--min-rows", "15", "--edge-stopwords", "english"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_window->useStopWordFile(c.list));
        m_window->minRowsBox()->setValue(c.minRows);
        m_window->foldBox()->setChecked(c.fold);
        m_window->stopWordsBox()->setChecked(c.stopWords);
        const QStringList expected = commandLineLines(c.options);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(shownLines(), expected) << c.options.join(' ').toStdString();
    }
}

// "Show Where This Phrase Occurs…" lists as many occurrences as the phrase's frequency, in as
// many rows and files as its range; after a recount with punctuation set apart, still so.
TEST_F(ExplorerOnSamplesTest, ShowWhereListsEveryOccurrenceOfTheCount) {
    m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const ResultsModel& results = m_form->resultsModel();
    int row = 0;
    while (row < results.resultCount() && results.row(row).phrase != "good value for") ++row;
    ASSERT_LT(row, results.resultCount());
    std::unique_ptr<QMenu> menu(m_form->resultsMenu(row));
    menu->actions().at(1)->trigger();
    m_window = explorer();
    ASSERT_NE(m_window, nullptr);
    waitForOccurrences();
    const ResultRow counted = results.row(row);
    EXPECT_EQ(counted.frequency, 54u);
    EXPECT_EQ(m_window->occurrences()->occurrenceCount(), 54);
    EXPECT_EQ(m_window->occurrences()->statusLine()->text(),
              QString("54 occurrences in %1 rows of 1 file").arg(counted.rows));
    EXPECT_EQ(m_window->chart()->phrases().size(), 20);

    m_window->splitPunctuationBox()->setChecked(true);
    m_window->recountButton()->click();
    waitFor([&] { return !m_window->recounting(); });
    waitUntilShown(m_window);
    waitForOccurrences();
    // The phrase is still selected; its occurrences are those of the new count.
    const int shown = m_window->model().shownRowOf("good value for");
    ASSERT_GE(shown, 0);
    const ResultRow recounted = m_window->model().shownRow(shown);
    EXPECT_EQ(static_cast<uint64_t>(m_window->occurrences()->occurrenceCount()),
              recounted.frequency);
    m_window->showWhere("for money");
    waitForOccurrences();
    const int money = m_window->model().shownRowOf("for money");
    ASSERT_GE(money, 0);
    EXPECT_EQ(static_cast<uint64_t>(m_window->occurrences()->occurrenceCount()),
              m_window->model().shownRow(money).frequency);
}

// The chart follows the filter, and a click on a bar selects its phrase and lists where it occurs.
TEST_F(ExplorerOnSamplesTest, ChartFollowsTheFilterAndSelects) {
    m_window->filterText()->setText("value");
    waitUntilShown(m_window);
    std::vector<std::string> top;
    for (const ResultRow& row : m_window->model().mostFrequentShown(20)) top.push_back(row.phrase);
    QStringList charted;
    for (const std::string& phrase : top) charted.append(QString::fromStdString(phrase));
    EXPECT_EQ(m_window->chart()->phrases(), charted);
    ASSERT_GE(charted.size(), 3);
    for (const QString& phrase : charted) EXPECT_TRUE(phrase.contains("value"));

    emit m_window->chart()->phraseClicked(charted[2]);
    const QModelIndexList selected = m_window->table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(QString::fromStdString(m_window->model().shownRow(selected[0].row()).phrase),
              charted[2]);
    waitForOccurrences();
    EXPECT_GT(m_window->occurrences()->occurrenceCount(), 0);
    EXPECT_EQ(QString::fromStdString(m_window->occurrences()->occurrence(0).phrase).toLower(),
              charted[2]);
}

// The Export menu's files and the clipboard, read back.
TEST_F(ExplorerOnSamplesTest, ExportsAndClipboardReadBack) {
    m_window->filterText()->setText("value for");
    waitUntilShown(m_window);
    const int shown = m_window->model().shownCount();
    ASSERT_GT(shown, 2);

    // The view as CSV: ".csv" added, header and a line per shown row.
    m_fakes.files.saveAnswer = m_dir.path() + "/view";
    m_window->exportView(false);
    waitFor([&] { return !m_window->exporting(); });
    QStringList lines = readText(m_dir.path() + "/view.csv").split("\r\n");
    lines.removeAll(QString());
    ASSERT_EQ(lines.size(), shown + 1);
    EXPECT_EQ(lines[0], "Phrase,Words,Frequency,Rows,Files");
    const ResultRow& first = m_window->model().shownRow(0);
    EXPECT_EQ(lines[1], QString("%1,%2,%3,%4,%5")
                            .arg(QString::fromStdString(first.phrase))
                            .arg(first.words)
                            .arg(first.frequency)
                            .arg(first.rows)
                            .arg(first.files));

    // Asked before replacing: No leaves the file as it was.
    QFile::resize(m_dir.path() + "/view.csv", 5);
    m_fakes.files.saveAnswer = m_dir.path() + "/view.csv";
    m_fakes.messages.answers = {false};
    m_window->exportView(false);
    waitFor([&] { return !m_window->exporting(); });
    EXPECT_EQ(QFileInfo(m_dir.path() + "/view.csv").size(), 5);

    // The workbook, and a folder that does not exist: a message naming the file.
    m_fakes.files.saveAnswer = m_dir.path() + "/view.xlsx";
    m_window->exportView(true);
    waitFor([&] { return !m_window->exporting(); });
    EXPECT_TRUE(readText(m_dir.path() + "/view.xlsx").startsWith("PK"));
    m_fakes.messages.shown.clear();
    m_fakes.files.saveAnswer = m_dir.path() + "/no/such/folder/view.csv";
    m_window->exportView(false);
    waitFor([&] { return !m_window->exporting(); });
    ASSERT_EQ(m_fakes.messages.shown.size(), 1u);
    EXPECT_EQ(m_fakes.messages.shown[0].kind, testing::ShownBox::Error);
    EXPECT_TRUE(m_fakes.messages.shown[0].text.contains("view.csv"));

    // The occurrences of the selected phrase.
    m_window->table()->selectRow(0);
    waitForOccurrences();
    m_fakes.files.saveAnswer = m_dir.path() + "/where.csv";
    m_window->exportOccurrences();
    QStringList where = readText(m_dir.path() + "/where.csv").split("\r\n");
    where.removeAll(QString());
    EXPECT_EQ(where.size(), m_window->occurrences()->occurrenceCount() + 1);
    EXPECT_EQ(static_cast<uint64_t>(where.size() - 1), first.frequency);

    // Ctrl+C: the selected rows, a line each.
    m_window->table()->selectionModel()->select(
        m_window->model().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_window->copyAction()->trigger();
    const QStringList copied = m_fakes.clipboard.text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 2);
    EXPECT_TRUE(copied[0].startsWith(QString::fromStdString(first.phrase) + "\t"));
    EXPECT_TRUE(
        copied[1].startsWith(QString::fromStdString(m_window->model().shownRow(2).phrase) + "\t"));
}

// A stop-word list chosen from a file: used and remembered; one that cannot be read is refused
// with a message and the list in use stays.
TEST_F(ExplorerOnSamplesTest, StopWordListFromAFile) {
    const QString stopFile = writeFile("mine.txt", "value\n");
    m_fakes.files.openAnswer = {stopFile};
    m_window->chooseStopWordFile();
    EXPECT_TRUE(m_window->stopWordsBox()->isChecked());
    EXPECT_EQ(m_window->stopWordListButton()->text(), "Stop words: mine.txt");
    waitUntilShown(m_window);
    EXPECT_LT(m_window->model().shownRowOf("good value"), 0);
    EXPECT_GE(m_window->model().shownRowOf("good value for"), 0);

    m_fakes.files.openAnswer = {m_dir.path() + "/missing.txt"};
    m_window->chooseStopWordFile();
    ASSERT_EQ(m_fakes.messages.shown.size(), 1u);
    EXPECT_TRUE(m_fakes.messages.shown[0].text.contains("missing.txt"));
    EXPECT_EQ(m_window->stopWordListButton()->text(), "Stop words: mine.txt");

    m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PhraseExplorer* again = m_form->openExplorer();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->stopWordListButton()->text(), "Stop words: mine.txt");
    waitUntilShown(again);
    EXPECT_LT(again->model().shownRowOf("good value"), 0);
}

// The Columns dialog over the samples: their columns with letters and examples, every one
// counted while nothing is chosen. Review counted and Rating summed are what Recount counts (as
// the command line counts them), the sheets without a review told in the line; the sums stand
// in the table after the counts, the occurrences are searched in the review column alone, and
// the choice is there again when the explorer opens anew.
TEST_F(ExplorerOnSamplesTest, ColumnsChosenInTheDialogAreCountedAndRemembered) {
    m_window->columnsButton()->click();
    ColumnsDialog* dialog = m_window->columnsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    waitFor([&] { return !dialog->surveying(); });
    QTableWidget* table = dialog->columnTable();
    const int product = dialog->rowOf("Product");
    const int rating = dialog->rowOf("rating");
    const int review = dialog->rowOf("Review");
    ASSERT_GE(product, 0);
    ASSERT_GE(rating, 0);
    ASSERT_GE(review, 0);
    EXPECT_EQ(dialog->rowOf("Subject"), dialog->rowOf("subject ")) << "the tickets' columns too";
    EXPECT_GE(dialog->rowOf("Subject"), 0);
    EXPECT_EQ(table->item(review, ColumnsDialog::kLetters)->text(), "C");
    EXPECT_EQ(table->item(review, ColumnsDialog::kHeader)->text(), "Review");
    EXPECT_FALSE(table->item(review, ColumnsDialog::kExamples)->text().isEmpty());
    EXPECT_EQ(table->item(rating, ColumnsDialog::kExamples)->text().count("|"), 2)
        << "three examples";
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_EQ(dialog->use(row), ColumnsDialog::Count);
    EXPECT_TRUE(dialog->offeredRatios().empty()) << "no ad report's columns summed";

    dialog->setAllUses(ColumnsDialog::Ignore);
    EXPECT_FALSE(dialog->buttons()->button(QDialogButtonBox::Ok)->isEnabled()) << "nothing counted";
    dialog->setUse(review, ColumnsDialog::Count);
    dialog->setUse(rating, ColumnsDialog::Sum);
    EXPECT_TRUE(dialog->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_window->columnsDialog(), nullptr);
    EXPECT_EQ(m_window->columns().choice.count, std::vector<std::string>{"Review"});
    EXPECT_EQ(m_window->columns().choice.sum, std::vector<std::string>{"Rating"});
    EXPECT_TRUE(m_fakes.settings.values.contains("Explorer/Columns"));
    EXPECT_EQ(m_window->recountLine()->text(), "Recount to count with the columns chosen");

    m_window->recountButton()->click();
    waitFor([&] { return !m_window->recounting(); });
    waitUntilShown(m_window);
    EXPECT_TRUE(m_fakes.messages.shown.empty())
        << m_fakes.messages.texts().join("\n").toStdString();
    EXPECT_EQ(m_window->count().columns.count, std::vector<std::string>{"Review"});
    EXPECT_EQ(m_window->count().sumNames, std::vector<std::string>{"Rating"});
    const PhraseExplorerModel& model = m_window->model();
    ASSERT_EQ(model.columnCount(), PhraseExplorerModel::kColumnCount + 1);
    EXPECT_EQ(model.headerData(PhraseExplorerModel::kColumnCount, Qt::Horizontal).toString(),
              "Rating");
    QStringList lines;
    for (int i = 0; i < model.shownCount(); ++i) {
        const ResultRow& row = model.shownRow(i);
        lines.append(QString::fromStdString(row.phrase) + "\t" + QString::number(row.words) + "\t" +
                     QString::number(row.frequency) + "\t" + QString::number(row.rows) + "\t" +
                     QString::number(row.files) + "\t" +
                     model.data(model.index(i, PhraseExplorerModel::kColumnCount)).toString());
    }
    lines.sort();
    EXPECT_EQ(lines, commandLineLines({"--columns", "Review", "--sum", "Rating"}));
    // The two sheets without a review named in the line, each told in full in its tip.
    EXPECT_TRUE(m_window->recountLine()->text().startsWith(
        "Sheets without the columns chosen left out: 'Tickets'"))
        << m_window->recountLine()->text().toStdString();
    const QStringList tip = m_window->recountLine()->toolTip().split('\n');
    ASSERT_EQ(tip.size(), 2);
    EXPECT_TRUE(tip[0].contains("Support Tickets.ods") && tip[0].contains("Review"));
    EXPECT_TRUE(tip[1].contains("Survey Answers.xls"));

    // The occurrences of a phrase of the reviews: each in the review column.
    m_window->showWhere("good value");
    waitForOccurrences();
    const OccurrencesPane* pane = m_window->occurrences();
    ASSERT_GT(pane->occurrenceCount(), 0);
    EXPECT_EQ(static_cast<uint64_t>(pane->occurrenceCount()),
              model.shownRow(model.shownRowOf("good value")).frequency);
    for (int i = 0; i < pane->occurrenceCount(); ++i) {
        EXPECT_EQ(pane->occurrence(i).column, 3u) << pane->occurrence(i).cell;
    }

    // Closed and opened again: the choice is back, in the explorer and its dialog.
    m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(explorer(), nullptr);
    m_window = m_form->openExplorer();
    ASSERT_NE(m_window, nullptr);
    EXPECT_EQ(m_window->columns().choice.count, std::vector<std::string>{"Review"});
    EXPECT_EQ(m_window->columns().choice.sum, std::vector<std::string>{"Rating"});
    dialog = m_window->openColumnsDialog();
    waitFor([&] { return !dialog->surveying(); });
    EXPECT_EQ(dialog->use(dialog->rowOf("Review")), ColumnsDialog::Count);
    EXPECT_EQ(dialog->use(dialog->rowOf("Rating")), ColumnsDialog::Sum);
    EXPECT_EQ(dialog->use(dialog->rowOf("Product")), ColumnsDialog::Ignore);
    EXPECT_EQ(dialog->columns(), m_window->columns());
    // Every column counted again is no choice: the whole row, as before.
    dialog->setAllUses(ColumnsDialog::Count);
    dialog->reject();
    EXPECT_EQ(m_window->columns().choice.count, std::vector<std::string>{"Review"});
    dialog = m_window->openColumnsDialog();
    waitFor([&] { return !dialog->surveying(); });
    dialog->setAllUses(ColumnsDialog::Count);
    dialog->accept();
    EXPECT_FALSE(m_window->columns().choice.active());
}

// A count's sums (made by hand) and a ratio over them are columns of the table after the counts,
// sorted by value with the empty ratios last; the chart then charts that column under its name,
// and the clipboard carries the values.
TEST_F(PhraseExplorerTest, SumAndRatioColumnsSortAndAreCharted) {
    count();
    PhraseExplorer* window = m_form->openExplorer();
    ASSERT_NE(window, nullptr);
    const auto number = [](const char* text) { return *Decimal::fromPlainText(text); };
    ExplorerCount summed = window->count();
    summed.rows = std::make_shared<const std::vector<ResultRow>>(std::vector<ResultRow>{
        {"red shoes", 2, 5, 4, 1, {number("12.50"), number("10")}},
        {"blue shoes", 2, 3, 3, 1, {number("3.3"), number("0")}},
        {"green hat", 2, 7, 7, 1, {number("-1"), number("4")}},
        {"old hat", 2, 2, 2, 1, {number("0.75"), number("5")}},
    });
    summed.columns.sum = {"Cost", "Clicks"};
    summed.sumNames = {"Cost", "Clicks"};
    ExplorerColumns columns;
    columns.choice = summed.columns;
    columns.ratios = {{"CPC", {RatioOperand::Sum, "cost"}, {RatioOperand::Sum, "clicks"}}};
    window->setColumns(columns);
    window->setCount(summed);
    waitUntilShown(window);
    const PhraseExplorerModel& model = window->model();
    constexpr int kCost = PhraseExplorerModel::kColumnCount;
    constexpr int kCpc = kCost + 2;
    ASSERT_EQ(model.columnCount(), kCpc + 1);
    EXPECT_EQ(model.headerData(kCpc, Qt::Horizontal).toString(), "CPC");
    EXPECT_EQ(window->chart()->chart()->title(), "Frequency");

    const auto shown = [&] {
        QStringList rows;
        for (int i = 0; i < model.shownCount(); ++i) {
            rows.append(QString::fromStdString(model.shownRow(i).phrase) + " " +
                        model.data(model.index(i, kCpc)).toString());
        }
        return rows;
    };
    // A click on the header sorts as the table's own header does.
    window->table()->horizontalHeader()->setSortIndicator(kCpc, Qt::DescendingOrder);
    waitUntilShown(window);
    EXPECT_EQ(shown(),
              QStringList({"red shoes 1.25", "old hat 0.15", "green hat -0.25", "blue shoes "}));
    EXPECT_EQ(window->chart()->chart()->title(), "CPC");
    EXPECT_EQ(window->chart()->phrases(), QStringList({"red shoes", "old hat", "green hat"}));
    window->table()->horizontalHeader()->setSortIndicator(kCpc, Qt::AscendingOrder);
    waitUntilShown(window);
    EXPECT_EQ(shown(),
              QStringList({"green hat -0.25", "old hat 0.15", "red shoes 1.25", "blue shoes "}));
    EXPECT_EQ(window->chart()->phrases(), QStringList({"red shoes", "old hat", "green hat"}));
    window->table()->horizontalHeader()->setSortIndicator(kCost, Qt::DescendingOrder);
    waitUntilShown(window);
    EXPECT_EQ(window->chart()->chart()->title(), "Cost");
    EXPECT_EQ(window->chart()->phrases(),
              QStringList({"red shoes", "blue shoes", "old hat", "green hat"}));

    window->table()->selectRow(0);
    window->copyAction()->trigger();
    EXPECT_EQ(m_fakes.clipboard.text(), "red shoes\t2\t5\t4\t1\t12.5\t10\t1.25\n");

    // A ratio dropped leaves the sums; a count without sums (the main window's) none of them.
    columns.ratios.clear();
    window->setColumns(columns);
    waitUntilShown(window);
    EXPECT_EQ(model.columnCount(), kCost + 2);
    EXPECT_EQ(window->chart()->chart()->title(), "Cost");
    m_form->button(7)->click();
    waitFor([&] { return !m_form->countingInProgress(); });
    waitUntilShown(window);
    EXPECT_EQ(model.columnCount(), PhraseExplorerModel::kColumnCount);
    EXPECT_EQ(window->chart()->chart()->title(), "Frequency");
    EXPECT_EQ(window->table()->horizontalHeader()->sortIndicatorSection(),
              PhraseExplorerModel::kFrequency);
    EXPECT_EQ(window->recountLine()->text(), "Recount to count with the columns chosen");
}

// Recount with the dictionary's words: answers written without spaces give phrases, as the
// command line's --words dictionary counts them; the choice is remembered for the next window.
TEST_F(PhraseExplorerTest, RecountSplitsUnspacedScriptsIntoWords) {
    const QString path = writeFile("cjk.txt",
                                   "价格很便宜，质量非常好。\n价格很便宜，质量非常好。\n");
    count({path});
    PhraseExplorer* window = m_form->openExplorer();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->splitUnspacedBox()->isChecked());
    window->splitUnspacedBox()->setChecked(true);
    window->recountButton()->click();
    waitFor([&] { return !window->recounting(); });
    run::CountOptions options;
    options.range = true;
    options.words = WordRule::Dictionary;
    const std::vector<std::string> expected = phrases(
        run::countFiles({path.toStdString()}, m_form->lastCount().lengths, options).resultRows());
    ASSERT_FALSE(expected.empty());
    std::vector<ResultRow> shown;
    for (int i = 0; i < window->model().shownCount(); ++i) shown.push_back(window->model().shownRow(i));
    std::vector<std::string> shownPhrases = phrases(shown);
    std::vector<std::string> sortedExpected = expected;
    std::sort(shownPhrases.begin(), shownPhrases.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(shownPhrases, sortedExpected);
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PhraseExplorer* again = m_form->openExplorer();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->splitUnspacedBox()->isChecked());
}

// Groups over the samples: the dialog's Group role (one column at most, none with "Each file is a
// group") is what Recount counts by. The group box lists each group with its rows; "All" is the
// count without groups, and a group's table, occurrences and comparison with the rest are what
// the command line gives for that group.
TEST_F(ExplorerOnSamplesTest, GroupsAreCountedShownAndComparedWithTheRest) {
    ColumnsDialog* dialog = m_window->openColumnsDialog();
    waitFor([&] { return !dialog->surveying(); });
    const int product = dialog->rowOf("Product");
    const int rating = dialog->rowOf("Rating");
    const int review = dialog->rowOf("Review");
    ASSERT_GE(product, 0);
    ASSERT_GE(rating, 0);
    ASSERT_GE(review, 0);
    dialog->setAllUses(ColumnsDialog::Ignore);
    dialog->setUse(review, ColumnsDialog::Count);
    dialog->setUse(product, ColumnsDialog::Group);
    dialog->setUse(rating, ColumnsDialog::Group);
    EXPECT_EQ(dialog->use(product), ColumnsDialog::Ignore) << "one Group column at most";
    EXPECT_EQ(dialog->columns().choice.groupBy, "Rating");
    dialog->fileGroupsBox()->setChecked(true);
    EXPECT_EQ(dialog->use(rating), ColumnsDialog::Ignore) << "each file a group: no Group column";
    EXPECT_TRUE(dialog->columns().fileGroups);
    EXPECT_TRUE(dialog->columns().choice.groupBy.empty());
    dialog->setUse(rating, ColumnsDialog::Group);
    EXPECT_FALSE(dialog->fileGroupsBox()->isChecked());
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(m_window->columns().choice.groupBy, "Rating");
    EXPECT_FALSE(m_window->columns().fileGroups);
    EXPECT_TRUE(m_fakes.settings.values.value("Explorer/Columns").contains("Rating"));
    EXPECT_FALSE(m_window->groupBox()->isVisibleTo(m_window)) << "no groups counted yet";

    m_window->recountButton()->click();
    waitFor([&] { return !m_window->recounting(); });
    m_window->waitForGroup();
    ASSERT_NE(m_window->count().groups, nullptr);
    QComboBox* groups = m_window->groupBox();
    EXPECT_TRUE(groups->isVisibleTo(m_window));
    EXPECT_FALSE(m_window->compareBox()->isEnabled()) << "All has no rest to compare with";

    // The groups and their rows, as the reviews' Rating column has them.
    QProcess dump;
    dump.start(QString(KESTRIUM_BIN_DIR) + "/kestrium-count",
               {"--columns", "Rating", "--dump-text", m_samples[0]});
    ASSERT_TRUE(dump.waitForFinished(60000));
    std::map<QString, int> ratings;
    for (const QString& line : QString::fromUtf8(dump.readAllStandardOutput()).split('\n')) {
        // Each sheet's name is a comment line.
        if (!line.trimmed().isEmpty() && !line.startsWith("#")) ++ratings[line.trimmed()];
    }
    ASSERT_GT(ratings.size(), 1u);
    ASSERT_EQ(groups->count(), static_cast<int>(ratings.size()) + 1);
    EXPECT_EQ(groups->itemText(0), "All");
    for (int i = 1; i < groups->count(); ++i) {
        const QString name = groups->itemText(i).section(' ', 0, 0);
        ASSERT_TRUE(ratings.count(name)) << groups->itemText(i).toStdString();
        EXPECT_EQ(groups->itemText(i), name + " (" + groupedNumber(ratings[name]) + " rows)");
    }

    // All: the count without groups; each group: the command line's lines of that group.
    EXPECT_EQ(shownLines(), commandLineLines({"--columns", "Review"}));
    std::map<QString, QStringList> byGroup;
    for (const QString& line : commandLineLines({"--columns", "Review", "--group-by", "Rating"})) {
        byGroup[line.section('\t', 0, 0)].append(line.section('\t', 1));
    }
    for (int i = 1; i < groups->count(); ++i) {
        groups->setCurrentIndex(i);
        m_window->waitForGroup();
        const QString name = groups->itemData(i).toString();
        EXPECT_EQ(shownLines(), byGroup[name]) << name.toStdString();
    }

    // Group 1's occurrences of a phrase: as many as its frequency in the group.
    const int one = groups->findData("1");
    ASSERT_GT(one, 0);
    groups->setCurrentIndex(one);
    m_window->waitForGroup();
    const PhraseExplorerModel& model = m_window->model();
    ASSERT_GT(model.shownCount(), 0);
    const ResultRow top = model.mostFrequentShown(1).front();
    m_window->showWhere(QString::fromStdString(top.phrase));
    waitForOccurrences();
    EXPECT_EQ(static_cast<uint64_t>(m_window->occurrences()->occurrenceCount()), top.frequency);

    // Compared with the rest: the reference, G2 and log ratio of the command line's --keyness,
    // sorted by G2, highest first, and charted on two sides.
    m_window->compareBox()->setChecked(true);
    m_window->waitForGroup();
    EXPECT_TRUE(m_window->groupView().compare);
    const int first = PhraseExplorerModel::kColumnCount;
    ASSERT_EQ(model.columnCount(), first + 3);
    EXPECT_EQ(model.headerData(first, Qt::Horizontal).toString(), "Reference");
    EXPECT_EQ(model.headerData(first + 1, Qt::Horizontal).toString(), QString("G\u00b2"));
    EXPECT_EQ(model.headerData(first + 2, Qt::Horizontal).toString(), "Log ratio");
    EXPECT_EQ(model.shownSortColumn(), first + 1);
    QStringList shown;
    std::vector<double> g2s;
    for (int i = 0; i < model.shownCount(); ++i) {
        QStringList fields{QString::fromStdString(model.shownRow(i).phrase),
                           QString::number(model.shownRow(i).words),
                           QString::number(model.shownRow(i).frequency)};
        for (int column = first; column < first + 3; ++column) {
            fields.append(model.data(model.index(i, column)).toString());
        }
        shown.append(fields.join('\t'));
        g2s.push_back(fields[4].toDouble());
    }
    EXPECT_TRUE(std::is_sorted(g2s.rbegin(), g2s.rend()));
    QProcess keyness;
    keyness.start(QString(KESTRIUM_BIN_DIR) + "/kestrium-count",
                  QStringList{"--lengths", "2,3", "--columns", "Review", "--group-by", "Rating",
                              "--keyness", "1"} +
                      m_samples);
    ASSERT_TRUE(keyness.waitForFinished(60000));
    ASSERT_EQ(keyness.exitCode(), 0) << keyness.readAllStandardError().toStdString();
    QStringList expected = QString::fromUtf8(keyness.readAllStandardOutput()).split('\n');
    EXPECT_EQ(expected.takeFirst(), "phrase\twords\tfrequency\treference\tg2\tlog_ratio");
    expected.removeAll(QString());
    ASSERT_FALSE(expected.isEmpty());
    QStringList sortedShown = shown;
    sortedShown.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(sortedShown, sortedExpected);

    // The chart: the ten largest G2 on the group's side, the ten most negative on the rest's.
    QStringList over;
    QStringList under;
    for (const QString& line : expected) {
        if (line.section('\t', 4, 4).toDouble() > 0 && over.size() < 10) {
            over.append(line.section('\t', 0, 0));
        }
    }
    for (auto line = expected.rbegin(); line != expected.rend() && under.size() < 10; ++line) {
        if (line->section('\t', 4, 4).toDouble() < 0) under.append(line->section('\t', 0, 0));
    }
    const KeynessChart* chart = m_window->keynessChart();
    EXPECT_TRUE(chart->isVisibleTo(m_window));
    EXPECT_EQ(chart->overPhrases(), over);
    EXPECT_EQ(chart->underPhrases(), under);
    EXPECT_TRUE(chart->overBars()->label().contains("1"));
    EXPECT_TRUE(chart->underBars()->label().contains("the rest"));

    // The exports carry the keyness.
    m_fakes.files.saveAnswer = m_dir.path() + "/keyness.csv";
    m_window->exportView(false);
    waitFor([&] { return !m_window->exporting(); });
    QStringList csv = readText(m_dir.path() + "/keyness.csv").split("\r\n");
    EXPECT_EQ(csv.value(0),
              QString("Phrase,Words,Frequency,Rows,Files,Reference,G\u00b2,Log ratio"));

    // Back to All: the merged count, and the frequency chart.
    groups->setCurrentIndex(0);
    m_window->waitForGroup();
    EXPECT_EQ(model.columnCount(), first);
    EXPECT_EQ(shownLines(), commandLineLines({"--columns", "Review"}));
    EXPECT_TRUE(m_window->chart()->isVisibleTo(m_window));
}

// "Each file is a group": every file's rows are the group of its name; each group's table is the
// command line's --group-by-file for that file, and its occurrences are of that file alone.
TEST_F(ExplorerOnSamplesTest, EachFileIsAGroupWhenTheDialogSaysSo) {
    ColumnsDialog* dialog = m_window->openColumnsDialog();
    waitFor([&] { return !dialog->surveying(); });
    dialog->fileGroupsBox()->setChecked(true);
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(m_window->columns().fileGroups);
    EXPECT_FALSE(m_window->columns().choice.active()) << "every column still counted";
    m_window->recountButton()->click();
    waitFor([&] { return !m_window->recounting(); });
    m_window->waitForGroup();
    EXPECT_TRUE(m_fakes.messages.shown.empty())
        << m_fakes.messages.texts().join("\n").toStdString();

    QComboBox* groups = m_window->groupBox();
    ASSERT_EQ(groups->count(), m_samples.size() + 1);
    std::map<QString, QStringList> byGroup;
    for (const QString& line : commandLineLines({"--group-by-file"})) {
        byGroup[QFileInfo(line.section('\t', 0, 0)).fileName()].append(line.section('\t', 1));
    }
    for (int i = 1; i < groups->count(); ++i) {
        const QString name = groups->itemData(i).toString();
        EXPECT_TRUE(groups->itemText(i).startsWith(name + " ("))
            << groups->itemText(i).toStdString();
        groups->setCurrentIndex(i);
        m_window->waitForGroup();
        EXPECT_EQ(shownLines(), byGroup[name]) << name.toStdString();
    }
    EXPECT_EQ(byGroup.size(), static_cast<size_t>(m_samples.size()));

    const int survey = groups->findData("Survey Answers.xls");
    ASSERT_GT(survey, 0);
    groups->setCurrentIndex(survey);
    m_window->waitForGroup();
    const ResultRow top = m_window->model().mostFrequentShown(1).front();
    m_window->showWhere(QString::fromStdString(top.phrase));
    waitForOccurrences();
    const OccurrencesPane* pane = m_window->occurrences();
    EXPECT_EQ(static_cast<uint64_t>(pane->occurrenceCount()), top.frequency);
    for (int i = 0; i < pane->occurrenceCount(); ++i) {
        EXPECT_EQ(pane->occurrence(i).fileIndex, 2u);
    }

    groups->setCurrentIndex(0);
    m_window->waitForGroup();
    EXPECT_EQ(shownLines(), commandLineLines({}));
}

}  // namespace
}  // namespace kestrium::app
