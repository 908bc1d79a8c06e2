// The main window's results exports with fake desktop seams and a fake workbook viewer: the text
// file's bytes, the overwrite question and failed writes; the clipboard text; the workbook read
// back from the file handed to the viewer, and what happens when nothing can show it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window/form1.h"
#include "app/main_window/results_model.h"
#include "fake_desktop.h"
#include "results/results_workbook.h"
#include "sheets/open_workbook.h"

namespace kestrium::app {
namespace {

using testing::DialogCall;
using testing::FakeDesktop;
using testing::ShownBox;

// The save dialog's filter for the text export; tests compare each recorded dialog call field by
// field, so the text must match exactly, separators included.
const QString kTextFilter = "Text Files (*.txt);;All Files (*)";
const QString kWorkbookFilter = "Excel Files (*.xlsx);;All Files (*)";
// Information text that the clipboard button shows after every press, whether the list is empty,
// nothing is ticked or rows were copied, as the clipboard tests below expect.
const QString kCopied =
    "Results have been copied to the clipboard.\r\rClick a text area where you normally type and "
    "press Ctrl+V to paste the clipboard.";
// Shown when the viewer's probe answers that nothing can show a workbook, before anything is
// written; in these tests it is always followed by kNotInstalledFeature.
const QString kNotInstalledProbe =
    "Excel is not installed on this computer. You need to have it installed to use this software "
    "without error.";
// Shown when no viewer took the workbook, just before the save dialog offers it as a file.
const QString kNotInstalledFeature =
    "Excel is not installed on this computer. You need to have it installed to use this feature.";

// Shows nothing: records what it was given. show() runs on the export's worker thread.
class FakeWorkbookViewer : public WorkbookViewer {
public:
    // Each call bumps a mutable atomic so a const method can count, letting tests check that one
    // press probes exactly once.
    bool available() const override {
        ++probes;
        return isAvailable;
    }
    // Appends under the mutex because the worker thread writes here while the test thread may read
    // through shown(); returns whatever result the test set, a default ShowResult unless changed.
    ShowResult show(const std::filesystem::path& file) override {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(file);
        return result;
    }
    // Returns a copy taken under the lock, so the caller never walks the vector while the worker
    // pushes to it.
    std::vector<std::filesystem::path> shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

    // Set by the test between presses and read without a lock, so change them only while no export
    // is running.
    bool isAvailable = true;
    ShowResult result;
    mutable std::atomic<int> probes{0};

private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_shown;
};

// Starts nothing: finds the programs named in `exits` in /usr/bin and answers that each ended
// within its wait with that status (nothing: still running). start() runs on the export's worker
// thread.
class FakeLauncher : public ProgramLauncher {
public:
    // Maps a program name to the status it reports: a number ends it within its wait, nullopt
    // means still running.
    explicit FakeLauncher(std::map<std::string, std::optional<int>> exits)
        : m_exits(std::move(exits)) {}

    // Only names present in the map are found; any other acts as not installed, so a map without
    // "xdg-open" makes the desktop opener missing.
    std::optional<std::filesystem::path> findProgram(std::string_view name) const override {
        if (!m_exits.contains(std::string(name))) return std::nullopt;
        return std::filesystem::path("/usr/bin") / name;
    }
    // The program is found again by argv[0]'s file name, so "/usr/bin/xdg-open" maps back to
    // "xdg-open"; at() throws for a name that findProgram would not have found. The wait argument
    // is ignored.
    Started start(const std::vector<std::string>& argv, double) override {
        const std::string name = std::filesystem::path(argv.at(0)).filename().string();
        std::lock_guard lock(*m_mutex);
        m_started->push_back(name);
        return {0, m_exits.at(name)};
    }
    // Shared with the test, which keeps it after the launcher goes to its viewer.
    std::shared_ptr<std::vector<std::string>> startedNames() const { return m_started; }
    // The same mutex guards the started names on the worker's side and the test's side.
    std::shared_ptr<std::mutex> mutex() const { return m_mutex; }

private:
    std::map<std::string, std::optional<int>> m_exits;
    // Held by shared_ptr so the names and their lock stay alive after the launcher is moved into
    // desktopWorkbookViewer and that viewer is replaced in a later case.
    std::shared_ptr<std::vector<std::string>> m_started =
        std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> m_mutex = std::make_shared<std::mutex>();
};

// One results row as a test describes it: the three counted values plus whether its check box is
// ticked.
struct Row {
    const char* phrase;
    int words;
    uint64_t frequency;
    bool ticked;
};

class Form1ResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Shown workbooks' folders outlive the window: they go to a temporary folder of the
        // test's own.
        m_oldTmp = qgetenv("TMPDIR");
        // Kept apart from the value because qgetenv gives an empty array both for unset and for
        // empty, and TearDown must unset rather than leave an empty TMPDIR.
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        ASSERT_TRUE(QDir().mkpath(tempPath()));
        // Points TMPDIR inside the test's own directory, so workbook folders land under tempPath()
        // and go with m_dir.
        qputenv("TMPDIR", tempPath().toLocal8Bit());
        m_form = std::make_unique<Form1>(m_fakes.desktop());
        m_form->setProgramFolder(m_dir.path() + "/program");
        m_form->setWorkbookViewer(&m_viewer);
        // Form_Load must succeed; the messages and dialog calls it made are then cleared so each
        // test sees only what its own presses cause.
        ASSERT_TRUE(m_form->Form_Load());
        m_fakes.messages.shown.clear();
        m_fakes.files.calls.clear();
    }

    // Replaces the model's rows, then ticks them one by one through setData with CheckStateRole on
    // column 0, so ticks pass through the model's own check-state handling; the index is cast
    // because model rows are ints.
    void setRows(const std::vector<Row>& rows) {
        std::vector<ResultRow> counted;
        for (const Row& row : rows) counted.push_back({row.phrase, row.words, row.frequency});
        ResultsModel& model = m_form->resultsModel();
        model.setRows(std::move(counted));
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].ticked) {
                model.setData(model.index(static_cast<int>(i), 0), Qt::Checked, Qt::CheckStateRole);
            }
        }
    }

    // The window goes first, while TMPDIR still points here, since its destruction waits for the
    // workbook worker and removes unshown folders; only then is TMPDIR restored or unset.
    void TearDown() override {
        m_form.reset();
        if (m_hadTmp) {
            qputenv("TMPDIR", m_oldTmp);
        } else {
            qunsetenv("TMPDIR");
        }
    }

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QString tempPath() const { return m_dir.path() + "/tmp"; }

    // A file that cannot be opened reads as "<missing>", so comparing it with expected bytes fails
    // visibly instead of matching an empty file.
    static QByteArray readFile(const QString& file) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return "<missing>";
        return in.readAll();
    }
    // ASSERT_TRUE inside this void helper ends only the helper on failure, not the calling test.
    static void writeFile(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // The first sheet of a workbook, one TAB-joined line per row from row 1, an empty line for
    // each row the sheet leaves out.
    static std::vector<std::string> sheetLines(const std::filesystem::path& file) {
        struct FirstSheet : sheets::SheetSink {
            std::vector<std::string> lines;
            bool beginSheet(const std::string&, int index, uint64_t) override { return index == 0; }
            bool row(const sheets::Row& row) override {
                lines.resize(row.number - 1);
                lines.emplace_back(row.text);
                return true;
            }
            // A read error is rethrown so the test fails with it rather than comparing partial
            // lines.
            void sheetFailed(const sheets::ReadError& error) override { throw error; }
        } sheet;
        sheets::openWorkbook(file)->read(sheet);
        return std::move(sheet.lines);
    }

    // Pumps events in 20 ms slices so the worker's completion can reach the window's thread, for
    // at most 120000 ms, then fails the test if the export still runs.
    void waitForWorkbook() {
        QElapsedTimer timer;
        timer.start();
        while (m_form->workbookExportInProgress() && timer.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(m_form->workbookExportInProgress()) << "the workbook export did not end";
    }

    // Builds the tail an error box carries after its description, naming the handler and step;
    // tests pass an empty description and check that the box text ends with it.
    QString report(const QString& description, const QString& handler, int step) const {
        return description + "\r\nin Lumbrel2021/08/31.Form1." + handler + " at line " +
               QString::number(step) +
               "\r\rPlease email screenshot of this message to support@kestrium.example";
    }

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    bool m_hadTmp = false;
    FakeDesktop m_fakes;
    FakeWorkbookViewer m_viewer;
    // Declared before m_form, like m_viewer, so members destroy in reverse order and the window,
    // which holds only a pointer to its viewer, goes before either viewer.
    std::unique_ptr<WorkbookViewer> m_desktopViewer;  // when a test uses the real one
    std::unique_ptr<Form1> m_form;
};

// The middle row is unticked: the text export still writes it, while the workbook leaves its sheet
// row empty.
const std::vector<Row> kThreeRows = {
    {"big red dog", 3, 12, true},
    {"old cat", 2, 7, false},
    {"naïve café", 2, 5, true},
};

// ---- text file ----

TEST_F(Form1ResultsTest, TextExportWritesEveryRowTextAsTheListHoldsIt) {
    // Every row is written, ticked or not, each with a leading space and a CRLF ending.
    setRows(kThreeRows);
    // A name typed without extension is used as typed.
    m_fakes.files.saveAnswer = path("phrases");
    m_form->PushButton6_Click();

    // Compared as raw bytes, so the non-ASCII row must come out in the same UTF-8 encoding as this
    // source literal.
    EXPECT_EQ(readFile(path("phrases")), QByteArray(" big red dog\r\n old cat\r\n naïve café\r\n"));
    EXPECT_EQ(m_fakes.files.calls, (std::vector<DialogCall>{{"save", "Save", "", kTextFilter}}));
    EXPECT_TRUE(m_fakes.messages.shown.empty()) << "a new name asks nothing, the end shows nothing";
    // A finished text export leaves the arrow pointer, unlike a cancelled one, which leaves the
    // default.
    EXPECT_EQ(m_form->mousePointer(), kPointerArrow);
}

TEST_F(Form1ResultsTest, TextExportOfAnEmptyListIsAnEmptyFile) {
    // No rows are set, so the list stays as Form_Load left it: empty, giving a zero-byte file.
    m_fakes.files.saveAnswer = path("empty.txt");
    m_form->PushButton6_Click();
    EXPECT_EQ(readFile(path("empty.txt")), QByteArray());
    EXPECT_EQ(m_form->mousePointer(), kPointerArrow);
}

TEST_F(Form1ResultsTest, TextExportCancelledWritesNothing) {
    setRows(kThreeRows);
    // An empty save answer stands for a cancelled dialog.
    m_fakes.files.saveAnswer.clear();
    m_form->PushButton6_Click();
    // Counts files only, so the tmp folder made in SetUp does not show.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    EXPECT_EQ(m_form->mousePointer(), kPointerDefault);
}

TEST_F(Form1ResultsTest, TextExportAsksBeforeReplacingAFile) {
    setRows(kThreeRows);
    const QString target = path("old.txt");
    writeFile(target, "earlier\r\n");
    m_fakes.files.saveAnswer = target;
    // The question names the full path, with a space before the question mark.
    const ShownBox question{
        ShownBox::Question, "Are you sure you wish to overwrite " + target + " ?", {}};

    // Answers are used in order, one per question; false is No, which keeps the file's earlier
    // bytes and leaves the default pointer.
    m_fakes.messages.answers = {false};
    m_form->PushButton6_Click();
    EXPECT_EQ(readFile(target), QByteArray("earlier\r\n"));
    EXPECT_EQ(m_fakes.messages.shown, std::vector<ShownBox>{question});
    EXPECT_EQ(m_form->mousePointer(), kPointerDefault);

    m_fakes.messages.shown.clear();
    // Answering Yes replaces the earlier content with all three rows.
    m_fakes.messages.answers = {true};
    m_form->PushButton6_Click();
    EXPECT_EQ(readFile(target), QByteArray(" big red dog\r\n old cat\r\n naïve café\r\n"));
    EXPECT_EQ(m_fakes.messages.shown, std::vector<ShownBox>{question});
}

// Keeps files written by this process below `bytes` while it lives.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of ending the
    // process; only the soft limit changes, the hard one is kept.
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of the signal
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the signal handler, the reverse of the order they were set.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

TEST_F(Form1ResultsTest, TextExportThatCannotBeWrittenReportsOnceAndKeepsTheEarlierFile) {
    std::vector<Row> rows;
    // Each line " a phrase of some length\r\n" is 26 bytes, 78,000 in all, far over the 4096-byte
    // limit, so the limited case fails partway through writing.
    for (int i = 0; i < 3000; ++i) rows.push_back({"a phrase of some length", 5, 2, false});
    setRows(rows);
    // A file used as a folder name, so writing "plain/phrases.txt" cannot succeed.
    writeFile(path("plain"), "a file, not a folder");
    QDir(m_dir.path()).mkpath("folder/inside");
    writeFile(path("kept.txt"), "earlier\r\n");

    struct Case {
        const char* name;
        QString target;
        const char* cause;
        bool limitFileSize;
    };
    // An empty cause always matches contains(), so only the folder case checks what the cause
    // says.
    const Case cases[] = {
        {"folder missing", path("plain/phrases.txt"), "", false},
        {"target is a folder", path("folder"), "it is a folder", false},
        {"write fails midway", path("kept.txt"), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fakes.messages.shown.clear();
        // Yes for any overwrite question, since kept.txt exists and the write must be attempted.
        m_fakes.messages.answers = {true};
        m_fakes.files.saveAnswer = c.target;
        {
            // The limit lives only for this press, so the checks and the later cases run without
            // it.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limitFileSize) limit = std::make_unique<FileSizeLimit>(4096);
            m_form->PushButton6_Click();
        }
        std::vector<ShownBox> errors;
        // Only error boxes are kept, because the kept.txt case also shows the overwrite question.
        for (const ShownBox& box : m_fakes.messages.shown) {
            if (box.kind == ShownBox::Error) errors.push_back(box);
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].title, "Application Error");
        const QString text = errors[0].text;
        EXPECT_TRUE(text.startsWith("cannot write '" + c.target + "'")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.cause)) << text.toStdString();
        EXPECT_TRUE(
            text.contains("\r\nin Lumbrel2021/08/31.Form1.PushButton6_Click at line 136\r\r"))
            << text.toStdString();
        // The arrow pointer comes back even after a failed write.
        EXPECT_EQ(m_form->mousePointer(), kPointerArrow);
    }
    // The failed midway write must not have touched kept.txt, and the other targets are unchanged
    // too.
    EXPECT_EQ(readFile(path("kept.txt")), QByteArray("earlier\r\n"));
    EXPECT_EQ(readFile(path("plain")), QByteArray("a file, not a folder"));
    EXPECT_TRUE(QFileInfo(path("folder/inside")).isDir());
    // No temporary file is left beside the targets.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"kept.txt", "plain"}));
    // Nothing, not even a hidden file, is written inside the folder that was the target.
    EXPECT_EQ(
        QDir(path("folder")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"inside"});
}

// ---- clipboard ----

TEST_F(Form1ResultsTest, ClipboardHoldsTheTickedRowsAsPaddedColumns) {
    // Only ticked rows go to the clipboard, with a leading space; the phrase column is padded to
    // the longest phrase of all rows, ticked or not, while the number columns are not padded: "old
    // cat" gets four spaces to reach the 11 characters of "big red dog".
    struct Case {
        const char* name;
        std::vector<Row> rows;
        QString text;
    };
    const Case cases[] = {
        {"both ticked",
         {{"big red dog", 3, 12, true}, {"old cat", 2, 7, true}},
         " big red dog\t3\t12\r\n old cat    \t2\t7\r\n"},
        {"an unticked row widens the columns",
         {{"a b", 2, 3, true}, {"a much longer phrase", 4, 100, false}, {"c d", 2, 45, true}},
         " a b                 \t2\t3\r\n c d                 \t2\t45\r\n"},
        {"none ticked empties the clipboard", {{"big red dog", 3, 12, false}}, ""},
    };
    // setRows replaces the previous case's rows, so each case starts from its own list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        // Seeded so the none-ticked case shows the clipboard really emptied rather than left
        // alone.
        m_fakes.clipboard.setText("earlier");
        m_fakes.messages.shown.clear();
        m_form->PushButton8_Click();
        EXPECT_EQ(m_fakes.clipboard.text(), c.text);
        EXPECT_EQ(m_fakes.messages.shown,
                  (std::vector<ShownBox>{{ShownBox::Information, kCopied, {}}}));
    }
}

// An empty list leaves the clipboard as it was, unlike a list with nothing ticked, which empties
// it; the message is shown either way.
TEST_F(Form1ResultsTest, ClipboardKeepsItsTextWhenTheListIsEmpty) {
    m_fakes.clipboard.setText("earlier");
    m_form->PushButton8_Click();
    EXPECT_EQ(m_fakes.clipboard.text(), "earlier");
    EXPECT_EQ(m_fakes.messages.shown,
              (std::vector<ShownBox>{{ShownBox::Information, kCopied, {}}}));
}

// ---- workbook ----

TEST_F(Form1ResultsTest, WorkbookHoldsTheTickedRowsInTheirPlaces) {
    // A phrase beginning with "=" must come back from the sheet as the same text.
    setRows({{"big red dog", 3, 12, true},
             {"old cat", 2, 7, false},
             {"=sum(a1) and x", 3, 5, true},
             {"not ticked", 2, 2, false}});
    m_form->PushButton2_Click();
    // The workbook is written off the window's thread, under the busy pointer.
    EXPECT_EQ(m_form->mousePointer(), kPointerBusy);
    EXPECT_TRUE(m_form->workbookExportInProgress());
    waitForWorkbook();

    // One probe per press, and exactly one show of the file.
    EXPECT_EQ(m_viewer.probes, 1);
    const std::vector<std::filesystem::path> shown = m_viewer.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].filename(), "Results.xlsx");
    // Only its owner can reach the folder it is shown from.
    struct stat info {};
    // The grandparent of the shown file is the private folder; masking with 0777 drops the
    // file-type bits so only the permissions are compared.
    ASSERT_EQ(::stat(shown[0].parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A header row, then each list row at sheet row index + 2: the unticked second row leaves row
    // 3 empty, and the trailing unticked row writes nothing, so no empty line follows.
    EXPECT_EQ(sheetLines(shown[0]),
              (std::vector<std::string>{"Results\t Word Count\tFrequency", " big red dog\t3\t12",
                                        "", " =sum(a1) and x\t3\t5"}));
    // A workbook the viewer shows needs no message and no save dialog.
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    EXPECT_TRUE(m_fakes.files.calls.empty());
    EXPECT_EQ(m_form->mousePointer(), kPointerDefault);
}

TEST_F(Form1ResultsTest, WorkbookIsWrittenFromTheRowsAsTheyWereWhenPressed) {
    setRows(kThreeRows);
    m_form->PushButton2_Click();
    // While it is written the list may be cleared and a second press comes to nothing.
    m_form->PushButton9_Click();
    EXPECT_EQ(m_form->resultsModel().resultCount(), 0);
    // A second press while one export runs starts nothing: the viewer still gets one file and one
    // probe.
    m_form->PushButton2_Click();
    // A text export meanwhile leaves the busy pointer to the workbook export.
    m_fakes.files.saveAnswer = path("empty.txt");
    // The text export of the cleared list is an empty file and does not reset the pointer, which
    // stays busy until the workbook ends.
    m_form->PushButton6_Click();
    EXPECT_EQ(readFile(path("empty.txt")), QByteArray());
    EXPECT_EQ(m_form->mousePointer(), kPointerBusy);
    waitForWorkbook();
    EXPECT_EQ(m_form->mousePointer(), kPointerDefault);

    const std::vector<std::filesystem::path> shown = m_viewer.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(sheetLines(shown[0]),
              (std::vector<std::string>{"Results\t Word Count\tFrequency", " big red dog\t3\t12",
                                        "", " naïve café\t2\t5"}));
    EXPECT_EQ(m_viewer.probes, 1);
}

// The probe still runs once, but with no rows no worker starts and nothing is shown or said.
TEST_F(Form1ResultsTest, WorkbookOfAnEmptyListIsNeitherWrittenNorShown) {
    m_form->PushButton2_Click();
    EXPECT_FALSE(m_form->workbookExportInProgress());
    EXPECT_EQ(m_viewer.probes, 1);
    EXPECT_TRUE(m_viewer.shown().empty());
    EXPECT_TRUE(m_fakes.messages.shown.empty());
    EXPECT_EQ(m_form->mousePointer(), kPointerDefault);
}

TEST_F(Form1ResultsTest, WorkbookWithoutAViewerIsOfferedAsAFile) {
    struct Case {
        const char* name;
        bool available;  // false: the probe says so before anything is written
        std::vector<ShownBox> messages;
    };
    const Case cases[] = {
        {"probe fails",
         false,
         {{ShownBox::Information, kNotInstalledProbe, {}},
          {ShownBox::Information, kNotInstalledFeature, {}}}},
        {"nothing takes the file", true, {{ShownBox::Information, kNotInstalledFeature, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(kThreeRows);
        // With the probe false both messages appear; with it true but show() answering NoViewer,
        // only the feature message. Either way the save dialog offers the workbook.
        m_viewer.isAvailable = c.available;
        m_viewer.result = {ShowOutcome::NoViewer, {}};
        m_fakes.messages.shown.clear();
        m_fakes.files.calls.clear();
        // A distinct name per case, already ending in .xlsx, so nothing is appended and no earlier
        // case's file raises an overwrite question.
        const QString target = path(QString("kept %1.xlsx").arg(c.available));
        m_fakes.files.saveAnswer = target;

        m_form->PushButton2_Click();
        waitForWorkbook();

        EXPECT_EQ(m_fakes.messages.shown, c.messages);
        EXPECT_EQ(m_fakes.files.calls,
                  (std::vector<DialogCall>{{"save", "Save", "", kWorkbookFilter}}));
        EXPECT_EQ(sheetLines(target.toStdString()),
                  (std::vector<std::string>{"Results\t Word Count\tFrequency",
                                            " big red dog\t3\t12", "", " naïve café\t2\t5"}));
        EXPECT_EQ(m_form->mousePointer(), kPointerDefault);
    }
}

// LibreOffice without its desktop part ends at once with status 1 and shows nothing: the
// desktop's default application is tried next, and when that shows nothing either, the user is
// told and offered the workbook as a file.
TEST_F(Form1ResultsTest, WorkbookNotShownByLibreOfficeGoesToTheDesktopThenToTheOffer) {
    struct Case {
        const char* name;
        std::map<std::string, std::optional<int>> exits;
        std::vector<std::string> started;
        bool offered;
    };
    // The first program always reports status 1; the desktop opener then counts as showing the
    // file when it reports 0 or is still running, and as failing on status 3 or when missing,
    // which leads to the offer.
    const Case cases[] = {
        {"the desktop shows it", {{"soffice", 1}, {"xdg-open", 0}}, {"soffice", "xdg-open"}, false},
        {"the desktop shows it from a program still running",
         {{"soffice", 1}, {"xdg-open", std::nullopt}},
         {"soffice", "xdg-open"},
         false},
        {"the desktop has nothing for it",
         {{"soffice", 1}, {"xdg-open", 3}},
         {"soffice", "xdg-open"},
         true},
        {"the desktop has no opener", {{"soffice", 1}}, {"soffice"}, true},
    };
    // Numbers each case's typed name so files offered in earlier cases never cause an overwrite
    // question.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto launcher = std::make_unique<FakeLauncher>(c.exits);
        const auto started = launcher->startedNames();
        const auto mutex = launcher->mutex();
        // Assigning destroys the previous case's desktop viewer, so the window is pointed at the
        // new one at once, before any press can use the old pointer.
        m_desktopViewer = desktopWorkbookViewer(std::move(launcher));
        m_form->setWorkbookViewer(m_desktopViewer.get());
        setRows(kThreeRows);
        m_fakes.messages.shown.clear();
        m_fakes.files.calls.clear();
        const QString typed = path(QString("typed %1").arg(++round));
        m_fakes.files.saveAnswer = typed;

        m_form->PushButton2_Click();
        waitForWorkbook();

        {
            // Locked because the worker appended the names under the same mutex.
            std::lock_guard lock(*mutex);
            EXPECT_EQ(*started, c.started);
        }
        if (c.offered) {
            // Only the feature message appears, not the probe message, so the desktop viewer's
            // probe counted itself available here.
            EXPECT_EQ(m_fakes.messages.texts(), QStringList{kNotInstalledFeature});
            EXPECT_EQ(m_fakes.files.calls,
                      (std::vector<DialogCall>{{"save", "Save", "", kWorkbookFilter}}));
            // The name was typed without an extension, so the offered file gets ".xlsx".
            EXPECT_EQ(sheetLines((typed + ".xlsx").toStdString()),
                      (std::vector<std::string>{"Results\t Word Count\tFrequency",
                                                " big red dog\t3\t12", "", " naïve café\t2\t5"}));
        } else {
            EXPECT_TRUE(m_fakes.messages.shown.empty());
            EXPECT_TRUE(m_fakes.files.calls.empty());
        }
        EXPECT_EQ(m_form->mousePointer(), kPointerDefault);
    }
}

// The offer's dialog returns the name as typed; the workbook gets ".xlsx" unless the name has an
// extension of its own, and the overwrite question is about the file that would be written.
TEST_F(Form1ResultsTest, WorkbookOfferAddsTheExtensionToANameWithout) {
    // With the probe false every press goes straight to the offer.
    m_viewer.isAvailable = false;
    setRows(kThreeRows);
    const struct {
        QString typed;
        QString written;
    } cases[] = {
        {"phrases", "phrases.xlsx"},
        {"phrases.xlsx", "phrases.xlsx"},
        {"phrases.v2", "phrases.v2"},
        {".hidden", ".hidden.xlsx"},
        {"folder.d/list", "folder.d/list.xlsx"},
    };
    ASSERT_TRUE(QDir().mkpath(path("folder.d")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Removes any output of an earlier run, so no overwrite question comes and an old file
        // cannot pass the check.
        QFile::remove(path(c.written));
        m_fakes.files.saveAnswer = path(c.typed);
        m_form->PushButton2_Click();
        waitForWorkbook();
        // Four lines: the header, two ticked rows and the empty line for the unticked one.
        EXPECT_EQ(sheetLines(path(c.written).toStdString()).size(), 4u);
        if (c.typed != c.written) {
            // The name as typed is never created when the extension was added.
            EXPECT_FALSE(QFile::exists(path(c.typed)));
        }
    }

    // "old" gets ".xlsx", so the question is about old.xlsx, which exists, even though "old" does
    // not.
    writeFile(path("old.xlsx"), "earlier");
    m_fakes.files.saveAnswer = path("old");
    m_fakes.messages.shown.clear();
    m_fakes.messages.answers = {false};
    m_form->PushButton2_Click();
    EXPECT_EQ(m_fakes.messages.texts(),
              (QStringList{kNotInstalledProbe, kNotInstalledFeature,
                           "Are you sure you wish to overwrite " + path("old.xlsx") + " ?"}));
    EXPECT_EQ(readFile(path("old.xlsx")), QByteArray("earlier"));
    EXPECT_FALSE(QFile::exists(path("old")));
}

TEST_F(Form1ResultsTest, WorkbookOfferDeclinedOrOverAnEmptyListWritesNothing) {
    // Nothing is waited for below: with the probe false, the messages, the dialog and any question
    // all come within the press itself.
    m_viewer.isAvailable = false;
    // An empty list: the two messages, and nothing to offer.
    m_form->PushButton2_Click();
    EXPECT_EQ(m_fakes.messages.texts(), (QStringList{kNotInstalledProbe, kNotInstalledFeature}));
    EXPECT_TRUE(m_fakes.files.calls.empty());

    // The dialog cancelled; then an existing file kept by answering No.
    setRows(kThreeRows);
    // A cancelled dialog: exactly one dialog call, and nothing written.
    m_fakes.files.saveAnswer.clear();
    m_form->PushButton2_Click();
    EXPECT_EQ(m_fakes.files.calls.size(), 1u);
    writeFile(path("old.xlsx"), "earlier");
    m_fakes.files.saveAnswer = path("old.xlsx");
    m_fakes.messages.shown.clear();
    m_fakes.messages.answers = {false};
    m_form->PushButton2_Click();
    // Declining the question leaves no export in progress.
    EXPECT_FALSE(m_form->workbookExportInProgress());
    EXPECT_EQ(m_fakes.messages.texts(),
              (QStringList{kNotInstalledProbe, kNotInstalledFeature,
                           "Are you sure you wish to overwrite " + path("old.xlsx") + " ?"}));
    EXPECT_EQ(readFile(path("old.xlsx")), QByteArray("earlier"));
    EXPECT_EQ(m_form->mousePointer(), kPointerDefault);
}

TEST_F(Form1ResultsTest, WorkbookFailuresAreReportedOnceAndEndTheExport) {
    writeFile(path("plain"), "a file, not a folder");
    struct Case {
        const char* name;
        ShowResult result;
        QString saveAnswer;  // for the offer when nothing can show the workbook
        // Set to the plain file, so no folder can be made under it.
        QString tmpdir;      // the temporary folder's parent; empty: the usual one
        // When true, the list is filled so that its ticked row falls past the sheet's last row.
        bool beyondLastSheetRow;
        QString description;  // a part of it
        // The step number the error report must name, compared as given.
        int step;
    };
    const Case cases[] = {
        // First: the private folder is made by the first export that needs it.
        {"no private folder",
         {},
         {},
         path("plain"),
         false,
         "cannot create a temporary folder",
         112},
        {"the viewer cannot start",
         {ShowOutcome::Failed, "cannot start LibreOffice: permission denied"},
         {},
         {},
         false,
         "cannot start LibreOffice: permission denied",
         168},
        {"more rows than a sheet holds",
         {},
         {},
         {},
         true,
         "the results need more rows than a sheet holds",
         114},
        {"the offered file cannot be written",
         {ShowOutcome::NoViewer, {}},
         path("plain/kept.xlsx"),
         {},
         false,
         "cannot write '" + path("plain/kept.xlsx") + "'",
         184},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.beyondLastSheetRow) {
            // Only the last list row is ticked; it would go to the row after the sheet's last.
            std::vector<ResultRow> counted(results::kSheetMaxRows, ResultRow{"x y", 2, 2});
            ResultsModel& model = m_form->resultsModel();
            model.setRows(std::move(counted));
            model.setData(model.index(model.resultCount() - 1, 0), Qt::Checked, Qt::CheckStateRole);
        } else {
            setRows(kThreeRows);
        }
        // Every case sets the viewer's result, so a failure left from the previous case does not
        // carry over.
        m_viewer.result = c.result;
        m_fakes.files.saveAnswer = c.saveAnswer;
        m_fakes.messages.shown.clear();
        // TMPDIR changes only around this press and is restored after the wait, so the worker sees
        // the changed value the whole time it runs.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        if (!c.tmpdir.isEmpty()) qputenv("TMPDIR", c.tmpdir.toUtf8());
        m_form->PushButton2_Click();
        waitForWorkbook();
        qputenv("TMPDIR", oldTmp);

        std::vector<ShownBox> errors;
        for (const ShownBox& box : m_fakes.messages.shown) {
            if (box.kind == ShownBox::Error) errors.push_back(box);
        }
        ASSERT_EQ(errors.size(), 1u);
        const QString text = errors[0].text;
        EXPECT_TRUE(text.contains(c.description)) << text.toStdString();
        // With an empty description, report() yields just the tail that must end the text.
        EXPECT_TRUE(text.endsWith(report("", "PushButton2_Click", c.step))) << text.toStdString();
        EXPECT_EQ(m_form->mousePointer(), kPointerDefault);
    }
    // The failed write into "plain/kept.xlsx" left plain a file, not a folder.
    EXPECT_EQ(QDir(path("plain")).exists(), false);
}

// The viewer reads the workbook on its own time, and may show it in place, where the user can
// save edits into it: closing the window leaves it where it is. Folders left so by earlier runs
// go once nothing in them has changed for a week; nothing else in the temporary folder is touched.
TEST_F(Form1ResultsTest, ShownWorkbookOutlivesTheWindowUntilItGoesStale) {
    namespace fs = std::filesystem;
    const fs::path tmp = tempPath().toStdString();
    // Eight days back, beyond the week after which a folder counts as stale.
    const auto weekAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    // Builds the layout a shown workbook leaves, name/1/Results.xlsx; times are set after writing,
    // since writing the file updates its folder's time.
    auto makeFolder = [&](const std::string& name, bool oldFolder, bool oldFile) {
        fs::create_directories(tmp / name / "1");
        writeFile(QString::fromStdString((tmp / name / "1" / "Results.xlsx").string()), "x");
        if (oldFile) fs::last_write_time(tmp / name / "1" / "Results.xlsx", weekAgo);
        if (oldFolder) {
            fs::last_write_time(tmp / name / "1", weekAgo);
            fs::last_write_time(tmp / name, weekAgo);
        }
    };
    // Fully aged, so it is the only folder the export removes.
    makeFolder("kestrium-Old123", true, true);
    // Written now, so it is kept.
    makeFolder("kestrium-Fresh1", false, false);
    makeFolder("kestrium-Saved1", true, false);  // an old run's workbook the user saved today
    // Aged like Old123 but kept, as its name falls outside the folders the clean-up takes.
    makeFolder("kestrium-toolongname", true, true);
    // A different prefix: left alone however old.
    makeFolder("other-Old123", true, true);

    setRows(kThreeRows);
    m_form->PushButton2_Click();
    waitForWorkbook();
    ASSERT_EQ(m_viewer.shown().size(), 1u);
    const fs::path shown = m_viewer.shown()[0];
    // The new private folder sits directly in the temporary folder, beside the earlier ones.
    EXPECT_EQ(shown.parent_path().parent_path().parent_path(), tmp);
    EXPECT_FALSE(fs::exists(tmp / "kestrium-Old123"));
    for (const char* kept :
         {"kestrium-Fresh1", "kestrium-Saved1", "kestrium-toolongname", "other-Old123"}) {
        EXPECT_TRUE(fs::exists(tmp / kept / "1" / "Results.xlsx")) << kept;
    }

    // Closing the window leaves the shown workbook in place.
    m_form.reset();
    EXPECT_TRUE(fs::exists(shown));
}

// A workbook that was never shown leaves nothing behind.
TEST_F(Form1ResultsTest, UnshownWorkbookFolderGoesWithTheWindow) {
    // The viewer was handed the file but did not show it, so its folder counts as never shown.
    m_viewer.result.outcome = ShowOutcome::Failed;
    m_viewer.result.message = "cannot start it";
    setRows(kThreeRows);
    m_form->PushButton2_Click();
    waitForWorkbook();
    ASSERT_EQ(m_viewer.shown().size(), 1u);
    const std::filesystem::path shown = m_viewer.shown()[0];
    m_form.reset();
    // The whole private folder goes with the window, not just the file.
    EXPECT_FALSE(std::filesystem::exists(shown.parent_path().parent_path()));
}

TEST_F(Form1ResultsTest, ClosingTheWindowWaitsForTheWorkbookWorker) {
    setRows(kThreeRows);
    m_form->PushButton2_Click();
    // Closes at once, with the export possibly still running; show() having been called once
    // afterwards shows the destructor let the worker finish.
    m_form.reset();  // must neither crash nor leave the worker running
    ASSERT_EQ(m_viewer.shown().size(), 1u);
}

}  // namespace
}  // namespace kestrium::app
