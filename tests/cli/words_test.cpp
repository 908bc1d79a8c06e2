// kestrium-count --words end to end: the rule between spaces as it always was, and the dictionary
// rule through the count, --where, --range, --fold, --edge-stopwords, --columns and --merge.
// Where the dictionary could cut a text one way or another, the checks hold whatever its cut:
// the phrases are read back from the count's own output.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

// 价格很便宜 and 质量非常好: two runs of words, with a comma or a full stop between them.
const std::string kPrice = "\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C";
const std::string kQuality = "\xE8\xB4\xA8\xE9\x87\x8F\xE9\x9D\x9E\xE5\xB8\xB8\xE5\xA5\xBD";
const std::string kComma = "\xEF\xBC\x8C";                            // ，
const std::string kStop = "\xE3\x80\x82";                             // 。
const std::string kBattery = "\xE3\x81\xAE\xE9\x9B\xBB\xE6\xB1\xA0";  // の電池
const std::string kThai =
    "\xE0\xB8\xA3\xE0\xB8\xB2\xE0\xB8\x84\xE0\xB8\xB2\xE0\xB8\x96\xE0\xB8\xB9\xE0\xB8\x81"
    "\xE0\xB8\xA1\xE0\xB8\xB2\xE0\xB8\x81";  // ราคาถูกมาก

struct Listed {
    std::string phrase;
    int words;
    uint64_t frequency;
};

std::vector<Listed> listed(const std::string& tsv) {
    std::vector<Listed> out;
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        const size_t c = line.find('\t', b + 1);
        out.push_back({line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)),
                       std::stoull(line.substr(b + 1, c == std::string::npos ? c : c - b - 1))});
    }
    return out;
}

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

class KestriumWords : public KestriumCount {
protected:
    // Answers in Chinese, Japanese and Thai, mixed with English, numbers and fullwidth forms.
    std::string answers() {
        return write("answers.txt", kPrice + kComma + kQuality + kStop + "\n" +      //
                                        kQuality + kComma + kPrice + kStop + "\n" +  //
                                        "iPhone15" + kBattery + "\tGreat phone, " + kPrice + "\n" +
                                        "IPHONE15" + kBattery + kStop + " great phone\n" +  //
                                        kThai + " " + kThai + "\n");
    }
};

TEST_F(KestriumWords, SpacesIsTheCountAsItAlwaysWas) {
    std::string files = quote(answers()) + " ";
    for (const char* name : {"Product Reviews.xlsx", "Survey Answers.xls"})
        files += quote(std::string(KESTRIUM_SOURCE_DIR "/samples/") + name) + " ";
    for (const char* options :
         {"--lengths 1,2,3 --min-frequency 1", "--punctuation split --range --lengths 2,5",
          "--fold --edge-stopwords english"}) {
        SCOPED_TRACE(options);
        const CliRun plain = run("--quiet " + std::string(options) + " " + files);
        const CliRun spaces = run("--quiet --words spaces " + std::string(options) + " " + files);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(spaces.out, plain.out);
        // A whole answer written without spaces is one word.
        if (std::string(options).starts_with("--lengths 1,2,3")) {
            EXPECT_NE(plain.out.find("\n" + kPrice + kComma + kQuality + kStop + "\t1\t"),
                      std::string::npos);
        }
    }
    const CliRun where = run("--where 'great phone' " + files);
    EXPECT_EQ(run("--where 'great phone' --words spaces " + files).out, where.out);
}

TEST_F(KestriumWords, DictionaryCutsTheAnswersAndNoPhraseCrossesTheirPunctuation) {
    const std::string file = answers();
    const CliRun r =
        run("--quiet --words dictionary --lengths 1,2,3,4,5 --min-frequency 1 " + quote(file));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Listed> rows = listed(r.out);
    bool wholePrice = false;
    for (const Listed& row : rows) {
        SCOPED_TRACE(row.phrase);
        // No piece that is no word is listed, and none is crossed: the Chinese phrases lie
        // within 价格很便宜 or within 质量非常好.
        EXPECT_EQ(row.phrase.find(kComma), std::string::npos);
        EXPECT_EQ(row.phrase.find(kStop), std::string::npos);
        EXPECT_EQ(row.words, std::count(row.phrase.begin(), row.phrase.end(), ' ') + 1);
        const std::string joined = withoutSpaces(row.phrase);
        if (joined.starts_with("\xE4\xBB\xB7") || joined.starts_with("\xE8\xB4\xA8")) {
            EXPECT_TRUE(kPrice.find(joined) != std::string::npos ||
                        kQuality.find(joined) != std::string::npos);
        }
        if (joined == kPrice) {
            wholePrice = true;
            EXPECT_EQ(row.frequency, 3u);
            EXPECT_GT(row.words, 1);
        }
    }
    EXPECT_TRUE(wholePrice);
    auto frequency = [&](const std::string& phrase) -> uint64_t {
        for (const Listed& row : rows)
            if (row.phrase == phrase) return row.frequency;
        return 0;
    };
    // The brand and its number stay one word, lower-cased; the English words around the cut
    // words still make phrases with them, and the comma after "phone," stays in its word.
    EXPECT_EQ(frequency("iphone15"), 2u);
    EXPECT_EQ(frequency("great phone"), 1u);
    EXPECT_EQ(frequency("great phone,"), 1u);
    // Thai between spaces: the two answers' words, and phrases across the space between them.
    uint64_t thai = 0;
    for (const Listed& row : rows)
        if (row.phrase.starts_with("\xE0\xB8")) thai += row.words == 1 ? row.frequency : 0;
    EXPECT_GE(thai, 2u);
}

TEST_F(KestriumWords, WhereTakesThePhraseListedOrAsWrittenAndShowsItAsWritten) {
    const std::string file = answers();
    const CliRun count = run("--quiet --words dictionary --lengths 1,2,3,4,5 " + quote(file));
    ASSERT_EQ(count.status, 0) << count.err;
    std::string price;  // 价格很便宜 as the count lists it
    for (const Listed& row : listed(count.out))
        if (withoutSpaces(row.phrase) == kPrice) price = row.phrase;
    ASSERT_FALSE(price.empty()) << count.out;
    const std::string header = "file\tsheet\tcell\tleft\tphrase\tright\n";
    const std::string expected = header + file + "\t\tA1\t\t" + kPrice + "\t" + kComma + kQuality +
                                 kStop + "\n" + file + "\t\tA2\t" + kQuality + kComma + "\t" +
                                 kPrice + "\t" + kStop + "\n" + file + "\t\tB3\tiPhone15" +
                                 kBattery + " Great phone,\t" + kPrice + "\t\n";
    for (const std::string& phrase : {price, kPrice, kPrice + kStop}) {
        SCOPED_TRACE(phrase);
        const CliRun where = run("--where " + quote(phrase) + " --words dictionary " + quote(file));
        EXPECT_EQ(where.status, 0) << where.err;
        EXPECT_EQ(where.out, expected);
        EXPECT_EQ(where.err, "");
    }
    // Across the comma: nothing, and standard error says why.
    const CliRun across =
        run("--where " + quote(kPrice + kComma + kQuality) + " --words dictionary " + quote(file));
    EXPECT_EQ(across.status, 0);
    EXPECT_EQ(across.out, header);
    EXPECT_NE(across.err.find("split by punctuation"), std::string::npos) << across.err;
    // Between spaces an answer is one word: 价格很便宜 is found only where it stands alone.
    EXPECT_EQ(run("--where " + quote(kPrice) + " " + quote(file)).out,
              header + file + "\t\tB3\tiPhone15" + kBattery + " Great phone,\t" + kPrice + "\t\n");
    // Every listed phrase is found as often as counted.
    for (const Listed& row : listed(count.out)) {
        const CliRun where =
            run("--where " + quote(row.phrase) + " --words dictionary " + quote(file));
        EXPECT_EQ(static_cast<uint64_t>(std::count(where.out.begin(), where.out.end(), '\n') - 1),
                  row.frequency)
            << row.phrase;
    }
}

TEST_F(KestriumWords, RangeFoldStopWordsAndColumnsCountCutWords) {
    const std::string file = answers();
    const CliRun count = run(
        "--quiet --words dictionary --lengths 1,2,3,4,5 --range --min-frequency 1 " + quote(file));
    ASSERT_EQ(count.status, 0) << count.err;
    std::string price;
    for (const Listed& row : listed(count.out))
        if (withoutSpaces(row.phrase) == kPrice) price = row.phrase;
    ASSERT_FALSE(price.empty());
    // Three rows hold it, in one file.
    const size_t line = count.out.find("\n" + price + "\t");
    ASSERT_NE(line, std::string::npos);
    const std::string fields =
        count.out.substr(line + 1, count.out.find('\n', line + 1) - line - 1);
    EXPECT_TRUE(fields.ends_with("\t3\t3\t1")) << fields;

    // Folded, the pieces of 价格很便宜 as frequent as it give way to it.
    const CliRun folded = run(
        "--quiet --words dictionary --lengths 1,2,3,4,5 --fold --min-frequency 1 " + quote(file));
    EXPECT_NE(folded.out.find("\n" + price + "\t"), std::string::npos) << folded.out;
    for (const Listed& row : listed(folded.out)) {
        const std::string joined = withoutSpaces(row.phrase);
        if (joined != kPrice && kPrice.find(joined) != std::string::npos) {
            EXPECT_NE(row.frequency, 3u) << row.phrase;
        }
    }

    // A stop word of the script, from a file: no listed phrase starts or ends with it, and
    // --where says so for a phrase that does.
    const std::string first = price.substr(0, price.find(' '));
    const std::string stops = write("stops.txt", first + "\n");
    const CliRun stopped = run("--quiet --words dictionary --lengths 1,2,3,4,5 --edge-stopwords " +
                               quote(stops) + " " + quote(file));
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    for (const Listed& row : listed(stopped.out)) {
        EXPECT_FALSE(row.phrase.starts_with(first + " ") || row.phrase == first) << row.phrase;
    }
    const CliRun where = run("--where " + quote(kPrice) + " --words dictionary --edge-stopwords " +
                             quote(stops) + " " + quote(file));
    EXPECT_NE(where.err.find("stop word"), std::string::npos) << where.err;

    // Only the chosen column is counted, cut the same way.
    const std::string csv =
        write("survey.csv", "Id,Answer\n1," + kPrice + kStop + "\n2," + kPrice + "\n3,ok\n");
    const CliRun columns =
        run("--quiet --words dictionary --columns Answer --lengths 1,2,3,4,5 " + quote(csv));
    ASSERT_EQ(columns.status, 0) << columns.err;
    bool found = false;
    for (const Listed& row : listed(columns.out)) {
        found = found || (row.phrase == price && row.frequency == 2);
        EXPECT_EQ(row.phrase.find("answer"), std::string::npos);
    }
    EXPECT_TRUE(found) << columns.out;
    // Summed per phrase, each row once for every distinct phrase it holds.
    const std::string scored =
        write("scored.csv", "Answer,Score\n" + kPrice + kComma + kPrice + ",2.5\n" + kPrice +
                                ",1\n" + kQuality + ",7\n");
    const CliRun sums =
        run("--quiet --words dictionary --columns Answer --sum Score "
            "--lengths 1,2,3,4,5 " +
            quote(scored));
    ASSERT_EQ(sums.status, 0) << sums.err;
    EXPECT_NE(sums.out.find("\n" + price + "\t"), std::string::npos) << sums.out;
    const size_t at = sums.out.find("\n" + price + "\t");
    const std::string row = sums.out.substr(at + 1, sums.out.find('\n', at + 1) - at - 1);
    EXPECT_TRUE(row.ends_with("\t3\t2\t1\t3.5")) << row;
}

TEST_F(KestriumWords, MergedPartsCountedWithTheDictionaryAreTheWholeCount) {
    const std::string a = answers();
    const std::string b =
        write("more.txt", kPrice + kStop + "\n" + kThai + kComma + kThai + "\nGreat phone\n");
    std::string parts;
    for (const std::string& file : {a, b}) {
        const CliRun part = run(
            "--quiet --words dictionary --lengths 2,3 --min-frequency 1 --range " + quote(file));
        ASSERT_EQ(part.status, 0) << part.err;
        parts += quote(write(fs::path(file).stem().string() + ".tsv", part.out)) + " ";
    }
    for (const char* variant : {"", "--range --fold", "--min-rows 2"}) {
        SCOPED_TRACE(variant);
        const CliRun whole = run("--quiet --words dictionary --lengths 2,3 " +
                                 std::string(variant) + " " + quote(a) + " " + quote(b));
        const CliRun merged = run("--merge " + std::string(variant) + " " + parts);
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_GT(std::count(whole.out.begin(), whole.out.end(), '\n'), 1);
        EXPECT_EQ(merged.out, whole.out);
    }
}

TEST_F(KestriumWords, AnUnknownRuleExitsWithTwo) {
    const CliRun r = run("--words chinese " + quote(answers()));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--words is spaces or dictionary"), std::string::npos) << r.err;
}

}  // namespace
