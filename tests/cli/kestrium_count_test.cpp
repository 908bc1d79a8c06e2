// kestrium-count end to end: the binary run on small files, its output and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class KestriumCount : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("kestrium-cli-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    CliRun run(const std::string& args) { return runAfter("", args); }

    // Runs the binary as the end of `shell` (a producer and a pipe, for example), with a
    // temporary folder of the test's own.
    CliRun runAfter(const std::string& shell, const std::string& args) {
        const std::string errFile = (m_dir / "stderr.txt").string();
        fs::create_directories(tmp());
        const std::string command = shell + " TMPDIR=" + quote(tmp().string()) + " " +
                                    quote(KESTRIUM_BIN_DIR "/kestrium-count") + " " + args + " 2>" +
                                    quote(errFile);
        CliRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errFile);
        std::stringstream ss;
        ss << err.rdbuf();
        result.err = ss.str();
        return result;
    }

    fs::path tmp() const { return m_dir / "tmp"; }

    // Whatever the program left in its temporary folder.
    std::vector<std::string> leftInTmp() const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp())) left.push_back(e.path().string());
        return left;
    }

    fs::path m_dir;
};

const char* kReviews =
    "The screen is bright\tWould buy again\n"
    "the screen is BRIGHT and sharp\r\n"
    "Would buy again\n";

TEST_F(KestriumCount, PrintsTsvMostFrequentFirst) {
    const std::string file = write("reviews.txt", kReviews);
    const CliRun r = run("--quiet " + quote(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "phrase\twords\tfrequency\n"
              "buy again\t2\t2\n"
              "is bright\t2\t2\n"
              "screen is\t2\t2\n"
              "screen is bright\t3\t2\n"
              "the screen\t2\t2\n"
              "the screen is\t3\t2\n"
              "would buy\t2\t2\n"
              "would buy again\t3\t2\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(KestriumCount, AscendingOrderIsTheWindowsOrder) {
    const std::string file = write("a.txt", "x y\nx y\nx y\np q\np q\n");
    const CliRun r = run("--lengths 2 --order asc " + quote(file));
    EXPECT_EQ(r.out, "phrase\twords\tfrequency\np q\t2\t2\nx y\t2\t3\n");
}

TEST_F(KestriumCount, CsvCellsMayHoldCommasQuotesAndLineBreaks) {
    const std::string file = write("survey.csv",
                                   "\xEF\xBB\xBFid,answer\r\n"
                                   "1,\"Fast, \"\"friendly\"\" service\r\nand more\"\r\n"
                                   "2,\"Fast, \"\"friendly\"\" service\nand more\"\n");
    const CliRun r = run("--lengths 4 --format csv " + quote(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "phrase,words,frequency\r\n"
              "\"\"\"friendly\"\" service and more\",4,2\r\n"
              "\"fast, \"\"friendly\"\" service and\",4,2\r\n");
}

TEST_F(KestriumCount, JsonEscapesText) {
    const std::string file = write("q.txt", "say \"hi\" \\o/\nsay \"hi\" \\o/\n");
    const CliRun r = run("--lengths 3 --format json " + quote(file));
    EXPECT_EQ(r.out, "[\n {\"phrase\": \"say \\\"hi\\\" \\\\o/\", \"words\": 3, \"frequency\": 2}\n]\n");
}

TEST_F(KestriumCount, ABadFileIsReportedAndTheOthersStillCount) {
    const std::string good1 = write("one.txt", "red apple pie\n");
    const std::string bad = write("broken.xlsx", "this is not a workbook at all");
    const std::string good2 = write("two.txt", "red apple tart\n");
    const CliRun r = run(quote(good1) + " " + quote(bad) + " " + quote((m_dir / "missing.xls").string()) + " " + quote(good2));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "phrase\twords\tfrequency\nred apple\t2\t2\n");
    EXPECT_NE(r.err.find("broken.xlsx': the file is damaged or is not a spreadsheet"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.xls': the file does not exist"), std::string::npos) << r.err;
}

TEST_F(KestriumCount, TextThatIsNotUtf8IsReadInTheWindowsCodePage) {
    const std::string file = write("bytes.txt", "caf\xE9 au lait\ncaf\xE9 au lait\n");
    const CliRun r = run("--lengths 3 " + quote(file));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "phrase\twords\tfrequency\ncaf\xC3\xA9 au lait\t3\t2\n");
}

TEST_F(KestriumCount, DumpTextShowsAUnicodeTextFileAndASemicolonCsvAsCells) {
    const std::string unicode =
        write("unicode.txt", std::string("\xFF\xFE" "a\0\t\0\xE9\0\n\0", 10));
    const std::string semicolon = write("semi.csv", "sep=;\r\nA;1\r\n");
    EXPECT_EQ(run("--dump-text " + quote(unicode)).out, "# sheet: unicode\na\t\xC3\xA9\n");
    EXPECT_EQ(run("--dump-text " + quote(semicolon)).out, "# sheet: semi\nA\t1\n");
}

TEST_F(KestriumCount, BadOptionsAndLengthsExitWithTwo) {
    const std::string file = write("a.txt", "a b\n");
    for (const std::string args : {"--order sideways", "--format xml", "--min-frequency 0", "--frobnicate",
                                   "--lengths 40000", "--lengths x", "--lengths 0"}) {
        const CliRun r = run(args + " " + quote(file));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.out, "") << args;
    }
    EXPECT_EQ(run("").status, 2);
}

TEST_F(KestriumCount, OutputFileAndMinFrequency) {
    const std::string file = write("a.txt", "a b\na b\na b\nc d\nc d\n");
    const std::string out = (m_dir / "result.tsv").string();
    const CliRun r = run("--lengths 2 --min-frequency 3 --output " + quote(out) + " " + quote(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "phrase\twords\tfrequency\na b\t2\t3\n");
}

// The output replaces a file as a whole: an existing one keeps its permissions, nothing but the
// output is left in its folder, and a destination that cannot be written is reported, naming it.
TEST_F(KestriumCount, OutputReplacesTheFileWhole) {
    const std::string file = write("a.txt", "a b\na b\n");
    const fs::path out = m_dir / "out" / "result.tsv";
    fs::create_directories(out.parent_path());
    std::ofstream(out) << "old results\n";
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const CliRun r = run("--output " + quote(out.string()) + " " + quote(file));
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "phrase\twords\tfrequency\na b\t2\t2\n");
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);

    const fs::path missing = m_dir / "no such folder" / "result.tsv";
    const CliRun bad = run("--output " + quote(missing.string()) + " " + quote(file));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot write '" + missing.string() + "'"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(KestriumCount, OneThreadAndManyGiveTheSameResult) {
    std::string args;
    for (int f = 0; f < 6; ++f) {
        std::string text;
        for (int i = 0; i < 400; ++i) text += "word" + std::to_string((i * 7 + f) % 13) + " word" + std::to_string(i % 5) + " tail\n";
        args += quote(write("f" + std::to_string(f) + ".txt", text)) + " ";
    }
    const CliRun one = run("--threads 1 " + args);
    const CliRun many = run("--threads 4 " + args);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, many.out);
    EXPECT_GT(one.out.size(), 100u);
}

// Standard input ("-") and pipes given as paths (/dev/stdin here, /dev/fd/63 from a shell's
// <(command), named pipes) are read as their content shows, text or workbook, and named in
// messages as the user gave them.
TEST_F(KestriumCount, StandardInputAndPipesAreReadAsTheirContentShows) {
    const std::string csv = write("survey.csv",
                                  "id,answer\r\n"
                                  "1,\"Fast, friendly service\"\r\n"
                                  "2,\"fast, friendly service\"\r\n");
    const std::string xlsx =
        (fs::path(KESTRIUM_FIXTURES) / "golden/ooxml-values/book.xlsx").string();
    for (const std::string& file : {csv, xlsx}) {
        SCOPED_TRACE(file);
        const CliRun direct = run("--lengths 2 --min-frequency 1 " + quote(file));
        ASSERT_EQ(direct.status, 0) << direct.err;
        ASSERT_GT(direct.out.size(), std::string("phrase\twords\tfrequency\n").size());
        for (const char* path : {"-", "/dev/stdin"}) {
            SCOPED_TRACE(path);
            const CliRun piped = runAfter("cat " + quote(file) + " |",
                                          std::string("--lengths 2 --min-frequency 1 ") + path);
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(piped.out, direct.out);
            EXPECT_EQ(piped.err, "");
            EXPECT_TRUE(leftInTmp().empty());
        }
    }

    // A named pipe, with a file beside it.
    const fs::path fifo = m_dir / "feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string other = write("other.txt", "fast, friendly\n");
    const CliRun both = runAfter("cat " + quote(csv) + " > " + quote(fifo.string()) + " &",
                                 "--lengths 2 " + quote(fifo.string()) + " " + quote(other));
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "phrase\twords\tfrequency\nfast, friendly\t2\t3\nfriendly service\t2\t2\n");

    // The text dump names the sheet after the input.
    const CliRun dump = runAfter("printf 'a,b\\n' |", "--dump-text -");
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "# sheet: standard input\na\tb\n");
}

TEST_F(KestriumCount, PipedInputThatCannotBeReadIsNamedAsGiven) {
    const std::string good = write("good.txt", "red apple\nred apple\n");
    struct Case {
        std::string producer;
        std::string args;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"printf 'PK\\003\\004\\000\\000\\001' |", "-",
              "cannot open 'standard input': this kind of file cannot be read"},
             {"printf 'x\\000y' |", "/dev/stdin",
              "cannot open '/dev/stdin': this kind of file cannot be read"},
             {"printf '' |", "-", "cannot open 'standard input': the file is empty"},
             // Past the bound: the rest is not read, and the message says how to go on.
             {"head -c 5000 /dev/zero |", "--input-limit 4K -",
              "cannot open 'standard input': it holds more than the 4 KiB read from a pipe; save "
              "it to a file and name the file, or raise --input-limit"},
             {"head -c 4096 /dev/zero | tr '\\0' a |", "--input-limit 4K --min-frequency 1 -", ""},
         }) {
        SCOPED_TRACE(c.producer + " " + c.args);
        const CliRun r = runAfter(c.producer, c.args + " " + quote(good));
        EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, "kestrium-count: " + c.message + "\n");
            EXPECT_EQ(r.out, "phrase\twords\tfrequency\nred apple\t2\t2\n");  // the others count
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_TRUE(leftInTmp().empty());
    }
    EXPECT_EQ(run("--input-limit 0 -").status, 2);
    EXPECT_EQ(run("--input-limit lots -").status, 2);
}

// Punctuation at word edges set apart: a word counts as its core and closes or opens a run of
// words; on the bundled reviews the four rows of 54 ending in "money." end in "money" instead,
// and no phrase runs on past it. Counted alone (one file on two threads) and beside another file.
TEST_F(KestriumCount, PunctuationSplitSetsWordEdgesApart) {
    const std::string text = write("notes.txt",
                                   "Good value for money. The end\n"
                                   "(great) value - for \xC2\xAB"
                                   "money\xC2\xBB don't stop\n"
                                   "don't stop $5 + tax\n$5 + tax!\n");
    const CliRun r = run("--punctuation split --lengths 1,2,3 " + quote(text));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "phrase\twords\tfrequency\n"
              "$5\t1\t2\n"
              "$5 +\t2\t2\n"
              "$5 + tax\t3\t2\n"
              "+\t1\t2\n"
              "+ tax\t2\t2\n"
              "don't\t1\t2\n"
              "don't stop\t2\t2\n"
              "for\t1\t2\n"
              "money\t1\t2\n"
              "stop\t1\t2\n"
              "tax\t1\t2\n"
              "value\t1\t2\n");
    // Keeping punctuation is the default and says so when asked.
    const CliRun kept = run("--lengths 1,2,3 " + quote(text));
    EXPECT_EQ(run("--punctuation keep --lengths 1,2,3 " + quote(text)).out, kept.out);
    EXPECT_NE(kept.out.find("$5 +\t2\t2\n"), std::string::npos) << kept.out;
    EXPECT_EQ(kept.out.find("+ tax\t"), std::string::npos) << kept.out;
    EXPECT_EQ(kept.out.find("money\t"), std::string::npos) << kept.out;

    const std::string reviews = quote(KESTRIUM_SOURCE_DIR "/samples/Product Reviews.xlsx");
    const std::string other = quote(write("other.txt", "a b\na b\n"));
    for (const std::string& files : {reviews, reviews + " " + other}) {
        SCOPED_TRACE(files);
        const CliRun split = run("--punctuation split --lengths 2,3,4 " + files);
        EXPECT_EQ(split.status, 0) << split.err;
        for (const char* row :
             {"good value for money\t4\t54\n", "value for money\t3\t54\n", "for money\t2\t54\n"}) {
            EXPECT_NE(split.out.find(row), std::string::npos) << row;
        }
        EXPECT_EQ(split.out.find("money."), std::string::npos);
        EXPECT_EQ(split.out.find("money the"), std::string::npos);
        const CliRun keep = run("--lengths 2,3,4 " + files);
        EXPECT_NE(keep.out.find("good value for money.\t4\t54\n"), std::string::npos);
        EXPECT_NE(keep.out.find("value for money. the\t4\t10\n"), std::string::npos);
    }
    const CliRun bad = run("--punctuation strip " + quote(text));
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with("kestrium-count: --punctuation is keep or split\n")) << bad.err;
    EXPECT_EQ(bad.out, "");
}

}  // namespace
