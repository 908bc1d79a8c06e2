// The occurrences pane: what it lists against a count of the same files, how it streams, the cap
// and Show All, Stop, a second query over a running one, unreadable files, opening a file and
// the CSV export.
#include "app/explorer/occurrences_pane.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/explorer/occurrences_model.h"
#include "app/explorer/phrase_explorer_model.h"
#include "counting/phrase_tally.h"
#include "fake_desktop.h"
#include "results/safe_file.h"
#include "run/count_files.h"

namespace kestrium::app {
namespace {

using testing::FakeMessageBoxes;
using testing::ShownBox;

// Stands in for the desktop: it records every path it is asked to open and answers with `answer`,
// so a test can check the path handed over and, after setting `answer` to false, the error box the
// pane shows.
class RefusingShell : public DesktopShell {
public:
    bool openPath(const QString& path) override {
        opened.append(path);
        return answer;
    }
    QStringList opened;
    bool answer = true;
};

// The sample workbooks are read from the source tree, so the tests that use them need that folder
// at this path.
std::filesystem::path samplesFolder() {
    return std::filesystem::path(KESTRIUM_SOURCE_DIR) / "samples";
}

class OccurrencesPaneTest : public ::testing::Test {
protected:
    // Every file the tests write goes into this temporary folder; without it `write` would have
    // nowhere to put them.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Binary mode keeps "\n" as written on every platform. A second call with the same name
    // replaces the file, which the cap test relies on when it rewrites "cap.txt" in each case.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = std::filesystem::path(m_dir.path().toStdString()) / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A text file of `lines` rows, each holding "alpha beta" once.
    std::filesystem::path bigFile(int lines) {
        // One occurrence per row, so the occurrence count equals `lines` and the last occurrence's
        // left context is "row N says", where N is `lines` - 1.
        std::string text;
        for (int i = 0; i < lines; ++i) {
            text += "row " + std::to_string(i) + " says alpha beta and then some more words\n";
        }
        return write("big.txt", text);
    }

    static OccurrenceQuery query(std::vector<std::filesystem::path> files, std::string phrase) {
        OccurrenceQuery q;
        q.files = std::move(files);
        q.phrase = std::move(phrase);
        return q;
    }

    // Processes events until the pane's search ends.
    void waitFinished() {
        // Results reach the pane through the event loop, so the wait has to process events; it
        // works in 20 ms slices for at most a minute.
        QElapsedTimer timer;
        timer.start();
        while (m_pane.searching() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A fatal failure here returns only from this helper; the calling test goes on and fails
        // on its own checks.
        ASSERT_FALSE(m_pane.searching()) << "the search did not end within a minute";
    }

    void show(OccurrenceQuery q) {
        m_pane.showOccurrences(std::move(q));
        waitFinished();
    }

    // Reads a model cell as text for any role, the display text by default.
    QString cell(int row, int column, int role = Qt::DisplayRole) const {
        return m_pane.model().index(row, column).data(role).toString();
    }

    QTemporaryDir m_dir;
    FakeMessageBoxes m_messages;
    RefusingShell m_shell;
    // Declared after the fakes it is given, so it is built after them and destroyed before them.
    OccurrencesPane m_pane{m_messages, m_shell};
};

// Every phrase's occurrences are as many as its frequency in a count of the same files, in as
// many rows and files as the count's range says.
TEST_F(OccurrencesPaneTest, OccurrencesAddUpToTheCountsFrequencyRowsAndFiles) {
    const std::vector<std::filesystem::path> reviews{samplesFolder() / "Product Reviews.xlsx"};
    std::vector<std::filesystem::path> all;
    for (const char* name : {"Product Reviews.xlsx", "Support Tickets.ods", "Survey Answers.xls"}) {
        all.push_back(samplesFolder() / name);
    }
    run::CountOptions options;
    options.range = true;
    // The same workbook is counted with range turned on, so the count gives rows and files to
    // compare with what the pane lists.
    const PhraseTally reviewsTally = run::countFiles(reviews, {2, 3, 4}, options);
    // Pins the fixture: this phrase occurs 54 times in the reviews workbook.
    ASSERT_EQ(reviewsTally.frequency("good value for money."), 54u);
    const PhraseTally allTally = run::countFiles(all, {2, 3}, options);

    // Pointers tie each phrase to the files and the count it came from, so every case is checked
    // against its own tally.
    struct Case {
        const std::vector<std::filesystem::path>* files;
        const PhraseTally* tally;
        std::string phrase;
    };
    std::vector<Case> cases{{&reviews, &reviewsTally, "good value for money."}};
    // The most frequent phrases of all three samples, whatever they are.
    for (const ResultRow& row : allTally.resultRows(2, ResultOrder::Descending)) {
        // At most four cases: the fixed phrase and up to three of the most frequent phrases.
        if (cases.size() == 4) break;
        cases.push_back({&all, &allTally, row.phrase});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        show(query(*c.files, c.phrase));
        const uint64_t frequency = c.tally->frequency(c.phrase);
        const PhraseRange range = c.tally->range(c.phrase);
        // The phrase must occur more than once, so a pane that listed only the first occurrence
        // would fail.
        ASSERT_GT(frequency, 1u);
        EXPECT_EQ(static_cast<uint64_t>(m_pane.occurrenceCount()), frequency);
        EXPECT_EQ(m_pane.model().distinctRows(), range.rows);
        EXPECT_EQ(m_pane.model().distinctFiles(), range.files);
        // The expected status is built with the same grouping and singular/plural rule. For the
        // fixed phrase it starts "54 occurrences in ".
        EXPECT_EQ(m_pane.statusLine()->text(),
                  groupedNumber(frequency) + " occurrences in " + groupedNumber(range.rows) +
                      (range.rows == 1 ? " row of " : " rows of ") + groupedNumber(range.files) +
                      (range.files == 1 ? " file" : " files"));
        for (int i = 0; i < m_pane.occurrenceCount(); ++i) {
            // The listed phrase keeps its case from the file, so it is lowercased before it is
            // compared with the counted phrase.
            EXPECT_EQ(QString::fromStdString(m_pane.occurrence(i).phrase).toLower().toStdString(),
                      c.phrase);
            EXPECT_FALSE(m_pane.occurrence(i).sheet.empty());
            EXPECT_FALSE(m_pane.occurrence(i).cell.empty());
        }
    }
}

TEST_F(OccurrencesPaneTest, ColumnsShowFileSheetCellAndTheContextAroundTheBoldPhrase) {
    const auto csv =
        write("notes.csv", "id,text\n7,we said good value for money twice\ngood value\n");
    const auto sheet = samplesFolder() / "Product Reviews.xlsx";
    // The CSV file comes first, so rows 0 and 1 are its two matches and row 2 is the workbook's
    // first.
    show(query({csv, sheet}, "good value"));
    ASSERT_GT(m_pane.occurrenceCount(), 2);

    EXPECT_EQ(m_pane.model().columnCount(), OccurrencesModel::kColumnCount);
    QStringList headers;
    for (int c = 0; c < OccurrencesModel::kColumnCount; ++c) {
        headers.append(m_pane.model().headerData(c, Qt::Horizontal).toString());
    }
    EXPECT_EQ(headers, QStringList({"File", "Sheet", "Cell", "Left", "Phrase", "Right"}));

    // A text file: no sheet, the cell named by the field's column and the record's number.
    EXPECT_EQ(cell(0, OccurrencesModel::kFile), "notes.csv");
    EXPECT_EQ(cell(0, OccurrencesModel::kFile, Qt::ToolTipRole),
              QString::fromStdString(csv.string()));
    EXPECT_EQ(cell(0, OccurrencesModel::kSheet), "");
    EXPECT_EQ(cell(0, OccurrencesModel::kCell), "B2");
    // The left context joins the record's fields with a space: "7" and "we said".
    EXPECT_EQ(cell(0, OccurrencesModel::kLeft), "7 we said");
    EXPECT_EQ(cell(0, OccurrencesModel::kPhrase), "good value");
    EXPECT_EQ(cell(0, OccurrencesModel::kRight), "for money twice");
    // Contexts cut short in a narrow column are whole in the tooltip.
    EXPECT_EQ(cell(0, OccurrencesModel::kLeft, Qt::ToolTipRole),
              "7 we said good value for money twice");
    // The third line is only the phrase, so its right context is empty, but the tooltip still
    // shows the whole text.
    EXPECT_EQ(cell(1, OccurrencesModel::kRight, Qt::ToolTipRole), "good value");

    // A workbook: its sheet's name.
    EXPECT_EQ(cell(2, OccurrencesModel::kFile), "Product Reviews.xlsx");
    EXPECT_FALSE(cell(2, OccurrencesModel::kSheet).isEmpty());

    const QAbstractItemModel& model = m_pane.model();
    // The role may carry vertical alignment too, so only the horizontal bits are compared.
    auto alignment = [&](int column) {
        return model.index(0, column).data(Qt::TextAlignmentRole).toInt() &
               Qt::AlignHorizontal_Mask;
    };
    // Left is right-aligned and Right is left-aligned, so both contexts meet the phrase in the
    // middle.
    EXPECT_EQ(alignment(OccurrencesModel::kLeft), Qt::AlignRight);
    EXPECT_EQ(alignment(OccurrencesModel::kRight), Qt::AlignLeft);
    EXPECT_TRUE(model.index(0, OccurrencesModel::kPhrase).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.index(0, OccurrencesModel::kLeft).data(Qt::FontRole).value<QFont>().bold());
}

TEST_F(OccurrencesPaneTest, StatusLineCountsOccurrencesRowsAndFiles) {
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand += "x y\n";
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        QString status;
    };
    const std::vector<Case> cases{
        {{{"a.txt", "x y\n"}}, "1 occurrence in 1 row of 1 file"},
        {{{"a.txt", "x y x y\nz\nx y\n"}, {"b.txt", "nothing\n"}, {"c.txt", "q x y\n"}},
         "4 occurrences in 3 rows of 2 files"},
        {{{"a.txt", "x\nz y\n"}, {"b.txt", "y x\n"}}, "No occurrences in 2 files"},
        {{{"a.txt", thousand}}, "1,000 occurrences in 1,000 rows of 1 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        std::vector<std::filesystem::path> files;
        for (const auto& [name, text] : c.files) files.push_back(write(name, text));
        show(query(files, "x y"));
        EXPECT_EQ(m_pane.statusLine()->text(), c.status);
        // Once the search has ended there is no tooltip, and Stop and Show All are both off.
        EXPECT_EQ(m_pane.statusLine()->toolTip(), "");
        EXPECT_FALSE(m_pane.stopButton()->isEnabled());
        EXPECT_FALSE(m_pane.showAllButton()->isEnabled());
    }
}

TEST_F(OccurrencesPaneTest, CapListsTheFirstOccurrencesAndShowAllListsEveryOne) {
    struct Case {
        int occurrences;
        bool capped;
    };
    // Case 5 sits exactly at the cap and must not offer Show All; only 6 and 12 go past it.
    m_pane.setCap(5);
    for (const Case c : {Case{4, false}, Case{5, false}, Case{6, true}, Case{12, true}}) {
        SCOPED_TRACE(c.occurrences);
        std::string text;
        for (int i = 0; i < c.occurrences; ++i) text += "line " + std::to_string(i) + " x y\n";
        const auto file = write("cap.txt", text);
        show(query({file}, "x y"));
        // A capped search lists exactly the cap, for example 5 of the 12.
        EXPECT_EQ(m_pane.occurrenceCount(), std::min(c.occurrences, 5));
        EXPECT_EQ(m_pane.showAllButton()->isEnabled(), c.capped);
        const QString all = QString::number(c.occurrences) + " occurrences in " +
                            QString::number(c.occurrences) + " rows of 1 file";
        EXPECT_EQ(m_pane.statusLine()->text(),
                  c.capped ? "First 5 occurrences shown in 5 rows of 1 file" : all);
        if (!c.capped) continue;

        m_pane.showAllButton()->click();
        // Show All starts a new search at once and turns itself off while it runs.
        EXPECT_TRUE(m_pane.searching());
        EXPECT_FALSE(m_pane.showAllButton()->isEnabled());
        waitFinished();
        EXPECT_EQ(m_pane.occurrenceCount(), c.occurrences);
        // Each line ends with the phrase, so the last occurrence has nothing on its right and
        // "line N" on its left.
        EXPECT_EQ(m_pane.occurrence(c.occurrences - 1).right, "");
        EXPECT_EQ(m_pane.occurrence(c.occurrences - 1).left,
                  "line " + std::to_string(c.occurrences - 1));
        EXPECT_EQ(m_pane.statusLine()->text(), all);
        EXPECT_FALSE(m_pane.showAllButton()->isEnabled());
        // The cap holds for the next phrase again.
        show(query({file}, "x y"));
        EXPECT_EQ(m_pane.occurrenceCount(), 5);
    }
}

TEST_F(OccurrencesPaneTest, StreamsInBatchesOfInsertedRowsWhileSearching) {
    constexpr int kLines = 400'000;
    const auto file = bigFile(kLines);
    // With a cap of 0 all 400,000 occurrences are listed, as the counts below expect.
    m_pane.setCap(0);
    int inserts = 0;
    int resets = 0;
    int finished = 0;
    bool seenWhileSearching = false;
    // Each batch arrives as an insert; a batch seen while searching must come with the "Searching…
    // " status and an enabled Stop.
    QObject::connect(&m_pane.model(), &QAbstractItemModel::rowsInserted, [&] {
        ++inserts;
        if (m_pane.searching()) {
            seenWhileSearching = true;
            EXPECT_TRUE(m_pane.statusLine()->text().startsWith("Searching… "));
            EXPECT_TRUE(m_pane.stopButton()->isEnabled());
        }
    });
    QObject::connect(&m_pane.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&m_pane, &OccurrencesPane::searchFinished, [&] { ++finished; });
    m_pane.showOccurrences(query({file}, "alpha beta"));
    // The list is emptied before `showOccurrences` returns, and after that only inserts follow.
    EXPECT_EQ(resets, 1);  // the list emptied once, at the start
    EXPECT_TRUE(m_pane.searching());
    EXPECT_TRUE(m_pane.stopButton()->isEnabled());
    waitFinished();
    EXPECT_EQ(m_pane.occurrenceCount(), kLines);
    EXPECT_EQ(m_pane.model().rowCount(), kLines);
    // More than one insert shows that the rows arrived in batches, not all at once at the end.
    EXPECT_GT(inserts, 1);
    EXPECT_TRUE(seenWhileSearching);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(m_pane.occurrence(kLines - 1).left, "row " + std::to_string(kLines - 1) + " says");
}

TEST_F(OccurrencesPaneTest, StopEndsTheSearchWithWhatWasFound) {
    constexpr int kLines = 400'000;
    const auto file = bigFile(kLines);
    m_pane.setCap(0);
    m_pane.showOccurrences(query({file}, "alpha beta"));
    ASSERT_TRUE(m_pane.stopButton()->isEnabled());
    // Stop is clicked straight after the start, before the big file can be finished.
    m_pane.stopButton()->click();
    EXPECT_FALSE(m_pane.stopButton()->isEnabled());
    waitFinished();
    EXPECT_LT(m_pane.occurrenceCount(), kLines);
    const QString found = groupedNumber(static_cast<uint64_t>(m_pane.occurrenceCount()));
    // Only the prefix is checked, so it holds for "occurrence" and for "occurrences".
    EXPECT_TRUE(m_pane.statusLine()->text().startsWith("Search stopped: " + found + " occurrence"))
        << m_pane.statusLine()->text().toStdString();
    EXPECT_FALSE(m_pane.showAllButton()->isEnabled());

    // A stop once the search has ended changes nothing.
    show(query({write("small.txt", "alpha beta\n")}, "alpha beta"));
    // A stop after the end must not turn the finished status into a stopped one.
    m_pane.stop();
    EXPECT_EQ(m_pane.statusLine()->text(), "1 occurrence in 1 row of 1 file");
}

TEST_F(OccurrencesPaneTest, ASecondQueryReplacesARunningOneAndNothingOfTheFirstArrives) {
    const auto big = bigFile(400'000);
    const auto small = write("small.txt", "gamma one\ntwo gamma\ngamma gamma\n");
    m_pane.setCap(0);
    int finished = 0;
    QObject::connect(&m_pane, &OccurrencesPane::searchFinished, [&] { ++finished; });
    m_pane.showOccurrences(query({big}, "alpha beta"));
    // Let the first one list some before it is replaced.
    QElapsedTimer timer;
    timer.start();
    // Waits until the first search has listed something (or has ended), so the second query really
    // replaces a search that is running.
    while (m_pane.occurrenceCount() == 0 && m_pane.searching() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    m_pane.showOccurrences(query({small}, "gamma"));
    waitFinished();
    timer.restart();
    while (timer.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // "gamma one", "two gamma" and "gamma gamma" give 1 + 1 + 2 = 4 occurrences in 3 rows.
    ASSERT_EQ(m_pane.occurrenceCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m_pane.occurrence(i).phrase, "gamma");
    EXPECT_EQ(m_pane.statusLine()->text(), "4 occurrences in 3 rows of 1 file");
    // The replaced search never reports its end; only the second one does.
    EXPECT_EQ(finished, 1);

    // Destroying a pane while it searches waits for the search, which never writes into it again.
    auto other = std::make_unique<OccurrencesPane>(m_messages, m_shell);
    other->showOccurrences(query({big}, "alpha beta"));
    // Destroying the pane mid-search must return without the search writing into it afterwards; a
    // crash here fails the test.
    other.reset();
}

TEST_F(OccurrencesPaneTest, FilesThatCannotBeReadAreCountedWithTheirMessagesInTheTooltip) {
    const auto good = write("a.txt", "x y\nx y\n");
    const auto missing = std::filesystem::path(m_dir.path().toStdString()) / "gone.xlsx";
    const auto damaged = write("damaged.xlsx", "this is no workbook");
    show(query({good, missing, damaged}, "x y"));
    // Only a.txt was read, so the count is "1 file" plus the 2 that could not be read.
    EXPECT_EQ(m_pane.statusLine()->text(),
              "2 occurrences in 2 rows of 1 file; 2 files could not be read");
    // The tooltip holds one message per unreadable file, in query order.
    const QStringList lines = m_pane.statusLine()->toolTip().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QString::fromStdString(missing.filename().string())));
    EXPECT_TRUE(lines[1].contains(QString::fromStdString(damaged.filename().string())));

    show(query({missing}, "x y"));
    // With nothing read, the searched-file count is 0 and the tooltip has a single line.
    EXPECT_EQ(m_pane.statusLine()->text(), "No occurrences in 0 files; 1 file could not be read");
    EXPECT_EQ(m_pane.statusLine()->toolTip().count('\n'), 0);
}

TEST_F(OccurrencesPaneTest, DoubleClickOpensTheFileAndSaysSoWhenTheDesktopCannot) {
    const auto a = write("a.txt", "x y\n");
    const auto b = write("b.txt", "x y\n");
    show(query({a, b}, "x y"));
    ASSERT_EQ(m_pane.occurrenceCount(), 2);
    // Any column of a row opens that row's file: row 1 here is b.txt.
    const QModelIndex second = m_pane.model().index(1, OccurrencesModel::kRight);
    emit m_pane.table()->doubleClicked(second);
    EXPECT_EQ(m_shell.opened, QStringList{QString::fromStdString(b.string())});
    EXPECT_TRUE(m_messages.shown.empty());

    // Once the desktop refuses, a single error box must name the full path of the file.
    m_shell.answer = false;
    emit m_pane.table()->doubleClicked(m_pane.model().index(0, OccurrencesModel::kFile));
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0].kind, ShownBox::Error);
    EXPECT_TRUE(m_messages.shown[0].text.contains(QString::fromStdString(a.string())))
        << m_messages.shown[0].text.toStdString();
}

TEST_F(OccurrencesPaneTest, ExportWritesEveryOccurrenceAsCsvQuotedWhereNeeded) {
    // No header line, so the records are B1 and B2. The phrase ends in a comma, so the exported
    // phrase cells need quotes.
    const auto file = write("notes.csv",
                            "a,\"good value, he said \"\"yes\"\"\"\n"
                            "b,\"good value, then\"\n");
    show(query({file}, "good value,"));
    ASSERT_EQ(m_pane.occurrenceCount(), 2);
    const auto out = std::filesystem::path(m_dir.path().toStdString()) / "out.csv";
    m_pane.exportCsv(out);
    std::ifstream in(out, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string path = file.string();
    // Rows end in CRLF. A field is quoted only when it holds a comma or a quote, with inner quotes
    // doubled ("he said ""yes"""), while "then" stays bare. A Path column with the full path comes
    // last.
    EXPECT_EQ(bytes.str(),
              "File,Sheet,Cell,Left,Phrase,Right,Path\r\n"
              "notes.csv,,B1,a,\"good value,\",\"he said \"\"yes\"\"\"," +
                  path +
                  "\r\n"
                  "notes.csv,,B2,b,\"good value,\",then," +
                  path + "\r\n");

    // Exporting onto a folder's path must throw ExportError.
    EXPECT_THROW(m_pane.exportCsv(m_dir.path().toStdString()), results::ExportError);
}

}  // namespace
}  // namespace kestrium::app
