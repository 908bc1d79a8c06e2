// The merge of partial counts read from text: what a part must be, what one refused leaves
// behind (nothing), and sums that must stay exact.
#include "cli/merge_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrium::cli {
namespace {

const std::string kHeader = "phrase\twords\tfrequency\trows\tfiles\n";

// The merged rows, sorted by phrase, as "phrase:frequency/rows/files".
std::vector<std::string> merged(PartMerger& merger) {
    std::vector<std::string> out;
    for (const ResultRow& row : merger.takeRows()) {
        out.push_back(row.phrase + ":" + std::to_string(row.frequency) + "/" +
                      std::to_string(row.rows) + "/" + std::to_string(row.files));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The message a part is refused with; "" when it is taken.
std::string refusal(PartMerger& merger, std::string_view text, const std::string& name = "p.tsv") {
    try {
        merger.addText(text, name);
    } catch (const PartError& e) {
        return e.what();
    }
    return "";
}

// A line far longer than any phrase is refused with the part and its line, wherever it stands,
// without the rest of it being read into memory.
TEST(PartMerger, RefusesALineLongerThanTheBound) {
    const std::string longPhrase(PartMerger::kMaxLineBytes + 1, 'a');
    for (const std::string& text :
         {longPhrase, kHeader + "x y\t2\t1\t1\t1\n" + longPhrase + "\t1\t1\t1\t1\n"}) {
        PartMerger merger;
        const std::string message = refusal(merger, text);
        const std::string line = text.starts_with("phrase") ? "3" : "1";
        EXPECT_EQ(message,
                  "cannot merge 'p.tsv': line " + line + ": the line is longer than 1 MiB");
        EXPECT_TRUE(merged(merger).empty());
    }
}

// A part refused halfway adds nothing: what its earlier lines added is taken back, and the
// phrases other parts brought keep their counts.
TEST(PartMerger, APartRefusedHalfwayAddsNothing) {
    PartMerger merger;
    ASSERT_EQ(refusal(merger, kHeader + "x y\t2\t3\t2\t1\nq r\t2\t1\t1\t1\n"), "");
    EXPECT_NE(refusal(merger, kHeader + "x y\t2\t5\t5\t5\nnew one\t2\t1\t1\t1\nbad\n"), "");
    EXPECT_NE(refusal(merger, kHeader + "x y\t2\t1\t1\t1\nq r\t2\t1\t1\t1\nx y\t2\t1\t1\t1\n"), "");
    ASSERT_EQ(refusal(merger, kHeader + "q r\t2\t2\t2\t2\n"), "");
    EXPECT_EQ(merged(merger), (std::vector<std::string>{"q r:3/3/3", "x y:3/2/1"}));
}

// Sums that would pass 2^64 - 1 are refused, naming the part, the line and the phrase, and the
// part adds nothing; up to the largest count, they add up.
TEST(PartMerger, RefusesSumsTooLargeToHold) {
    const std::string max = "18446744073709551615";
    const std::string half = "9223372036854775808";  // 2^63
    const struct {
        std::string first;
        std::string second;
    } cases[] = {
        {"x y\t2\t" + max + "\t1\t1\n", "x y\t2\t1\t1\t1\n"},
        {"x y\t2\t" + half + "\t1\t1\n", "x y\t2\t" + half + "\t1\t1\n"},
        {"x y\t2\t" + max + "\t" + max + "\t1\n", "x y\t2\t1\t1\t1\n"},
        {"x y\t2\t" + max + "\t" + max + "\t" + max + "\n", "x y\t2\t1\t1\t1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        PartMerger merger;
        ASSERT_EQ(refusal(merger, kHeader + c.first, "p1.tsv"), "");
        EXPECT_EQ(refusal(merger, kHeader + "a b\t2\t1\t1\t1\n" + c.second, "p2.tsv"),
                  "cannot merge 'p2.tsv': line 3: the phrase 'x y' is counted too often to add "
                  "up: its sums would pass 18446744073709551615");
        const std::vector<ResultRow> rows = merger.takeRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].phrase, "x y");
        EXPECT_EQ(std::to_string(rows[0].frequency), c.first.substr(6, c.first.find('\t', 6) - 6));
    }
    PartMerger merger;
    ASSERT_EQ(refusal(merger, kHeader + "x y\t2\t" + half + "\t1\t1\n"), "");
    ASSERT_EQ(refusal(merger, kHeader + "x y\t2\t9223372036854775807\t1\t1\n"), "");
    EXPECT_EQ(merged(merger), std::vector<std::string>{"x y:" + max + "/2/2"});
}

// A line a count never writes is refused with its number and what is wrong with it: a blank line
// (which would glue the next phrase to a line end), a stray CR, a phrase that is not valid UTF-8,
// not lower-cased as a count lower-cases it, or not single-spaced.
TEST(PartMerger, RefusesLinesACountNeverWrites) {
    const struct {
        std::string rows;
        std::string message;
    } cases[] = {
        {"x y\t2\t1\t1\t1\n\nq r\t2\t1\t1\t1\n", "line 3: the line is blank"},
        {"x y\t2\t1\t1\t1\n\r\n", "line 3: the line is blank"},
        {"\rx y\t2\t1\t1\t1\n", "line 2: the line holds a carriage return (CR) before its end"},
        {"x y\r\t2\t1\t1\t1\n", "line 2: the line holds a carriage return (CR) before its end"},
        {"x y\t2\t1\t1\t1\r\r\n", "line 2: the line holds a carriage return (CR) before its end"},
        {"X y\t2\t1\t1\t1\n", "line 2: the phrase is not in lower case, as a count lists it"},
        {"\xCE\xA3\xCE\xB9\t1\t1\t1\t1\n",  // Σι
         "line 2: the phrase is not in lower case, as a count lists it"},
        {"caf\xE9 au\t2\t1\t1\t1\n", "line 2: the phrase is not valid UTF-8"},
        {"x \xED\xA0\x80\t2\t1\t1\t1\n", "line 2: the phrase is not valid UTF-8"},  // a surrogate
        {" x y\t2\t1\t1\t1\n", "line 2: the phrase is not words separated by single spaces"},
        {"x y \t2\t1\t1\t1\n", "line 2: the phrase is not words separated by single spaces"},
        {"x  y\t2\t1\t1\t1\n", "line 2: the phrase is not words separated by single spaces"},
        {"x\ty\t2\t1\t1\t1\n", "line 2: the line has not the five fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        PartMerger merger;
        const std::string message = refusal(merger, kHeader + c.rows);
        EXPECT_TRUE(message.starts_with("cannot merge 'p.tsv': " + c.message)) << message;
        EXPECT_TRUE(merged(merger).empty());
    }
}

// What editors and other systems do to a text file is taken: CR LF line ends, a byte order mark,
// no line end after the last line; and phrases in any script, lower-cased as a count does (a
// capital's lower case, here ς and σ, stays as the count wrote it).
TEST(PartMerger, TakesLineEndsAByteOrderMarkAndAnyLowerCaseText) {
    const std::string crlf = "phrase\twords\tfrequency\trows\tfiles\r\nx y\t2\t3\t2\t1\r\n";
    const std::string greek = "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82 \xCF\x83";
    for (const std::string& text : {crlf, "\xEF\xBB\xBF" + crlf, crlf.substr(0, crlf.size() - 2),
                                    kHeader + "x y\t2\t3\t2\t1"}) {
        SCOPED_TRACE(text);
        PartMerger merger;
        ASSERT_EQ(refusal(merger, text), "");
        ASSERT_EQ(refusal(merger, kHeader.substr(0, kHeader.size() - 1)), "");  // no rows at all
        ASSERT_EQ(refusal(merger, kHeader + greek + "\t2\t1\t1\t1\n"), "");
        EXPECT_EQ(merged(merger), (std::vector<std::string>{"x y:3/2/1", greek + ":1/1/1"}));
    }
}

// Phrases are read back as the lists escape them (\t \r \n \\); a lone CR or LF is part of a
// word a count may list, a TAB or CR LF never is, and a backslash escapes nothing else.
TEST(PartMerger, ReadsEscapedPhrasesBack) {
    PartMerger merger;
    ASSERT_EQ(refusal(merger, kHeader + "a\\\\b c\t2\t1\t1\t1\n\\nx y\\r\t2\t2\t1\t1\n"), "");
    EXPECT_EQ(merged(merger), (std::vector<std::string>{"\nx y\r:2/1/1", "a\\b c:1/1/1"}));
    const struct {
        std::string phrase;
        std::string message;
    } cases[] = {
        {"x\\ty", "the phrase holds a TAB, which separates words"},
        {"x\\r\\ny", "the phrase is not words separated by single spaces"},
        {"x\\y", "the phrase holds a backslash that is not one of \\t, \\r, \\n and \\\\"},
        {"x y\\", "the phrase holds a backslash that is not one of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        const std::string message = refusal(merger, kHeader + c.phrase + "\t2\t1\t1\t1\n");
        EXPECT_TRUE(message.starts_with("cannot merge 'p.tsv': line 2: " + c.message)) << message;
    }
}

// A field echoed in a message is cut to about 80 characters and its control bytes escaped, so
// that a bad part of megabytes on one line gives one short line.
TEST(PartMerger, EchoesABadFieldShortAndEscaped) {
    const std::string field = "12\x1B[31m" + std::string(2000, '9') + "x";
    PartMerger merger;
    EXPECT_EQ(refusal(merger, kHeader + "x y\t2\t" + field + "\t1\t1\n"),
              "cannot merge 'p.tsv': line 2: frequency '12\\x1B[31m" + std::string(73, '9') +
                  "…' is not a whole number");
    EXPECT_EQ(refusal(merger, kHeader + "a\\\\b\t1\t1\t1\t1\na\\\\b\t1\t1\t1\t1\n"),
              "cannot merge 'p.tsv': line 3: the phrase 'a\\\\b' is listed twice");
}

// Parts of counts that summed columns carry each phrase's sums after `files`, as plain decimals:
// they are added exactly, the names kept in their order.
TEST(PartMerger, AddsSummedColumnsExactly) {
    const std::string header = "phrase\twords\tfrequency\trows\tfiles\tCost\tClicks\n";
    PartMerger merger;
    ASSERT_EQ(
        refusal(merger, header + "x y\t2\t3\t2\t1\t0.1\t12\nq r\t2\t1\t1\t1\t-5\t0\n", "p1.tsv"),
        "");
    ASSERT_EQ(refusal(merger, header + "x y\t2\t1\t1\t1\t0.2\t1.50\n", "p2.tsv"), "");
    EXPECT_EQ(merger.sumNames(), (std::vector<std::string>{"Cost", "Clicks"}));
    std::vector<ResultRow> rows = merger.takeRows();
    std::sort(rows.begin(), rows.end(),
              [](const ResultRow& a, const ResultRow& b) { return a.phrase < b.phrase; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].phrase, "q r");
    ASSERT_EQ(rows[0].sums.size(), 2u);
    EXPECT_EQ(rows[0].sums[0].toString(), "-5");
    EXPECT_EQ(rows[0].sums[1].toString(), "0");
    EXPECT_EQ(rows[1].frequency, 4u);
    ASSERT_EQ(rows[1].sums.size(), 2u);
    EXPECT_EQ(rows[1].sums[0].toString(), "0.3");
    EXPECT_EQ(rows[1].sums[1].toString(), "13.5");

    // Without sums, there are none.
    PartMerger plain;
    ASSERT_EQ(refusal(plain, kHeader + "x y\t2\t3\t2\t1\n"), "");
    EXPECT_TRUE(plain.sumNames().empty());
    EXPECT_TRUE(plain.takeRows().front().sums.empty());
}

// A part that sums other columns, a sum that is no plain decimal and a total that cannot be held
// exactly are refused with the part (and the line), and the part adds nothing; a part refused
// does not choose the columns the others must sum.
TEST(PartMerger, RefusesSumsThatDoNotAddUp) {
    const std::string clicks = "phrase\twords\tfrequency\trows\tfiles\tClicks\n";
    const std::string both = "phrase\twords\tfrequency\trows\tfiles\tClicks\tCost\n";
    PartMerger merger;
    EXPECT_EQ(refusal(merger, both + "x y\t2\t1\t1\t1\t1\t2\nbad\n", "p0.tsv").substr(0, 30),
              "cannot merge 'p0.tsv': line 3:");
    ASSERT_EQ(refusal(merger, clicks + "x y\t2\t1\t1\t1\t7\n", "p1.tsv"), "");
    EXPECT_EQ(refusal(merger, both + "x y\t2\t1\t1\t1\t1\t2\n", "p2.tsv"),
              "cannot merge 'p2.tsv': it sums other columns (Clicks, Cost) than 'p1.tsv' "
              "(Clicks)");
    EXPECT_EQ(refusal(merger, kHeader + "x y\t2\t1\t1\t1\n", "p3.tsv"),
              "cannot merge 'p3.tsv': it sums other columns (none) than 'p1.tsv' (Clicks)");
    for (const char* sum : {"1e5", "1,5", "+1", " 1", "", "1.", ".5", "$1"}) {
        SCOPED_TRACE(sum);
        EXPECT_EQ(refusal(merger, clicks + "q r\t2\t1\t1\t1\t1\nx y\t2\t1\t1\t1\t" + sum + "\n"),
                  "cannot merge 'p.tsv': line 3: Clicks '" + std::string(sum) +
                      "' is not a plain decimal number");
    }
    EXPECT_EQ(refusal(merger, clicks + "x y\t2\t1\t1\t1\t1\t2\n"),
              "cannot merge 'p.tsv': line 2: the line has not the 6 fields of the header: "
              "phrase, words, frequency, rows, files and the sums");
    const std::string huge = "170141183460469231731687303715884105727";  // 2^127 - 1
    ASSERT_EQ(refusal(merger, clicks + "big one\t2\t1\t1\t1\t" + huge + "\n", "p4.tsv"), "");
    EXPECT_EQ(refusal(merger, clicks + "q r\t2\t1\t1\t1\t1\nbig one\t2\t1\t1\t1\t" + huge + "\n",
                      "p5.tsv"),
              "cannot merge 'p5.tsv': line 3: the phrase 'big one' sums more Clicks than can be "
              "held exactly");
    std::vector<ResultRow> rows = merger.takeRows();
    std::sort(rows.begin(), rows.end(),
              [](const ResultRow& a, const ResultRow& b) { return a.phrase < b.phrase; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].phrase + " " + rows[0].sums.at(0).toString(), "big one " + huge);
    EXPECT_EQ(rows[1].phrase + " " + rows[1].sums.at(0).toString(), "x y 7");
}

}  // namespace
}  // namespace kestrium::cli
