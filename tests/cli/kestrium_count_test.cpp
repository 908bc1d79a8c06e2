// kestrium-count end to end: the binary run on small files, its output and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "corpus.h"

namespace {

namespace fs = std::filesystem;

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

// Rows hold a phrase once however often it occurs in them; files likewise.
TEST_F(KestriumCount, RangeAddsRowsAndFilesInEveryFormat) {
    const std::string one = write("one.csv",
                                  "good value,good value\n"
                                  "good value\n"
                                  "a a a\n");
    const std::string two = write("two.csv", "so good value\na a\n");
    const std::string files = quote(one) + " " + quote(two);
    const struct {
        std::string args;
        std::string out;
    } cases[] = {
        {"--range --lengths 2",
         "phrase\twords\tfrequency\trows\tfiles\n"
         "good value\t2\t4\t3\t2\n"
         "a a\t2\t3\t2\t2\n"},
        {"--range --lengths 2 --format csv",
         "phrase,words,frequency,rows,files\r\n"
         "good value,2,4,3,2\r\n"
         "a a,2,3,2,2\r\n"},
        {"--range --lengths 2 --format json",
         "[\n {\"phrase\": \"good value\", \"words\": 2, \"frequency\": 4, \"rows\": 3, "
         "\"files\": 2},\n {\"phrase\": \"a a\", \"words\": 2, \"frequency\": 3, \"rows\": 2, "
         "\"files\": 2}\n]\n"},
        // Phrases in fewer rows are left out; the order stays.
        {"--min-rows 3 --lengths 2",
         "phrase\twords\tfrequency\trows\tfiles\ngood value\t2\t4\t3\t2\n"},
        {"--min-rows 2 --lengths 1,2 --order asc --threads 1",
         "phrase\twords\tfrequency\trows\tfiles\n"
         "a a\t2\t3\t2\t2\n"
         "good\t1\t4\t3\t2\n"
         "good value\t2\t4\t3\t2\n"
         "value\t1\t4\t3\t2\n"
         "a\t1\t5\t2\t2\n"},
        // Without --range nothing changes.
        {"--lengths 2", "phrase\twords\tfrequency\ngood value\t2\t4\na a\t2\t3\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = run("--quiet " + c.args + " " + files);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    // One file on one thread and on two (read on one, counted on the other) alike.
    for (const char* threads : {"1", "2"}) {
        const CliRun r =
            run(std::string("--quiet --range --lengths 2 --threads ") + threads + " " + quote(one));
        EXPECT_EQ(r.out,
                  "phrase\twords\tfrequency\trows\tfiles\n"
                  "good value\t2\t3\t2\t1\n"
                  "a a\t2\t2\t1\t1\n")
            << threads;
    }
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

// A UTF-8 text with one stray byte keeps its UTF-8 (only the byte is read as Windows-1252), and
// standard error says so, whatever the run: a count, one of chosen columns, --where, --dump-text.
TEST_F(KestriumCount, Utf8TextWithAStrayByteStaysUtf8AndIsToldOf) {
    const std::string file = write("notes.txt", "Z\xC3\xBCrich ist sch\xC3\xB6n\nZ\xC3\xBCrich ist sch\xF6n\n");
    const std::string warning = "kestrium-count: warning: '" + file +
                                "': the text is UTF-8 but for 1 byte, read as Windows-1252\n";
    const CliRun count = run("--quiet --lengths 3 " + quote(file));
    EXPECT_EQ(count.status, 0);
    EXPECT_EQ(count.out, "phrase\twords\tfrequency\nz\xC3\xBCrich ist sch\xC3\xB6n\t3\t2\n");
    EXPECT_EQ(count.err, warning);
    const CliRun columns = run("--quiet --lengths 3 --columns A --no-header " + quote(file));
    EXPECT_EQ(columns.status, 0);
    EXPECT_EQ(columns.out, count.out);
    EXPECT_EQ(columns.err, warning);
    const CliRun where = run("--where 'ist schön' " + quote(file));
    EXPECT_EQ(where.status, 0);
    EXPECT_EQ(std::count(where.out.begin(), where.out.end(), '\n'), 3);
    EXPECT_EQ(where.err, warning);
    const CliRun dump = run("--dump-text " + quote(file));
    EXPECT_EQ(dump.out, "# sheet: notes\nZ\xC3\xBCrich ist sch\xC3\xB6n\nZ\xC3\xBCrich ist sch\xC3\xB6n\n");
    EXPECT_EQ(dump.err, warning);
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

// A list past 65,536 rows is written in two halves at once, the second formatted on another
// thread and joined after the first: the output is what one thread writes, in every format,
// also when the filters leave nothing of the first half (the JSON rows' commas) or of the second.
TEST_F(KestriumCount, AListWrittenInTwoHalvesIsTheListOneThreadWrites) {
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        const std::string often = "a" + std::to_string(i) + " b" + std::to_string(i) + "\n";
        text += often + often + often;
        const std::string twice = "c" + std::to_string(i) + " d" + std::to_string(i) + "\n";
        text += twice + twice;
    }
    const std::string file = quote(write("halves.txt", text));
    for (const char* args :
         {"--format json", "--format csv --range", "--order asc", "--format json --max frequency=2",
          "--format json --min frequency=3", "--format json --order asc --min frequency=3"}) {
        const std::string common = std::string("--quiet --lengths 2 ") + args + " " + file;
        const CliRun one = run("--threads 1 " + common);
        const CliRun two = run("--threads 2 " + common);
        EXPECT_EQ(one.status, 0) << args;
        EXPECT_EQ(two.status, 0) << args;
        EXPECT_GT(one.out.size(), 40000u * 20) << args;
        // Told by where they part: a diff of a megabyte takes minutes.
        const auto parting =
            std::mismatch(one.out.begin(), one.out.end(), two.out.begin(), two.out.end());
        EXPECT_TRUE(one.out == two.out)
            << args << ": parting at byte " << (parting.first - one.out.begin()) << ", "
            << std::string(parting.second, two.out.end()).substr(0, 40);
    }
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
             // A workbook cut short is damaged, as it is said of the file on disk.
             {"printf 'PK\\003\\004\\000\\000\\001' |", "-",
              "cannot open 'standard input': the file is damaged or is not a spreadsheet"},
             {"head -c 1500 " + quote(KESTRIUM_FIXTURES "/golden/ooxml-values/book.xlsx") + " |",
              "-", "cannot open 'standard input': the file is damaged or is not a spreadsheet"},
             {"printf 'x\\000y' |", "/dev/stdin",
              "cannot open '/dev/stdin': this kind of file cannot be read"},
             {"printf '' |", "-", "cannot open 'standard input': the file is empty"},
             // A pipe gives its bytes once: named twice, the second says so.
             {"printf 'blue pear\\n' |", "- -",
              "cannot open 'standard input': standard input was read already: it can be read "
              "only once"},
             {"printf 'blue pear\\n' |", "- /dev/stdin",
              "cannot open '/dev/stdin': the pipe was read already: it can be read only once"},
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

// --where: one line per occurrence, in reading order, with the cell of its first word and the
// words around it.
TEST_F(KestriumCount, WherePrintsEachOccurrenceWithItsCellAndContext) {
    // Record 1 is a header, record 2 is empty (a gap), the phrase stands in field 3 of record 3,
    // twice over a cell boundary in record 4, and in a text file's only field in another file.
    const std::string csv = write("answers.csv",
                                  "id,name,answer\n"
                                  "\n"
                                  "7,Ann,\"Good Value for money, I say\"\n"
                                  "8,good,value GOOD value\n");
    const std::string txt =
        write("notes.txt", "one two three four five six seven eight nine good value ten\n");
    const CliRun r = run("--where 'good  VALUE' " + quote(csv) + " " + quote(txt));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "file\tsheet\tcell\tleft\tphrase\tright\n" + csv +
                         "\t\tC3\t7 Ann\tGood Value\tfor money, I say\n" + csv +
                         "\t\tB4\t8\tgood value\tGOOD value\n" + csv +
                         "\t\tC4\t8 good value\tGOOD value\t\n" + txt +
                         "\t\tA1\ttwo three four five six seven eight nine\tgood value\tten\n");
    EXPECT_EQ(r.err, "");

    const CliRun limited = run("--where 'good value' --limit 2 " + quote(csv) + " " + quote(txt));
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.out, "file\tsheet\tcell\tleft\tphrase\tright\n" + csv +
                               "\t\tC3\t7 Ann\tGood Value\tfor money, I say\n" + csv +
                               "\t\tB4\t8\tgood value\tGOOD value\n");

    // Runs of the phrase overlap, as the count counts them.
    const std::string runs = write("runs.txt", "a a a\n");
    EXPECT_EQ(run("--where 'a a' " + quote(runs)).out, "file\tsheet\tcell\tleft\tphrase\tright\n" +
                                                           runs + "\t\tA1\t\ta a\ta\n" + runs +
                                                           "\t\tA1\ta\ta a\t\n");
}

TEST_F(KestriumCount, WhereNamesTheSheetOfAWorkbookAndReportsBadFiles) {
    const std::string bad = write("broken.xlsx", "this is not a workbook at all");
    const CliRun r = run("--where 'good value for money.' --limit 1 " + quote(bad) + " " +
                         quote(KESTRIUM_SOURCE_DIR "/samples/Product Reviews.xlsx"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("broken.xlsx': the file is damaged or is not a spreadsheet"),
              std::string::npos)
        << r.err;
    std::istringstream lines(r.out);
    std::string header, line;
    std::getline(lines, header);
    std::getline(lines, line);
    EXPECT_EQ(header, "file\tsheet\tcell\tleft\tphrase\tright");
    EXPECT_EQ(line.rfind(KESTRIUM_SOURCE_DIR "/samples/Product Reviews.xlsx\t", 0), 0u) << line;
    EXPECT_NE(line.find("\tgood value for money.\t"), std::string::npos) << line;
    EXPECT_FALSE(std::getline(lines, line));
}

// --where reads words as the count does with --punctuation split: "money." is found as "money",
// no occurrence runs across punctuation at a word's edge, and that punctuation goes to the
// context.
TEST_F(KestriumCount, WhereWithPunctuationSplitMatchesWordCores) {
    const std::string text = write("notes.txt",
                                   "Good value for money. The end\n"
                                   "value for money, (value for money) value for - money\n");
    const std::string header = "file\tsheet\tcell\tleft\tphrase\tright\n";
    const CliRun r = run("--where 'value for money' --punctuation split " + quote(text));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, header + text + "\t\tA1\tGood\tvalue for money\t. The end\n" + text +
                         "\t\tA2\t\tvalue for money\t, (value for money) value for - money\n" +
                         text +
                         "\t\tA2\tvalue for money, (\tvalue for money\t) value for - money\n");
    EXPECT_EQ(run("--where 'value for money' " + quote(text)).out, header);
    // A phrase the count cannot have: only the header, and why.
    for (const char* phrase : {"money. the", "value - for", "..."}) {
        const CliRun none = run("--where " + quote(phrase) + " --punctuation split " + quote(text));
        EXPECT_EQ(none.status, 0) << phrase;
        EXPECT_EQ(none.out, header) << phrase;
        EXPECT_EQ(none.err, std::string("kestrium-count: '") + phrase +
                                "' is split by punctuation at a word's edge: with --punctuation "
                                "split no phrase runs across it\n");
    }

    // On the bundled reviews, "good value for money." is counted as "good value for money".
    const std::string reviews = quote(KESTRIUM_SOURCE_DIR "/samples/Product Reviews.xlsx");
    const CliRun split = run("--where 'GOOD VALUE FOR MONEY' --punctuation split " + reviews);
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(std::count(split.out.begin(), split.out.end(), '\n'), 1 + 54);
    EXPECT_EQ(run("--where 'good value for money' " + reviews).out, header);
}

// A phrase that starts or ends with a stop word is one a count with them does not list: only the
// header, and one line on standard error saying why. A list that cannot be read stops the search.
TEST_F(KestriumCount, WhereWithEdgeStopWordsShowsNothingForAPhraseAtAStopWord) {
    const std::string text = write("notes.txt", "good value for the money\nthe end\n");
    const std::string header = "file\tsheet\tcell\tleft\tphrase\tright\n";
    for (const char* phrase : {"The End", "value for", "the"}) {
        const CliRun r =
            run("--where " + quote(phrase) + " --edge-stopwords english " + quote(text));
        EXPECT_EQ(r.status, 0) << phrase;
        EXPECT_EQ(r.out, header) << phrase;
        EXPECT_EQ(r.err, std::string("kestrium-count: '") + phrase +
                             "' starts or ends with a stop word: a count with --edge-stopwords "
                             "does not list it\n");
        EXPECT_NE(run("--where " + quote(phrase) + " " + quote(text)).out, header) << phrase;
    }
    const CliRun inside =
        run("--where 'value for the money' --edge-stopwords english " + quote(text));
    EXPECT_EQ(inside.out, header + text + "\t\tA1\tgood\tvalue for the money\t\n");
    EXPECT_EQ(inside.err, "");
    // A list of its own; the edges are the words' cores when punctuation is set apart.
    const std::string words = quote(write("stop.txt", "Good\n"));
    for (const char* options : {"", "--punctuation split"}) {
        const CliRun r = run("--where 'good value' --edge-stopwords " + words + " " + options +
                             " " + quote(text));
        EXPECT_EQ(r.out, header) << options;
        EXPECT_NE(r.err.find("starts or ends with a stop word"), std::string::npos) << options;
    }
    EXPECT_NE(run("--where '(good value' --punctuation split --edge-stopwords " + words + " " +
                  quote(text))
                  .err.find("starts or ends with a stop word"),
              std::string::npos);
    EXPECT_EQ(run("--where '(good value' --edge-stopwords " + words + " " + quote(text)).err, "");

    const CliRun missing = run("--where 'good value' --edge-stopwords " +
                               quote((m_dir / "none.txt").string()) + " " + quote(text));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("none.txt"), std::string::npos) << missing.err;
}

TEST_F(KestriumCount, WhereOptionsThatDoNotFitExitWithTwo) {
    const std::string file = write("a.txt", "a b\n");
    for (const std::string args : {"--where", "--where ' ' ", "--where a --limit 0", "--limit 3",
                                   "--where a --output x.tsv"}) {
        const CliRun r = run(args + " " + quote(file));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

// Without --limit, --where prints as many occurrences as a count of the same files gives the
// phrase: the most and the least frequent phrases of two to four words, and some between.
class KestriumWhere : public KestriumCount {
protected:
    // `options` go to the count and to every search alike.
    void expectWhereMatchesCount(const std::string& files, const std::string& options = "") {
        const CliRun count =
            run("--quiet --lengths 2,3,4 --min-frequency 1 " + options + " " + files);
        ASSERT_EQ(count.status, 0) << count.err;
        std::map<int, std::vector<std::pair<std::string, uint64_t>>> byLength;
        std::istringstream lines(count.out);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            // A phrase holding a lone CR or LF (or a backslash) is written escaped: it is left
            // out.
            const size_t a = line.find('\t');
            const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
            if (b == std::string::npos || line.find('\\') != std::string::npos) continue;
            byLength[std::stoi(line.substr(a + 1, b - a - 1))].emplace_back(
                line.substr(0, a), std::stoull(line.substr(b + 1)));
        }
        ASSERT_EQ(byLength.size(), 3u);
        for (const auto& [length, phrases] : byLength) {
            for (const size_t at : {size_t{0}, size_t{1}, phrases.size() / 3, phrases.size() / 2,
                                    phrases.size() - 1}) {
                const auto& [phrase, frequency] = phrases[at];
                const CliRun where = run("--where " + quote(phrase) + " " + options + " " + files);
                EXPECT_EQ(where.status, 0) << where.err;
                const auto printed = std::count(where.out.begin(), where.out.end(), '\n') - 1;
                EXPECT_EQ(static_cast<uint64_t>(printed), frequency) << phrase;
            }
        }
    }
};

TEST_F(KestriumWhere, FindsAsManyAsTheCountCountsInTheSamples) {
    std::string files;
    for (const char* name : {"Product Reviews.xlsx", "Support Tickets.ods", "Survey Answers.xls"}) {
        files += quote(std::string(KESTRIUM_SOURCE_DIR "/samples/") + name) + " ";
    }
    expectWhereMatchesCount(files);
}

// With punctuation set apart and stop words kept from phrase edges, in the count and the search
// alike.
TEST_F(KestriumWhere, FindsAsManyAsTheCountCountsWithTheSameWordRules) {
    std::string files;
    for (const char* name : {"Product Reviews.xlsx", "Support Tickets.ods", "Survey Answers.xls"}) {
        files += quote(std::string(KESTRIUM_SOURCE_DIR "/samples/") + name) + " ";
    }
    for (const char* options :
         {"--punctuation split", "--punctuation split --edge-stopwords english"}) {
        SCOPED_TRACE(options);
        expectWhereMatchesCount(files, options);
    }
}

TEST_F(KestriumWhere, FindsAsManyAsTheCountCountsInSharedFiles) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    std::string files;
    for (const char* name :
         {"ExcelDataReader/MOCK_DATA.csv", "ExcelDataReader/Test_BigFormatted.xlsx",
          "ExcelDataReader/TestUnicodeChars.xls", "ExcelDataReader/Test_git_issue_411.xls"}) {
        files += quote(kestrium::test::corpusFile(name).string()) + " ";
    }
    expectWhereMatchesCount(files);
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
    EXPECT_EQ(bad.err,
              "kestrium-count: --punctuation is keep or split; see kestrium-count --help\n");
    EXPECT_EQ(bad.out, "");
}

}  // namespace

namespace fold_and_edges {

// The lines of `tsv` whose frequency column is `frequency`.
std::string rowsOf(const std::string& tsv, const std::string& frequency) {
    std::istringstream in(tsv);
    std::string line, rows;
    while (std::getline(in, line)) {
        if (line.ends_with("\t" + frequency)) rows += line + "\n";
    }
    return rows;
}

// Whether every line of `part` is a line of `whole`, in the same order.
bool inOrderWithin(const std::string& part, const std::string& whole) {
    std::istringstream in(part);
    size_t at = 0;
    std::string line;
    while (std::getline(in, line)) {
        at = whole.find(line + "\n", at);
        if (at == std::string::npos) return false;
        at += line.size() + 1;
    }
    return true;
}

}  // namespace fold_and_edges

// On the bundled samples, "good value for money." holds its three pieces of 54 as often as they
// occur: folded, it alone is left of them, and every other row keeps its place.
TEST_F(KestriumCount, FoldLeavesOutPiecesOfALongerPhraseAsFrequentOnTheSamples) {
    using namespace fold_and_edges;
    const std::string samples = quote(KESTRIUM_SOURCE_DIR "/samples");
    const CliRun plain = run("--quiet --lengths 2,3,4 " + samples);
    const CliRun folded = run("--quiet --lengths 2,3,4 --fold " + samples);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(folded.status, 0) << folded.err;
    EXPECT_EQ(rowsOf(plain.out, "54"),
              "for money.\t2\t54\ngood value\t2\t54\ngood value for\t3\t54\n"
              "good value for money.\t4\t54\nvalue for\t2\t54\nvalue for money.\t3\t54\n");
    EXPECT_EQ(rowsOf(folded.out, "54"), "good value for money.\t4\t54\n");
    EXPECT_LT(folded.out.size(), plain.out.size());
    EXPECT_TRUE(inOrderWithin(folded.out, plain.out));
}

// Stop words at an edge leave the phrase out, inside they stay; the negations are kept. Folding
// then works among the rows left: "good value" is not folded into "good value for", which the
// stop words left out.
TEST_F(KestriumCount, EdgeStopWordsLeaveOutPhrasesAndFoldWorksAmongTheRest) {
    const std::string file =
        write("a.txt",
              "Good value for money\nGood value for money\nGood value for money\n"
              "not worth it\nnot worth it\n");
    EXPECT_EQ(run("--lengths 2,3 --edge-stopwords english " + quote(file)).out,
              "phrase\twords\tfrequency\n"
              "good value\t2\t3\n"
              "value for money\t3\t3\n"
              "not worth\t2\t2\n");
    EXPECT_EQ(run("--lengths 2,3 --edge-stopwords=english --fold " + quote(file)).out,
              "phrase\twords\tfrequency\n"
              "good value\t2\t3\n"
              "value for money\t3\t3\n"
              "not worth\t2\t2\n");
    EXPECT_EQ(run("--lengths 2,3 --fold " + quote(file)).out,
              "phrase\twords\tfrequency\n"
              "good value for\t3\t3\n"
              "value for money\t3\t3\n"
              "not worth it\t3\t2\n");
}

// A list of one's own is lower-cased when read; one that cannot be read stops the run with
// status 2, naming the file, before anything is counted.
TEST_F(KestriumCount, EdgeStopWordsFromAFileAndAFileThatCannotBeRead) {
    const std::string file = write("a.txt", "Die Katze und der Hund\nDie Katze und der Hund\n");
    const std::string words = write("words.txt", "DIE\r\nDer\r\n");
    const CliRun r =
        run("--lengths 2 --format csv --edge-stopwords " + quote(words) + " " + quote(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "phrase,words,frequency\r\nkatze und,2,2\r\n");

    for (const std::string& bad : {(m_dir / "missing.txt").string(), m_dir.string()}) {
        const CliRun failed = run("--edge-stopwords " + quote(bad) + " " + quote(file));
        EXPECT_EQ(failed.status, 2) << bad;
        EXPECT_EQ(failed.out, "") << bad;
        EXPECT_NE(failed.err.find("kestrium-count: cannot read stop words from '" + bad + "'"),
                  std::string::npos)
            << failed.err;
    }
}

namespace merge {

// The options a count and a merge of its parts share, as a table: each must give the same bytes.
const char* const kVariants[] = {
    "",
    "--range",
    "--fold",
    "--range --fold --min-frequency 3",
    "--edge-stopwords english --range",
    "--min-rows 2",
    "--order asc --range",
    "--format csv --range --fold",
    "--format json --edge-stopwords english",
};

}  // namespace merge

// Each of three sets of files is counted with --min-frequency 1 --range; merged, the parts give
// what one count of all the files gives, whatever is then asked of the list.
TEST_F(KestriumCount, MergedPartsAreTheCountOfAllTheFiles) {
    // Small files with ties of equal frequency, phrases shared across the sets, a phrase met
    // twice in a row, a cell holding a line break and words outside ASCII (UTF-16 order).
    const std::vector<std::vector<std::string>> small = {
        {write("a.txt", "good value for money\nthe screen is bright\ngood value for money\n"),
         write("b.csv", "\"good value\nfor money\",the screen\nÉcran net,écran net écran net\n")},
        {write("c.txt", "the screen is bright and good value for money\nzebra crossing\n")},
        {write("d.csv",
               "value for money,good value for\nÉcran net,zebra crossing zebra crossing\n"),
         write("e.txt", "the screen is dim\nwould buy again\nwould buy again\n")},
    };
    std::vector<std::vector<std::string>> samples;
    for (const char* name : {"Product Reviews.xlsx", "Support Tickets.ods", "Survey Answers.xls"})
        samples.push_back({std::string(KESTRIUM_SOURCE_DIR "/samples/") + name});

    for (const auto& sets : {small, samples}) {
        std::string all;
        std::string parts;
        for (size_t i = 0; i < sets.size(); ++i) {
            std::string files;
            for (const std::string& file : sets[i]) files += quote(file) + " ";
            all += files;
            const CliRun part = run("--quiet --lengths 2,3,4 --min-frequency 1 --range " + files);
            ASSERT_EQ(part.status, 0) << part.err;
            parts += quote(write("part" + std::to_string(i) + ".tsv", part.out)) + " ";
        }
        for (const char* variant : merge::kVariants) {
            SCOPED_TRACE(std::string(variant) + " on " + sets.front().front());
            const CliRun whole = run("--quiet --lengths 2,3,4 " + std::string(variant) + " " + all);
            const CliRun merged = run("--merge " + std::string(variant) + " " + parts);
            ASSERT_EQ(whole.status, 0) << whole.err;
            EXPECT_EQ(merged.status, 0) << merged.err;
            EXPECT_EQ(merged.err, "");
            EXPECT_GT(std::count(whole.out.begin(), whole.out.end(), '\n'), 3);
            EXPECT_EQ(merged.out, whole.out);
        }
    }
}

// A file that is not such a list is refused, naming it and what is wrong, and left out whole: the
// other parts are still merged, and the exit status says that one failed.
TEST_F(KestriumCount, MergeRefusesWhatIsNotTheListOfACount) {
    const std::string header = "phrase\twords\tfrequency\trows\tfiles\n";
    const std::string good = write("good.tsv", header + "x y\t2\t3\t2\t1\nq r s\t3\t2\t2\t1\n");
    const CliRun alone = run("--merge --min-frequency 1 --range " + quote(good));
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(alone.out, header + "x y\t2\t3\t2\t1\nq r s\t3\t2\t2\t1\n");

    struct Case {
        const char* bytes;
        const char* message;
    };
    const Case cases[] = {
        {"", "the file is empty"},
        {"phrase\twords\tfrequency\nx y\t2\t3\n", "it has no rows and files columns"},
        {"phrase,words,frequency,rows,files\r\n", "the first line is not the header"},
        {"phrase\twords\tfrequency\trows\tfiles\n\nx y\t2\t3\t2\t1\n", "line 2: the line is blank"},
        {"phrase\twords\tfrequency\trows\tfiles\nX y\t2\t3\t2\t1\n", "line 2: the phrase is not in lower case"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t2\n",
         "line 2: the line has not the five"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t2\t1\t\n", "line 2: the line has not"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t2\t1\nx y\n",
         "line 3: the line has not"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\tthree\t2\t1\n",
         "line 2: frequency 'three' is not a whole number"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t-3\t2\t1\n", "frequency '-3' is not"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t99999999999999999999\t2\t1\n",
         "is not a whole number"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y z\t2\t3\t2\t1\n",
         "line 2: the phrase has 3 words, not 2"},
        {"phrase\twords\tfrequency\trows\tfiles\nx  y\t2\t3\t2\t1\n",
         "not words separated by single"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t4\t1\n", "the counts do not fit"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t2\t3\n", "the counts do not fit"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t0\t0\t0\n", "the counts do not fit"},
        {"phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t2\t1\nq r\t2\t1\t1\t1\nx "
         "y\t2\t1\t1\t1\n",
         "the phrase 'x y' is listed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string bad = write("bad.tsv", c.bytes);
        const CliRun r = run("--merge --min-frequency 1 --range " + quote(good) + " " + quote(bad));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("kestrium-count: cannot merge '" + bad + "': "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, alone.out);
    }
    const CliRun missing =
        run("--merge " + quote((m_dir / "none.tsv").string()) + " " + quote(good));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.tsv': No such file or directory"), std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.out, "phrase\twords\tfrequency\nx y\t2\t3\nq r s\t3\t2\n");
    EXPECT_EQ(run("--merge --where x " + quote(good)).status, 2);
}

// Standard input and pipes given to --merge are read up to --input-limit, as a count reads them,
// and a line longer than any phrase stops the part without the rest being held.
TEST_F(KestriumCount, MergeReadsPipesUpToTheInputLimit) {
    const std::string part = write("part.tsv", "phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t2\t1\n");
    const std::string good = write("good.tsv", "phrase\twords\tfrequency\trows\tfiles\nq r\t2\t2\t2\t1\n");
    const CliRun piped = runAfter("cat " + quote(part) + " |", "--merge - " + quote(good));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "phrase\twords\tfrequency\nx y\t2\t3\nq r\t2\t2\n");
    struct Case {
        std::string producer;
        std::string args;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"head -c 5000 /dev/zero |", "--input-limit 4K -",
              "cannot merge 'standard input': it holds more than the 4 KiB read from a pipe; "
              "save it to a file and name the file, or raise --input-limit"},
             {"head -c 5000 /dev/zero |", "--input-limit 4K /dev/stdin",
              "cannot merge '/dev/stdin': it holds more than the 4 KiB read from a pipe"},
             {"head -c 3000000 /dev/zero | tr '\\0' a |", "-",
              "cannot merge 'standard input': line 1: the line is longer than 1 MiB"},
         }) {
        SCOPED_TRACE(c.producer + " " + c.args);
        const CliRun r = runAfter(c.producer, "--merge " + c.args + " " + quote(good));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("kestrium-count: " + c.message)) << r.err;
        EXPECT_EQ(r.out, "phrase\twords\tfrequency\nq r\t2\t2\n");
    }
}

// TAB, CR, LF and backslash in a TSV field are written \t \r \n \\ wherever they come from (a
// phrase, a file name); --list-files escapes names the same way, or with --null ends each with a
// NUL and leaves it as it is; a merge reads escaped phrases back.
TEST_F(KestriumCount, TsvFieldsEscapeTabsLineBreaksAndBackslashes) {
    const fs::path folder = m_dir / "in";
    fs::create_directories(folder);
    const std::string tabbed = (folder / "a\tb.txt").string();
    const std::string broken = (folder / "new\nline.txt").string();
    std::ofstream(tabbed) << "up\\down left\nup\\down left\n";
    std::ofstream(broken) << "back\\\\slash twice\n";

    const CliRun list = run("--list-files --pattern '*.txt' " + quote(folder.string()));
    EXPECT_EQ(list.status, 0) << list.err;
    const std::string escapedTab = folder.string() + "/a\\tb.txt";
    const std::string escapedBreak = folder.string() + "/new\\nline.txt";
    EXPECT_TRUE(list.out == escapedTab + "\n" + escapedBreak + "\n" ||
                list.out == escapedBreak + "\n" + escapedTab + "\n")
        << list.out;
    const CliRun nul = run("--list-files -0 --pattern '*.txt' " + quote(folder.string()));
    EXPECT_TRUE(nul.out == tabbed + '\0' + broken + '\0' || nul.out == broken + '\0' + tabbed + '\0')
        << nul.out;
    EXPECT_EQ(run("--null " + quote(tabbed)).status, 2);

    const CliRun count = run("--lengths 2 --min-frequency 1 --range " + quote(tabbed) + " " + quote(broken));
    EXPECT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(count.out,
              "phrase\twords\tfrequency\trows\tfiles\n"
              "up\\\\down left\t2\t2\t2\t1\n"
              "back\\\\\\\\slash twice\t2\t1\t1\t1\n");
    const CliRun merged = run("--merge --min-frequency 1 --range " + quote(write("part.tsv", count.out)));
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, count.out);

    const CliRun where = run("--where 'up\\down' " + quote(tabbed));
    EXPECT_EQ(where.status, 0) << where.err;
    EXPECT_EQ(where.out, "file\tsheet\tcell\tleft\tphrase\tright\n" + escapedTab +
                             "\t\tA1\t\tup\\\\down\tleft\n" + escapedTab + "\t\tA2\t\tup\\\\down\tleft\n");
}

// An --output that is one of the inputs (the same file by device and inode: named again, linked,
// found by a folder scan, redirected to standard input, or a part of a merge) stops the run with
// status 2 before anything is read or written.
TEST_F(KestriumCount, OutputThatIsAnInputIsRefused) {
    const std::string text = "a b\na b\n";
    const std::string input = write("a.txt", text);
    fs::create_directories(m_dir / "in");
    const std::string scanned = write("in/b.txt", text);
    const std::string linked = (m_dir / "link.txt").string();
    fs::create_hard_link(input, linked);
    const std::string part = write("part.tsv", "phrase\twords\tfrequency\trows\tfiles\na b\t2\t2\t2\t1\n");
    const struct {
        std::string args;
        std::string output;
        std::string input;
    } cases[] = {
        {"--output " + quote(input) + " " + quote(input), input, input},
        {"--output " + quote(linked) + " " + quote(input), linked, input},
        {"--pattern '*.txt' -o " + quote(scanned) + " " + quote((m_dir / "in").string()), scanned,
         scanned},
        {"--output " + quote(input) + " - < " + quote(input), input, "standard input"},
        {"--merge --output " + quote(part) + " " + quote(part), part, part},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kestrium-count: the output '" + c.output + "' is the input '" + c.input +
                             "': name another file for --output\n");
    }
    std::ifstream in(input);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), text);
    std::ifstream partIn(part);
    std::stringstream partKept;
    partKept << partIn.rdbuf();
    EXPECT_EQ(partKept.str(), "phrase\twords\tfrequency\trows\tfiles\na b\t2\t2\t2\t1\n");
    // Another file beside the inputs is written as ever.
    const std::string other = (m_dir / "in" / "c.tsv").string();
    EXPECT_EQ(run("--output " + quote(other) + " " + quote(input)).status, 0);
}

// A list of stop words is read up to 16 MiB: a larger file, or a device without end, stops the
// run with status 2 naming it. Memory that runs short anywhere is told and ends the run with
// status 3, never an abort (here under a bound on the process's memory, which the plain count
// fits in and the largest list of distinct words does not).
TEST_F(KestriumCount, StopWordListsAreBoundedAndMemoryThatRunsShortIsStatusThree) {
    const std::string file = write("a.txt", "a b\na b\n");
    std::string words;
    for (int i = 0; words.size() < (size_t{16} << 20) - 16; ++i) words += "w" + std::to_string(i) + "\n";
    const std::string fits = write("fits.txt", words);
    const std::string large = write("large.txt", words + std::string((size_t{16} << 20) + 1 - words.size(), 'x'));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space at start: no bound on the process's
    // memory lets it run, so the bounds are left to the plain build.
    const std::string within;
#else
    const std::string within = "ulimit -v 2000000;";
#endif
    for (const std::string& list : {large, std::string("/dev/zero")}) {
        SCOPED_TRACE(list);
        const CliRun r = runAfter(within, "--edge-stopwords " + quote(list) + " " + quote(file));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kestrium-count: cannot read stop words from '" + list +
                             "': it is larger than 16 MiB, far more than a list of stop words\n");
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "running out of memory under a bound is checked in the build without sanitizers";
#endif
    const std::string bound = "ulimit -v 100000;";
    const CliRun plain = runAfter(bound, "--threads 1 " + quote(file));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const CliRun outOfMemory = runAfter(bound, "--threads 1 --edge-stopwords " + quote(fits) + " " + quote(file));
    EXPECT_EQ(outOfMemory.status, 3);
    EXPECT_EQ(outOfMemory.err, "kestrium-count: there is not enough memory\n");
}

// A count lower-cases Σ to σ wherever it stands: "ΣΊΣΥΦΟΣ" is listed as "σίσυφοσ". --where finds
// it typed with the final sigma as a user writes it (with the word so written too), and typed as
// the count lists it finds just what the count counted. A phrase no row can hold is refused.
TEST_F(KestriumCount, WhereFindsCapitalSigmaTypedWithTheFinalSigma) {
    const std::string file = write("greek.txt", "ΣΊΣΥΦΟΣ ΚΑΙ\nο σίσυφος και\n");
    const CliRun count = run("--lengths 1 --min-frequency 1 --order asc " + quote(file));
    EXPECT_NE(count.out.find("\nσίσυφοσ\t1\t1\n"), std::string::npos) << count.out;
    const std::string header = "file\tsheet\tcell\tleft\tphrase\tright\n";
    const CliRun typed = run("--where 'σίσυφος και' " + quote(file));
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.out, header + file + "\t\tA1\t\tΣΊΣΥΦΟΣ ΚΑΙ\t\n" + file +
                             "\t\tA2\tο\tσίσυφος και\t\n");
    const CliRun listed = run("--where 'σίσυφοσ' " + quote(file));
    EXPECT_EQ(listed.out, header + file + "\t\tA1\t\tΣΊΣΥΦΟΣ\tΚΑΙ\n");

    for (const std::string& phrase : {std::string("caf\xE9"), std::string("good\nvalue")}) {
        const CliRun bad = run("--where " + quote(phrase) + " " + quote(file));
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_TRUE(bad.err.starts_with("kestrium-count: --where ")) << bad.err;
    }
}

// What --merge is given that is no part is said plainly: a folder, standard input named twice.
TEST_F(KestriumCount, MergeSaysWhatIsGivenInsteadOfAPart) {
    const std::string part = write("part.tsv", "phrase\twords\tfrequency\trows\tfiles\nx y\t2\t3\t2\t1\n");
    const CliRun folder = run("--merge " + quote(m_dir.string()) + " " + quote(part));
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "kestrium-count: cannot merge '" + m_dir.string() +
                              "': it is a folder: --merge takes the lists that counts wrote\n");
    EXPECT_EQ(folder.out, "phrase\twords\tfrequency\nx y\t2\t3\n");
    const CliRun twice = runAfter("cat " + quote(part) + " |", "--merge - -");
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "kestrium-count: cannot merge 'standard input': standard input was read "
                         "already: it can be read only once\n");
    EXPECT_EQ(twice.out, "phrase\twords\tfrequency\nx y\t2\t3\n");
    const CliRun again = runAfter("cat " + quote(part) + " |", "--merge - /dev/stdin");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "kestrium-count: cannot merge '/dev/stdin': the pipe was read already: it "
                         "can be read only once\n");
}
