// kestrium-count with columns: the chosen columns counted, the summed columns added up exactly
// per phrase, ratios, orders and thresholds on them, and the refusals, end to end.
#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.h"

namespace {

// A search-terms report as ad platforms export it: a title and a date range above the header, a
// summary row at the end, money with currency signs and parentheses, N/A for no value.
const char* kReport =
    "Search terms report\n"
    "\"1 November 2026 - 30 November 2026\"\n"
    "\n"
    "Search term,Campaign,Impr.,Clicks,Cost,Conversions\n"
    "red shoes,Shoes,100,10,\"$1,234.56\",1\n"
    "cheap red shoes,Shoes,50,5,0.1,0\n"
    "red shoes red shoes,Shoes,10,1,0.2,N/A\n"
    "blue hat,Hats,20,2,(1.50),0\n"
    "Total: account,,180,18,\"1,234.86\",1\n";

TEST_F(KestriumCount, ColumnsAndSums) {
    const std::string report = quote(write("report.csv", kReport));
    const std::string sums = "--columns 'Search term' --lengths 1,2 --sum Clicks,Cost,Conversions ";
    const struct {
        std::string args;
        std::string out;
    } cases[] = {
        // A row adds its numbers once to each distinct phrase it holds: "red shoes" twice in row
        // 3 adds its cost once, as the row counts once in rows. The campaign, the title, the
        // header and the Total row are not counted.
        {sums,
         "phrase\twords\tfrequency\trows\tfiles\tClicks\tCost\tConversions\n"
         "red\t1\t4\t3\t1\t16\t1234.86\t1\n"
         "red shoes\t2\t4\t3\t1\t16\t1234.86\t1\n"
         "shoes\t1\t4\t3\t1\t16\t1234.86\t1\n"},
        // The words that spend and never convert, by cost; ties in the count's order; a ratio
        // rounded to four places.
        {sums + "--min-frequency 1 --max Conversions=0 --sort Cost --ratio CPC=Cost/Clicks",
         "phrase\twords\tfrequency\trows\tfiles\tClicks\tCost\tConversions\tCPC\n"
         "shoes red\t2\t1\t1\t1\t1\t0.2\t0\t0.2\n"
         "cheap\t1\t1\t1\t1\t5\t0.1\t0\t0.02\n"
         "cheap red\t2\t1\t1\t1\t5\t0.1\t0\t0.02\n"
         "blue\t1\t1\t1\t1\t2\t-1.5\t0\t-0.75\n"
         "blue hat\t2\t1\t1\t1\t2\t-1.5\t0\t-0.75\n"
         "hat\t1\t1\t1\t1\t2\t-1.5\t0\t-0.75\n"},
        // Lowest first with --order asc; an empty ratio (no conversions) last either way; a
        // minimum on a sum; columns named by their header in any case.
        {"--columns 'search TERM' --lengths 1 --sum clicks,cost --sort cpa --order asc "
         "--min Clicks=2 --min-frequency 1 --ratio CPA=Cost/Conversions --sum Conversions",
         "phrase\twords\tfrequency\trows\tfiles\tClicks\tCost\tConversions\tCPA\n"
         "red\t1\t4\t3\t1\t16\t1234.86\t1\t1234.86\n"
         "shoes\t1\t4\t3\t1\t16\t1234.86\t1\t1234.86\n"
         "blue\t1\t1\t1\t1\t2\t-1.5\t0\t\n"
         "cheap\t1\t1\t1\t1\t5\t0.1\t0\t\n"
         "hat\t1\t1\t1\t1\t2\t-1.5\t0\t\n"},
        // JSON: sums are numbers as written, an empty ratio null.
        {"--columns 'Search term' --lengths 2 --sum Cost,Conversions --ratio CPA=Cost/Conversions "
         "--format json --min-frequency 1 --max rows=1",
         "[\n {\"phrase\": \"blue hat\", \"words\": 2, \"frequency\": 1, \"rows\": 1, \"files\": 1, "
         "\"Cost\": -1.5, \"Conversions\": 0, \"CPA\": null},\n"
         " {\"phrase\": \"cheap red\", \"words\": 2, \"frequency\": 1, \"rows\": 1, \"files\": 1, "
         "\"Cost\": 0.1, \"Conversions\": 0, \"CPA\": null},\n"
         " {\"phrase\": \"shoes red\", \"words\": 2, \"frequency\": 1, \"rows\": 1, \"files\": 1, "
         "\"Cost\": 0.2, \"Conversions\": 0, \"CPA\": null}\n]\n"},
        // Columns alone, by letter: the first row is then the header, so the date range below
        // the title is counted too.
        {"--columns A --lengths 2",
         "phrase\twords\tfrequency\nred shoes\t2\t4\nnovember 2026\t2\t2\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args + " " + report);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
}

// Exact decimals: a thousand costs of 0.01 are 10, and 0.1 + 0.2 is 0.3, where binary floating
// point gives 9.999999999999831 and 0.30000000000000004.
TEST_F(KestriumCount, SumsAreExactDecimals) {
    std::string many = "term,cost\n";
    for (int i = 0; i < 1000; ++i) many += "a b,0.01\n";
    many += "c d,0.1\nc d,0.2\n";
    const CliRun r = run("--lengths 2 --sum cost " + quote(write("many.csv", many)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "phrase\twords\tfrequency\trows\tfiles\tcost\n"
              "a b\t2\t1000\t1000\t1\t10\n"
              "c d\t2\t2\t2\t1\t0.3\n");
}

// Where the header is and what it names: letters, no header, a header cell named like a
// letter, duplicate names, decimal commas, and the text summed columns leave to be counted.
TEST_F(KestriumCount, HeaderRowsAndLetters) {
    const struct {
        std::string name;
        std::string file;
        std::string args;
        std::string out;
    } cases[] = {
        // Every item a letter: the first row is the header, and names the summed column.
        {"letters.csv", "Term,Clicks\nx y,3\nx y,4\n", "--columns A --sum B --lengths 2",
         "phrase\twords\tfrequency\trows\tfiles\tClicks\nx y\t2\t2\t2\t1\t7\n"},
        // No header row: every row counts, the summed column is named by its letter.
        {"bare.csv", "x y,3\nx y,4\n", "--no-header --columns A --sum B --lengths 2",
         "phrase\twords\tfrequency\trows\tfiles\tB\nx y\t2\t2\t2\t1\t7\n"},
        // A header cell named B wins over the letter B; of two cells named alike, the leftmost.
        {"named.csv", "B,text,text\nx y,p q,u v\nx y,p q,u v\n", "--columns B,Text --lengths 2",
         "phrase\twords\tfrequency\np q\t2\t2\nx y\t2\t2\ny p\t2\t2\n"},
        // Summing without --columns counts every other column.
        {"others.csv", "note,n,more\nx y,1,z\nx y,2,z\n", "--sum n --lengths 2",
         "phrase\twords\tfrequency\trows\tfiles\tn\nx y\t2\t2\t2\t1\t3\ny z\t2\t2\t2\t1\t3\n"},
        // Decimal commas, thousands by dots or spaces, a currency after the number.
        {"comma.tsv", "t\tv\nx y\t1.234,56 \xE2\x82\xAC\nx y\t1 000,5\n",
         "--decimal-comma --sum v --lengths 2",
         "phrase\twords\tfrequency\trows\tfiles\tv\nx y\t2\t2\t2\t1\t2235.06\n"},
        // A stored number, not its shown text; a percentage; blanks add nothing.
        {"forms.csv", "t,v\nx y,5.00%\nx y,-\nx y,\"+1,204\"\n", "--sum v --lengths 2",
         "phrase\twords\tfrequency\trows\tfiles\tv\nx y\t2\t3\t3\t1\t1204.05\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args + " " + quote(write(c.name, c.file)));
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

// What is refused before anything is read (status 2), and what is told as the count goes on.
TEST_F(KestriumCount, ColumnErrorsAndReports) {
    const std::string report = quote(write("report.csv", kReport));
    const std::string other = quote(write("other.csv", "Answer\nx y\n"));
    const struct {
        std::string args;
        int status;
        std::string err;  // a part of the messages
    } cases[] = {
        {"--sum Cost --sort Nope " + report, 2, "--sort: there is no column 'Nope'"},
        {"--sum Cost --ratio X=Cost/Clickz " + report, 2, "'Clickz' is not a summed column"},
        {"--sum Cost --min Cost=abc " + report, 2, "'abc' is not a number"},
        {"--sum Cost --max Nope=1 " + report, 2, "--max: there is no column 'Nope'"},
        {"--columns 'Search term,' " + report, 2, "--columns has an empty item"},
        {"--no-header --columns 'Search term' " + report, 2, "no column letter"},
        {"--ratio X=A " + report, 2, "--ratio is NAME=A/B"},
        // One sheet lacks the column: told, the others counted, status 0.
        {"--columns 'Search term' " + report + " " + other, 0,
         "sheet 'other' of '" + (m_dir / "other.csv").string() +
             "' has no column 'Search term' in its first 20 rows: it is left out"},
        // No sheet has it: status 1.
        {"--columns Nope " + report, 1, "no sheet of the files given has the columns asked for"},
        // Text in a summed column adds nothing and is told once, with the first cell.
        {"--columns 'Search term' --sum Campaign " + report, 0,
         "column 'Campaign': 4 cells hold no number and added nothing; the first is B5"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    }
}

// --where and --dump-text read what a count with the same columns reads.
TEST_F(KestriumCount, WhereAndDumpTextReadTheChosenColumns) {
    const std::string report = quote(write("report.csv", kReport));
    CliRun r = run("--where shoes --columns 'Search term' " + report);
    EXPECT_EQ(r.status, 0) << r.err;
    // The campaign column's "Shoes" is not searched; the cells are the report's own.
    EXPECT_EQ(r.out,
              "file\tsheet\tcell\tleft\tphrase\tright\n" +
                  (m_dir / "report.csv").string() + "\t\tA5\tred\tshoes\t\n" +
                  (m_dir / "report.csv").string() + "\t\tA6\tcheap red\tshoes\t\n" +
                  (m_dir / "report.csv").string() + "\t\tA7\tred\tshoes\tred shoes\n" +
                  (m_dir / "report.csv").string() + "\t\tA7\tred shoes red\tshoes\t\n");
    r = run("--dump-text --columns 'Search term' --sum Cost " + report);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "# sheet: report\n\n\n\n\n"
              "red shoes\n"
              "cheap red shoes\n"
              "red shoes red shoes\n"
              "blue hat\n");
}

}  // namespace

namespace {

// Parts counted apart with their sums merge into what one count of all the files gives, byte
// for byte, with ratios, orders and bounds applied after the merge as a count applies them.
TEST_F(KestriumCount, MergedPartsWithSumsEqualOneCount) {
    const std::string one = quote(write("one.csv", kReport));
    const std::string two = quote(write("two.csv",
                                        "Search term,Clicks,Cost,Conversions\n"
                                        "red shoes sale,3,0.05,0\n"
                                        "blue hat,1,\"1,000.25\",2\n"));
    const std::string counted = "--columns 'Search term' --lengths 1,2 --sum Clicks,Cost,Conversions ";
    const CliRun a = run(counted + "--min-frequency 1 --output " + quote((m_dir / "a.tsv").string()) + " " + one);
    const CliRun b = run(counted + "--min-frequency 1 --output " + quote((m_dir / "b.tsv").string()) + " " + two);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string after = "--ratio CPA=Cost/Conversions --sort CPA --min Clicks=2";
    const CliRun whole = run(counted + after + " " + one + " " + two);
    const CliRun merged = run("--merge " + after + " " + quote((m_dir / "a.tsv").string()) + " " +
                              quote((m_dir / "b.tsv").string()));
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_NE(whole.out.find("blue hat\t2\t2\t2\t2\t3\t998.75\t2\t499.375\n"), std::string::npos)
        << whole.out;
}

}  // namespace

namespace {

// Counts by group: groups in the order of their names (by value when all are numbers), an empty
// cell its own group, the group column not counted, filters within each group.
TEST_F(KestriumCount, CountsByGroup) {
    const std::string answers = quote(write("answers.csv",
                                            "Score,Comment\n"
                                            "10,good value\n"
                                            "9,good value\n"
                                            "10,good value good value\n"
                                            "2,too slow\n"
                                            "2,too slow\n"
                                            ",good value\n"
                                            ",good value\n"));
    // One file is read on one thread and counted on another, or both on one.
    for (const char* threads : {"--threads 1", "--threads 2"}) {
        const CliRun r =
            run(std::string(threads) + " --group-by Score --columns Comment --lengths 2 --range " + answers);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  "group\tphrase\twords\tfrequency\trows\tfiles\n"
                  "\tgood value\t2\t2\t2\t1\n"
                  "2\ttoo slow\t2\t2\t2\t1\n"
                  "10\tgood value\t2\t3\t2\t1\n")
            << threads;
    }
    // Names that are not all numbers go in UTF-16 order; each file a group.
    const std::string b = quote(write("b.txt", "x y\nx y\n"));
    const std::string a = quote(write("a.txt", "x y\nx y\nx y\n"));
    const CliRun r = run("--group-by-file --lengths 2 --format csv " + b + " " + a);
    EXPECT_EQ(r.out, "group,phrase,words,frequency\r\n" + (m_dir / "a.txt").string() +
                         ",x y,2,3\r\n" + (m_dir / "b.txt").string() + ",x y,2,2\r\n");
}

// Keyness against values worked by hand: target "a a b" (3 words), the rest "b b b c" (4):
// G2 = 2 (a ln(a/E1) + b ln(b/E2)), negative where rarer in the target; log ratio with 0.5 for a
// zero count; equal rates give 0.
TEST_F(KestriumCount, KeynessAgainstHandWorkedValues) {
    const std::string rows = quote(write("rows.csv",
                                         "text,grp\n"
                                         "a a b,A\n"
                                         "b b b c,B\n"));
    CliRun r = run("--group-by grp --keyness A --lengths 1 --min-frequency 1 " + rows);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "phrase\twords\tfrequency\treference\tg2\tlog_ratio\n"
              "a\t1\t2\t0\t3.3892\t2.415\n"
              "b\t1\t1\t3\t-0.5536\t-1.1699\n"
              "c\t1\t0\t1\t-1.1192\t-0.585\n");
    r = run("--group-by grp --keyness A --lengths 1 --min-frequency 1 --min-g2 1.5 " + rows);
    EXPECT_EQ(r.out, "phrase\twords\tfrequency\treference\tg2\tlog_ratio\na\t1\t2\t0\t3.3892\t2.415\n");
    const std::string even = quote(write("even.csv", "text,grp\nx y,A\nx y,B\n"));
    r = run("--group-by grp --keyness B --lengths 1 --min-frequency 1 --format json " + even);
    EXPECT_EQ(r.out,
              "[\n {\"phrase\": \"x\", \"words\": 1, \"frequency\": 1, \"reference\": 1, \"g2\": 0, "
              "\"log_ratio\": 0},\n {\"phrase\": \"y\", \"words\": 1, \"frequency\": 1, "
              "\"reference\": 1, \"g2\": 0, \"log_ratio\": 0}\n]\n");
    // A group no row has, and a count of one group: status 2, saying which groups there are.
    r = run("--group-by grp --keyness C --lengths 1 " + rows);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no row is of the group 'C'; the groups are 'A', 'B'"), std::string::npos)
        << r.err;
    r = run("--group-by grp --keyness A --lengths 1 " + quote(write("one.csv", "text,grp\nx,A\n")));
    EXPECT_EQ(r.status, 2);
    r = run("--keyness A " + rows);
    EXPECT_EQ(r.status, 2);
}

}  // namespace

namespace {

// Parts of counts by group merge per group and phrase into one count's list, and give one
// count's keyness; parts by group and plain parts are not merged together.
TEST_F(KestriumCount, MergedPartsByGroupEqualOneCount) {
    const std::string one = quote(write("one.csv", "text,grp\na a b,A\nb b b c,B\na b,C\n"));
    const std::string two = quote(write("two.csv", "grp,text\nA,a b c\nB,c c\nB,a a\n"));
    const std::string counted = "--group-by grp --lengths 1,2 ";
    const std::string a = quote((m_dir / "a.tsv").string());
    const std::string b = quote((m_dir / "b.tsv").string());
    ASSERT_EQ(run(counted + "--min-frequency 1 --range --output " + a + " " + one).status, 0);
    ASSERT_EQ(run(counted + "--min-frequency 1 --range --output " + b + " " + two).status, 0);
    for (const std::string after : {"--range", "--keyness B --min-frequency 1", "--keyness A"}) {
        const CliRun whole = run(counted + after + " " + one + " " + two);
        const CliRun merged = run("--merge " + after + " " + a + " " + b);
        ASSERT_EQ(whole.status, 0) << after << "\n" << whole.err;
        EXPECT_EQ(merged.status, 0) << after << "\n" << merged.err;
        EXPECT_EQ(merged.out, whole.out) << after;
    }
    const std::string plain = quote((m_dir / "plain.tsv").string());
    ASSERT_EQ(run("--lengths 1 --min-frequency 1 --range --output " + plain + " " + one).status, 0);
    const CliRun mixed = run("--merge " + a + " " + plain);
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("it is not a count by group, and '" + (m_dir / "a.tsv").string() +
                             "' is: merge parts counted alike"),
              std::string::npos)
        << mixed.err;
}

}  // namespace
