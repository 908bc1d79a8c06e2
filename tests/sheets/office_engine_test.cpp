// Tests of the office engine. A stand-in program (a shell script behaving as LibreOffice does on
// the command line) checks the running, reading and clean-up without LibreOffice; the real one,
// when installed, must read workbooks as the built-in readers do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sheets/office/office_engine.h"
#include "sheets/readers.h"
#include "sheets/open_workbook.h"
#include "corpus.h"
#include "sheet_text.h"

namespace fs = std::filesystem;
using namespace kestrium::sheets;

namespace {

using fixtures::readAll;
using fixtures::Sheet;

const fs::path kCorpus = kestrium::test::corpusDir();

// A sheet as read() hands it over: each row with text, with its number.
struct NumberedSheet {
    std::string name;
    std::vector<std::pair<uint64_t, std::string>> rows;
    // The defaulted comparison checks the name and every (number, text) pair, so comparing whole
    // vectors of sheets shows any difference between two engines or between a result and its
    // expectation.
    bool operator==(const NumberedSheet&) const = default;
};

// Reads the whole workbook; rows without text are left out, as readers may leave them out. The
// first sheet that fails ends the read with its error, thrown.
std::vector<NumberedSheet> numberedRows(Workbook& book) {
    // Each beginSheet opens a new entry and each row goes to the last one opened, so this depends
    // on read() beginning a sheet before handing over its rows.
    struct Gather : SheetSink {
        std::vector<NumberedSheet> sheets;
        bool beginSheet(const std::string& name, int, uint64_t) override {
            sheets.push_back({name, {}});
            return true;
        }
        bool row(const Row& row) override {
            // Rows with no text are skipped, but the numbers of the rows kept are not changed, so
            // a gap still shows: rows 1 and 3 stay {1, "first"}, {3, "after gap"}.
            if (!row.text.empty()) sheets.back().rows.emplace_back(row.number, row.text);
            return true;
        }
        // Throwing out of sheetFailed carries the ReadError out of book.read(), so the sheets
        // after the first failed one are never gathered and the caller gets that error instead of
        // a partial result.
        void sheetFailed(const ReadError& error) override { throw error; }
    } gather;
    book.read(gather);
    return std::move(gather.sheets);
}

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, which the
// timeout test checks before using the pid it holds.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists only the direct children of dir, in no set order; the tests only count them or check that
// there are none.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

// Every test runs with TMPDIR pointing at a folder of its own, so anything the engine leaves in
// the temporary folder shows.
class OfficeEngine : public ::testing::Test {
protected:
    // The root is named by process id and test name, so no two runs or tests share folders;
    // removing it first clears whatever an aborted earlier run left behind.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("office-engine-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "tmp");
        // Inputs and scripts go in work, outside TMPDIR, so that tmp holds only what the engine
        // itself creates.
        fs::create_directories(m_root / "work");
        // The old value is kept so that TearDown can restore TMPDIR, or unset it if it was not set
        // before.
        if (const char* old = std::getenv("TMPDIR")) m_oldTmp = old;
        ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (m_oldTmp) {
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(m_root);
    }

    fs::path tmp() const { return m_root / "tmp"; }
    fs::path work() const { return m_root / "work"; }

    // The temporary ofstream is flushed and closed at the end of its statement, so the file is
    // complete before the path is returned. Binary mode keeps the bytes unchanged.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = work() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // A stand-in for soffice: the script's body sees $OUT (the --outdir value), $IN (the last
    // argument, the file), $STEM, and the argument list in "$@".
    fs::path fakeProgram(const std::string& body) {
        // The preamble sets IN to the last argument and OUT to the argument after --outdir. It
        // sets STEM to the base name without its last extension, so /w/book.xlsx gives book. The
        // script body then writes "$OUT/$STEM-<sheet>.csv".
        const fs::path p = work() / "fake-soffice";
        std::ofstream(p)
            << "#!/bin/sh\n"
               "for a in \"$@\"; do IN=\"$a\"; done\n"
               "OUT=\n"
               "prev=\n"
               "for a in \"$@\"; do [ \"$prev\" = --outdir ] && OUT=\"$a\"; prev=\"$a\"; done\n"
               "STEM=$(basename \"$IN\"); STEM=${STEM%.*}\n"
            << body << "\n";
        // This sets the permissions to owner read, write and execute, which makes the script
        // runnable.
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }

    fs::path m_root;
    std::optional<std::string> m_oldTmp;
};

// A real small workbook, so that the engine's own look at the file finds a spreadsheet.
std::string xlsxBytes() {
    // Real xlsx bytes are used so that the engine's check of the content passes before the script
    // runs.
    return slurp(fs::path(KESTRIUM_FIXTURES) / "golden/ooxml-values/book.xlsx");
}

}  // namespace

TEST_F(OfficeEngine, ReadsSheetsInTheOrderAndUnderTheNamesReported) {
    // Names out of alphabetical order, with spaces, an arrow and non-ASCII letters; cells quoted
    // around commas, quotes and line breaks; trailing empty cells and rows as the export writes.
    const fs::path program = fakeProgram(R"(
printf 'zeta,"a, b","say ""hi""",,\r\n"one\r\ntwo\nthree",x,"tab\there",,\r\n,,,\r\n,,,\r\n' > "$OUT/$STEM-Zeta sheet.csv"
printf 'first\n\nafter gap\n' > "$OUT/$STEM-Ärger -> B.csv"
echo "convert $IN using filter"
echo "Writing sheet Zeta sheet -> $OUT/$STEM-Zeta sheet.csv"
echo "Writing sheet Ärger -> B -> $OUT/$STEM-Ärger -> B.csv"
)");
    const fs::path book = write("book.xlsx", xlsxBytes());
    {
        auto wb = office::openWithProgram(book, {program, std::chrono::seconds(20)});
        const auto sheets = numberedRows(*wb);
        // Rows are numbered by record, a quoted line break inside its record.
        const std::vector<NumberedSheet> expected{
            {"Zeta sheet", {{1, "zeta\ta, b\tsay \"hi\""}, {2, "one two three\tx\ttab here"}}},
            {"Ärger -> B", {{1, "first"}, {3, "after gap"}}},
        };
        EXPECT_EQ(sheets, expected);
        // While the workbook is open its texts sit in one private folder.
        const auto made = entries(tmp());
        ASSERT_EQ(made.size(), 1u);
        // Neither group nor others may have any permission on the folder.
        EXPECT_EQ(
            fs::status(made[0]).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
    }
    // Leaving the block destroys the workbook, and with it the folder.
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(OfficeEngine, FallsBackToTheFileNamesWithoutProgressLines) {
    // No progress lines are printed, so the sheet names come from the part of the file names after
    // "$STEM-". The expected order is A then B, although the script writes B first.
    const fs::path program = fakeProgram(R"(
printf 'b\n' > "$OUT/$STEM-B.csv"
printf 'a\n' > "$OUT/$STEM-A.csv"
)");
    auto wb = office::openWithProgram(write("book.xlsx", xlsxBytes()),
                                      {program, std::chrono::seconds(20)});
    const std::vector<Sheet> expected{{"A", {"a"}}, {"B", {"b"}}};
    EXPECT_EQ(readAll(*wb), expected);
}

TEST_F(OfficeEngine, RunsWithoutAShellWithAPrivateProfileAndAnAbsolutePath) {
    const fs::path args = work() / "args.txt";
    // The script records each argument on its own line, then the path of TMPDIR as it saw it, so
    // argv.back() is that TMPDIR and argv[size-2] is the input file.
    const fs::path program =
        fakeProgram("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.string() +
                    "'\n"
                    "ls -d \"$TMPDIR\" >> '" +
                    args.string() + "'\nprintf 'x\\n' > \"$OUT/$STEM-S.csv\"");
    // A name that a shell would expand and that starts like an option.
    const std::string name = "-name $(touch pwned) 'q'.xlsx";
    write(name, xlsxBytes());
    const fs::path old = fs::current_path();
    // A relative name is resolved from work. The directory is restored right after, because
    // EXPECT_NO_THROW does not return early.
    fs::current_path(work());
    std::unique_ptr<Workbook> wb;
    EXPECT_NO_THROW(wb = office::openWithProgram(name, {program, std::chrono::seconds(20)}));
    fs::current_path(old);
    // No pwned file means the $(touch pwned) in the name was never run by a shell.
    EXPECT_FALSE(fs::exists(work() / "pwned"));

    std::vector<std::string> argv;
    std::istringstream in(slurp(args));
    for (std::string line; std::getline(in, line);) argv.push_back(line);
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[argv.size() - 2], (work() / name).string());  // absolute, unchanged
    const std::string profileArg =
        "-env:UserInstallation=file://" + tmp().string() + "/kestrium-office-";
    EXPECT_EQ(argv[0].rfind(profileArg, 0), 0u) << argv[0];
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--headless"), argv.end());
    // LibreOffice's own temporary files go in the private folder too.
    EXPECT_EQ(argv.back().rfind((tmp() / "kestrium-office-").string(), 0), 0u) << argv.back();
    // Destroying the workbook must remove the private folder that TMPDIR pointed into.
    wb.reset();
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(OfficeEngine, KillsAConversionThatTakesTooLong) {
    const fs::path pidFile = work() / "child.pid";
    // The script starts sleep 60 in the background, saves its pid and waits for it. Only killing
    // the whole group would end that grandchild in time.
    const fs::path program = fakeProgram("sleep 60 & echo $! > '" + pidFile.string() + "'\nwait");
    const auto start = std::chrono::steady_clock::now();
    try {
        office::openWithProgram(write("slow.xlsx", xlsxBytes()),
                                {program, std::chrono::milliseconds(500)});
        ADD_FAILURE() << "a conversion past its time must fail";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.cause(), Cause::OfficeFailed);
        EXPECT_NE(std::string(e.what()).find("in time"), std::string::npos) << e.what();
    }
    // Well under 60 seconds shows that the engine did not wait for the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The whole process group went, the program's own children included.
    const std::string pid = slurp(pidFile);
    ASSERT_FALSE(pid.empty());
    bool alive = true;
    // This polls up to 100 times 20 ms. The state letter is two characters after the last ')' of
    // /proc/<pid>/stat. The last one is used because the command name may hold parentheses. A
    // missing file or state Z counts as ended.
    for (int i = 0; i < 100 && alive; ++i) {
        std::ifstream stat("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
        std::string all;
        std::getline(stat, all);
        const size_t close = all.rfind(')');
        alive =
            stat && close != std::string::npos && all.size() > close + 2 && all[close + 2] != 'Z';
        if (alive) ::usleep(20000);
    }
    EXPECT_FALSE(alive);
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(OfficeEngine, NoOutputMeansTheFileCannotBeRead) {
    // The script prints an error but writes no CSV. The result must be Cause::Damaged, naming the
    // input file.
    const fs::path program = fakeProgram("echo 'Error: source file could not be loaded'");
    try {
        office::openWithProgram(write("book.xlsx", xlsxBytes()),
                                {program, std::chrono::seconds(20)});
        ADD_FAILURE() << "no output must fail";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.cause(), Cause::Damaged);
        EXPECT_EQ(e.path().filename(), "book.xlsx");
    }
    EXPECT_TRUE(entries(tmp()).empty());

    // A program that cannot be started.
    try {
        // A program path that does not exist must give OfficeFailed, not Damaged, and must leave
        // tmp empty too.
        office::openWithProgram(write("b.xlsx", xlsxBytes()),
                                {work() / "missing-program", std::chrono::seconds(5)});
        ADD_FAILURE() << "a program that cannot start must fail";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.cause(), Cause::OfficeFailed);
        EXPECT_NE(std::string(e.what()).find("LibreOffice could not be started ("),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(OfficeEngine, ChosenWithoutLibreOfficeSaysItIsNotInstalled) {
    // An override holding no program makes the engine act as if LibreOffice were not installed.
    // The whole message text is checked as users see it.
    const office::ProgramOverride none(std::nullopt);
    const fs::path book = write("book.xlsx", xlsxBytes());
    try {
        openOfficeWorkbook(book);
        ADD_FAILURE() << "the office engine without LibreOffice must fail";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.cause(), Cause::OfficeMissing);
        EXPECT_STREQ(e.what(), ("cannot open '" + book.string() +
                                "': the office engine was chosen but LibreOffice is not installed")
                                   .c_str());
    }
}

TEST_F(OfficeEngine, RefusesBytesThatOnlyClaimToBeASpreadsheet) {
    // LibreOffice would import these bytes as text; the engine does not hand them over.
    const fs::path marker = work() / "ran";
    const fs::path program = fakeProgram("touch '" + marker.string() + "'");
    // Bitmap bytes under an .xls name. The marker file shows that the script was never run.
    const fs::path bmp = write("picture.xls", std::string("BM") + std::string(200, '\xFF'));
    try {
        office::openWithProgram(bmp, {program, std::chrono::seconds(20)});
        ADD_FAILURE();
    } catch (const ReadError& e) {
        EXPECT_EQ(e.cause(), Cause::Damaged);
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(OfficeEngine, FindsARunningSpreadsheetApplicationOfThisUser) {
    // A process of ours named like the office application.
    const fs::path bin = work() / "soffice.bin";
    // The copy gives the child the process name soffice.bin. If execl fails, the child exits with
    // 127 and is never seen.
    fs::copy_file("/bin/sleep", bin);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(bin.c_str(), "soffice.bin", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool seen = false;
    // Polls for up to 2 seconds. Afterwards the child is killed and reaped, so no process is left
    // behind.
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = spreadsheetAppRunning();
        if (!seen) ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(seen);
}

TEST_F(OfficeEngine, AnEndedButUnreapedOfficeProcessIsNotRunning) {
    const fs::path bin = work() / "soffice.bin";
    fs::copy_file("/bin/true", bin);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(bin.c_str(), "soffice.bin", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait for it to end but leave it unreaped: a zombie named like the office application.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so it stays a zombie named
    // soffice.bin while spreadsheetAppRunning() looks.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    const bool seen = spreadsheetAppRunning();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // If the check still succeeds after the child is reaped, another office process of this user
    // is running, and the first result proves nothing.
    if (seen && spreadsheetAppRunning()) {
        GTEST_SKIP() << "a spreadsheet application of this user is running";
    }
    EXPECT_FALSE(seen);
}

TEST_F(OfficeEngine, FormatsOnlyItReadsGoToItWithTheBuiltInEngineChosen) {
    const fs::path program = fakeProgram(R"(
printf 'read by the office engine\n' > "$OUT/$STEM-S.csv"
echo "Writing sheet S -> $OUT/$STEM-S.csv"
)");
    // The override makes this script the installed program, so these formats reach it even though
    // Engine::Builtin is asked for.
    const office::ProgramOverride installed(program);
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"sheet.slk", "ID;PWXL;N;E\r\nC;Y1;X1;K\"a\"\r\nE\r\n"},
             {"book.gnumeric",
              "<?xml version=\"1.0\"?>\n<gnm:Workbook "
              "xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\"/>\n"},
         }) {
        SCOPED_TRACE(name);
        auto wb = openWorkbook(write(name, bytes), Engine::Builtin);
        const std::vector<Sheet> expected{{"S", {"read by the office engine"}}};
        EXPECT_EQ(readAll(*wb), expected);
    }
}

// ---- with LibreOffice itself ----

class WithLibreOffice : public OfficeEngine {
protected:
    void SetUp() override {
        // The base SetUp runs first, so TearDown still restores TMPDIR when the test is skipped.
        OfficeEngine::SetUp();
        if (!officeEngineAvailable()) GTEST_SKIP() << "LibreOffice is not installed";
    }
};

TEST_F(WithLibreOffice, ReadsAnXlsxAsTheBuiltInReaderDoes) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    const fs::path book = kCorpus / "ExcelDataReader/TestUnicodeChars.xlsx";
    {
        // Both engines read the same file. Their numbered rows without empty rows must match, and
        // the block ends so that tmp can be checked after both are closed.
        auto office = openWorkbook(book, Engine::Office);
        auto builtin = openWorkbook(book, Engine::Builtin);
        EXPECT_EQ(numberedRows(*office), numberedRows(*builtin));
    }
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(WithLibreOffice, ReadsAnXlsbAsTheBuiltInReaderReadsTheSameWorkbookAsXlsx) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    // Opened without an engine, the xlsb goes to the office engine. Its first sheet must equal the
    // first sheet of the same workbook saved as xlsx.
    auto xlsb = openWorkbook(kCorpus / "calamine/any_sheets.xlsb");  // routed to the office engine
    auto xlsx = openWorkbook(kCorpus / "calamine/any_sheets.xlsx", Engine::Builtin);
    const auto a = numberedRows(*xlsb);
    const auto b = numberedRows(*xlsx);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[0].name, "Visible");
    ASSERT_FALSE(a[0].rows.empty());
    EXPECT_EQ(a[0].rows.back().second,
              "This workbook contains 4 sheets: Visible, Hidden, VeryHidden and Chart");
}

TEST_F(WithLibreOffice, QuotedLineBreaksReadAsOneSpace) {
    auto wb = openWorkbook(fs::path(KESTRIUM_FIXTURES) / "golden/ooxml-strings/book.xlsx",
                           Engine::Office);
    const auto sheets = readAll(*wb);
    ASSERT_FALSE(sheets.empty());
    bool found = false;
    // Some line of the first sheet must start with the cell whose line breaks read as single
    // spaces, followed by a TAB.
    for (const auto& line : sheets[0].lines)
        found = found || line.starts_with("line one line two line three four\t");
    EXPECT_TRUE(found);
}

TEST_F(WithLibreOffice, DamagedAndLockedFilesGiveAnError) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    // The encrypted file must be reported as Encrypted and the bad binary as Damaged, whatever
    // LibreOffice itself prints.
    for (const auto& [file, why] : std::vector<std::pair<const char*, Cause>>{
             {"ExcelDataReader/agile_AES256_SHA512_CBC_pwd_password.xlsx", Cause::Encrypted},
             {"ExcelDataReader/TestFail_Binary.xls", Cause::Damaged},
         }) {
        SCOPED_TRACE(file);
        try {
            openWorkbook(kCorpus / file, Engine::Office);
            ADD_FAILURE() << "must not open";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.cause(), why) << e.what();
        }
    }
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(WithLibreOffice, ReadsGnumericAndSylkWorkbooks) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* file;
        std::string sheet;
        std::string firstLine;
    };
    // Both corpus files hold the same data, so both first lines are expected to be identical.
    for (const Case& c : std::vector<Case>{
             {"PhpSpreadsheet/GnumericTest.gnumeric", "Sample Data",
              "Test String 1\t1\t5\t\tA\tE\t\t6\t\tAE"},
             {"PhpSpreadsheet/SylkTest.slk", "Sheet1", "Test String 1\t1\t5\t\tA\tE\t\t6\t\tAE"},
         }) {
        SCOPED_TRACE(c.file);
        auto wb = openWorkbook(kCorpus / c.file);  // the built-in engine hands them over
        const auto sheets = readAll(*wb);
        ASSERT_FALSE(sheets.empty());
        EXPECT_EQ(sheets[0].name, c.sheet);
        ASSERT_FALSE(sheets[0].lines.empty());
        EXPECT_EQ(sheets[0].lines[0], c.firstLine);
    }
    EXPECT_TRUE(entries(tmp()).empty());
}
