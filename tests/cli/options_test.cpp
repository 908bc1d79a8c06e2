// The command line's options read from argument lists: values in either spelling, defaults,
// paths after "--", and the message and status of each kind of invalid argument.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::cli {
namespace {

using Args = std::vector<std::string>;

// Parses args that are expected to succeed and returns their Options. A UsageError adds a failure
// carrying its message and returns default Options, so the calling test goes on to its checks
// instead of stopping.
Options parsed(const Args& args) {
    ParsedOptions result = parseOptions(args);
    if (const auto* error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << "usage error: " << error->message;
        return {};
    }
    // HelpRequested and VersionRequested also land here: either one fails the check and yields
    // default Options.
    EXPECT_TRUE(std::holds_alternative<Options>(result)) << "--help taken";
    return std::holds_alternative<Options>(result) ? std::get<Options>(result) : Options{};
}

// Builds paths from C strings so that a whole list can be compared with Options::paths in one
// EXPECT_EQ, element by element.
std::vector<std::filesystem::path> paths(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

// The values every later test assumes when an option is left out; a single path is the least a
// valid command line needs.
TEST(Options, DefaultsWithOnlyAPath) {
    const Options options = parsed({"book.xlsx"});
    EXPECT_EQ(options.lengths, "2,3");
    EXPECT_EQ(options.minFrequency, 2u);
    EXPECT_EQ(options.order, ResultOrder::Descending);
    EXPECT_EQ(options.format, OutputFormat::Tsv);
    EXPECT_EQ(options.output, std::nullopt);
    EXPECT_EQ(options.engine, sheets::Engine::Builtin);
    // A value of 0 is refused when given (--threads=0 is a usage error below), so here it can only
    // mark that the option was not given.
    EXPECT_EQ(options.threads, 0u);
    EXPECT_EQ(options.pattern, "*.xls*");
    // 1 << 30 is 1073741824 bytes, the same as --input-limit=1G would give.
    EXPECT_EQ(options.inputLimit, uint64_t{1} << 30);
    EXPECT_FALSE(options.quiet || options.listFiles || options.dumpText || options.parseOnly);
    EXPECT_EQ(options.paths, paths({"book.xlsx"}));
}

// --min-rows turns range on by itself, before or after the path, while a bare path leaves both off
// with minRows 0.
TEST(Options, RangeIsOffUnlessAskedForAndMinRowsImpliesIt) {
    const struct {
        Args args;
        bool range;
        uint64_t minRows;
    } cases[] = {
        {{"a"}, false, 0},
        {{"--range", "a"}, true, 0},
        {{"--min-rows", "3", "a"}, true, 3},
        {{"a", "--min-rows=1"}, true, 1},
    };
    for (const auto& c : cases) {
        const Options options = parsed(c.args);
        EXPECT_EQ(options.range, c.range) << c.args.front();
        EXPECT_EQ(options.minRows, c.minRows) << c.args.front();
        EXPECT_EQ(options.paths, paths({"a"}));
    }
}

// Each option appears once in the spelling with "=" and once with its value as the next argument.
// Paths may stand between options, as "a" does before --dump-text here.
TEST(Options, ReadsEveryOptionWithItsValueAfterAnEqualsSignOrAsTheNextArgument) {
    const Options a =
        parsed({"--lengths", "4 5", "--min-frequency=3", "--order", "asc", "--format=json", "-o",
                "out.json", "--engine=office", "--threads", "8", "--pattern=*.ods", "--input-limit",
                "64k", "-q", "a", "--dump-text", "b"});
    EXPECT_EQ(a.lengths, "4 5");
    EXPECT_EQ(a.minFrequency, 3u);
    EXPECT_EQ(a.order, ResultOrder::Ascending);
    EXPECT_EQ(a.format, OutputFormat::Json);
    EXPECT_EQ(a.output, std::filesystem::path("out.json"));
    EXPECT_EQ(a.engine, sheets::Engine::Office);
    EXPECT_EQ(a.threads, 8u);
    EXPECT_EQ(a.pattern, "*.ods");
    // "64k" is lower-case yet read with the factor 1024: 64 × 1024 = 65536.
    EXPECT_EQ(a.inputLimit, 64u * 1024);
    EXPECT_TRUE(a.quiet && a.dumpText);
    EXPECT_EQ(a.paths, paths({"a", "b"}));

    const Options b = parsed({"--output=r.csv", "--format", "csv", "--order=desc", "--quiet",
                              "--parse-only", "--input-limit=2G", "x"});
    EXPECT_EQ(b.output, std::filesystem::path("r.csv"));
    EXPECT_EQ(b.format, OutputFormat::Csv);
    EXPECT_EQ(b.order, ResultOrder::Descending);
    EXPECT_TRUE(b.quiet && b.parseOnly);
    // Parsed apart from b because --list-files and --parse-only together are refused, as
    // RunsOfTheirOwnDoNotMix shows.
    EXPECT_TRUE(parsed({"--list-files", "x"}).listFiles);
    // 2G is 2 × 2^30 = 2147483648 bytes.
    EXPECT_EQ(b.inputLimit, uint64_t{2} << 30);
    // An empty list of lengths is read when the count starts, not here.
    EXPECT_EQ(parsed({"--lengths=", "x"}).lengths, "");
}

// "-" and the empty string are kept as paths. Every argument after "--" is a path too, even
// "--help" and "-q", and the "--" itself is dropped.
TEST(Options, PathsAreStandardInputAnythingWithoutADashAndAllAfterTwoDashes) {
    EXPECT_EQ(parsed({"-", "folder", "", "--", "--help", "-q"}).paths,
              paths({"-", "folder", "", "--help", "-q"}));
}

// Once -h or --help is read the rest is not checked: a later --bogus is ignored. Only an invalid
// argument read before it wins.
TEST(Options, HelpEndsTheReadingUnlessAnInvalidArgumentComesFirst) {
    for (const Args& args :
         {Args{"--help"}, Args{"-h", "--bogus"}, Args{"a", "--threads=2", "-h"}}) {
        EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseOptions(args)));
    }
    // The same two arguments in the other order give an error, because reading stops at the first
    // argument that decides the result.
    const ParsedOptions late = parseOptions({"--bogus", "--help"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(late));
}

// Every refused command line gives exit code 2 and an exact message. An empty argument list, or
// one whose only path-like argument is "--", gives "no files given".
TEST(Options, InvalidArgumentsGiveTheirMessageAndStatusTwo) {
    // These messages are shared by several cases, so one wording covers every way the value can be
    // wrong: zero, negative, fractional, missing or too large.
    const std::string kSize = "--input-limit needs a size in bytes, such as 5000, 64K, 100M or 2G";
    const std::string kThreads = "--threads needs a whole number from 1 to 256";
    const std::string kFrequency =
        "--min-frequency needs a whole number from 1 to 999999999999999999";
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{}, "no files given"},
        {{"--quiet", "--"}, "no files given"},
        {{"--bogus", "a"}, "unknown option '--bogus'"},
        {{"-x", "a"}, "unknown option '-x'"},
        {{"--quiet=yes", "a"}, "unknown option '--quiet=yes'"},
        {{"a", "--lengths"}, "--lengths needs a value"},
        {{"a", "--pattern"}, "--pattern needs a file name pattern"},
        {{"a", "--pattern="}, "--pattern needs a file name pattern"},
        {{"a", "--output="}, "--output needs a file name"},
        {{"a", "-o"}, "--output needs a file name"},
        {{"a", "--order", "up"}, "--order is desc or asc"},
        {{"a", "--order"}, "--order is desc or asc"},
        {{"a", "--format=xml"}, "--format is tsv, csv or json"},
        {{"a", "--engine=excel"}, "--engine is builtin or office"},
        {{"a", "--min-frequency=0"}, kFrequency},
        {{"a", "--min-frequency=-1"}, kFrequency},
        {{"a", "--min-frequency", "1.5"}, kFrequency},
        {{"a", "--min-frequency=1234567890123456789"}, kFrequency},
        {{"a", "--threads=0"}, kThreads},
        {{"a", "--threads=257"}, kThreads},
        {{"a", "--threads"}, kThreads},
        {{"a", "--input-limit=0"}, kSize},
        {{"a", "--input-limit=1T"}, kSize},
        {{"a", "--input-limit=K"}, kSize},
        {{"a", "--input-limit=4294967297G"}, kSize},
        {{"a", "--min-rows=0"}, "--min-rows needs a whole number from 1 to 999999999999999999"},
        {{"a", "--min-rows"}, "--min-rows needs a whole number from 1 to 999999999999999999"},
        {{"a", "--where=x", "--limit", "9223372036854775807"},
         "--limit needs a whole number from 1 to 999999999999999999"},
        {{"a", "--range=yes"}, "unknown option '--range=yes'"},
    };
    // Each argument is wrapped in brackets in the trace so that empty values stay visible; {"a",
    // "--output="} traces as " [a] [--output=]".
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += " [" + arg + "]";
        SCOPED_TRACE(joined);
        const ParsedOptions result = parseOptions(c.args);
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->exitCode, 2);
    }
    // The largest sizes and counts that are still taken.
    EXPECT_EQ(parsed({"--input-limit=4294967296G", "a"}).inputLimit, uint64_t{1} << 62);
    // The largest values still taken: 256 threads, and a frequency of eighteen nines. Nineteen
    // digits are refused, and so is 9223372036854775807, the largest signed 64-bit value. For
    // sizes, 4294967296G is 2^32 × 2^30 = 2^62 bytes and is taken, while one more gigabyte
    // (4294967297G) is refused.
    EXPECT_EQ(parsed({"--threads=256", "a"}).threads, 256u);
    EXPECT_EQ(parsed({"--min-frequency=999999999999999999", "a"}).minFrequency,
              uint64_t{999999999999999999});
}

// When --punctuation is given twice the last one wins. Its value is matched case-sensitively, so
// "Split" is refused along with a missing or unknown value.
TEST(Options, PunctuationIsKeptUnlessSplitIsAsked) {
    EXPECT_EQ(parsed({"a"}).punctuation, Punctuation::Keep);
    EXPECT_EQ(parsed({"--punctuation", "split", "a"}).punctuation, Punctuation::Split);
    EXPECT_EQ(parsed({"--punctuation=split", "--punctuation=keep", "a"}).punctuation,
              Punctuation::Keep);
    for (const Args& args : {Args{"a", "--punctuation"}, Args{"a", "--punctuation=Split"},
                             Args{"a", "--punctuation", "strip"}}) {
        const ParsedOptions result = parseOptions(args);
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr) << args.back();
        EXPECT_EQ(error->message, "--punctuation is keep or split");
        EXPECT_EQ(error->exitCode, 2);
    }
    // The usage text spells out the two accepted values next to the option.
    EXPECT_NE(std::string(kUsage).find("--punctuation keep|split"), std::string::npos);
}

// Same rules as --punctuation: the last --words wins, the value is case-sensitive, and a missing
// or unknown rule gives one message.
TEST(Options, WordsAreBetweenSpacesUnlessTheDictionaryIsAsked) {
    EXPECT_EQ(parsed({"a"}).words, kestrium::WordRule::Spaces);
    EXPECT_EQ(parsed({"--words", "dictionary", "a"}).words, kestrium::WordRule::Dictionary);
    EXPECT_EQ(parsed({"--words=dictionary", "--words=spaces", "a"}).words,
              kestrium::WordRule::Spaces);
    for (const Args& args : {Args{"a", "--words"}, Args{"a", "--words=Dictionary"},
                             Args{"a", "--words", "icu"}}) {
        const ParsedOptions result = parseOptions(args);
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr) << args.back();
        EXPECT_EQ(error->message, "--words is spaces or dictionary");
        EXPECT_EQ(error->exitCode, 2);
    }
}

TEST(Options, TheUsageTextNamesEveryOption) {
    const std::string usage = kUsage;
    // The usage text must open with the program's own name, after "usage: ".
    EXPECT_TRUE(usage.starts_with("usage: kestrium-count "));
    for (const char* option : {"--lengths", "--min-frequency", "--order", "--format", "--output",
                               "--engine", "--threads", "--pattern", "--input-limit",
                               "--list-files", "--dump-text", "--parse-only", "--quiet"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

// The synopsis at the top shows every option that changes what a count lists, and how --where is
// called.
TEST(Options, TheSynopsisShowsTheCountsOptionsAndWhere) {
    const std::string usage = kUsage;
    // The synopsis is taken as the usage text up to the first line that begins with "Counts ".
    const std::string synopsis = usage.substr(0, usage.find("\nCounts "));
    for (const char* form :
         {"[--range]", "[--min-rows N]", "[--fold]", "[--edge-stopwords LIST]",
          "[--punctuation keep|split]", "[--words spaces|dictionary]",
          "kestrium-count --where PHRASE [--limit N]"}) {
        EXPECT_NE(synopsis.find(form), std::string::npos) << form;
    }
}

// --where takes a phrase (kept as typed), --limit only goes with it, and the occurrences go to
// standard output only.
TEST(Options, WhereTakesAPhraseAndALimit) {
    // The phrase is kept exactly as typed, double space included, and --limit=5 is read after it.
    const Options o = parsed({"--where", "Good  value", "--limit=5", "a"});
    EXPECT_EQ(o.where, "Good  value");
    EXPECT_EQ(o.limit, 5u);
    // A --where without --limit leaves limit at 0, a value that is refused when given explicitly.
    EXPECT_EQ(parsed({"--where=x", "a"}).limit, 0u);
    // When --where is absent, where converts to false.
    EXPECT_FALSE(parsed({"a"}).where);
    // --limit on its own, --output together with --where, and a blank phrase ("  ") are all
    // refused as usage errors.
    for (const auto& [args, message] : std::vector<std::pair<Args, std::string>>{
             {{"a", "--where"}, "--where needs a phrase of at least one word"},
             {{"a", "--where=  "}, "--where needs a phrase of at least one word"},
             {{"a", "--where=x", "--limit=0"},
              "--limit needs a whole number from 1 to 999999999999999999"},
             {{"a", "--limit=3"}, "--limit goes with --where"},
             {{"a", "--where=x", "-o", "r.tsv"},
              "--where prints to standard output: --output does not go with it"},
         }) {
        const ParsedOptions result = parseOptions(args);
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr) << message;
        EXPECT_EQ(error->message, message);
    }
    EXPECT_NE(std::string(kUsage).find("--where PHRASE"), std::string::npos);
    EXPECT_NE(std::string(kUsage).find("--limit N"), std::string::npos);
}

TEST(Options, FoldAndEdgeStopWordsAreOffUnlessGiven) {
    const Options none = parsed({"a"});
    EXPECT_FALSE(none.fold);
    EXPECT_EQ(none.edgeStopWords, "");
    const Options both = parsed({"--fold", "--edge-stopwords", "english", "a"});
    EXPECT_TRUE(both.fold);
    EXPECT_EQ(both.edgeStopWords, "english");
    // The "=" form keeps a value that holds a space as one argument.
    EXPECT_EQ(parsed({"--edge-stopwords=my words.txt", "a"}).edgeStopWords, "my words.txt");
    const std::string kList = "--edge-stopwords needs english or the path of a file of stop words";
    // Both a missing value and an empty value after "=" are refused with the same message.
    for (const Args& args : {Args{"a", "--edge-stopwords"}, Args{"--edge-stopwords=", "a"}}) {
        const ParsedOptions result = parseOptions(args);
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, kList);
        EXPECT_EQ(error->exitCode, 2);
    }
    EXPECT_NE(std::string(kUsage).find("--fold"), std::string::npos);
    EXPECT_NE(std::string(kUsage).find("--edge-stopwords"), std::string::npos);
}

// --null (-0) ends each name --list-files prints with a NUL; it means nothing without it.
TEST(Options, NullGoesWithListFiles) {
    EXPECT_FALSE(parsed({"--list-files", "a"}).nullSeparated);
    EXPECT_TRUE(parsed({"--list-files", "--null", "a"}).nullSeparated);
    EXPECT_TRUE(parsed({"-0", "--list-files", "a"}).nullSeparated);
    // -0 without --list-files is refused rather than passed over.
    const ParsedOptions alone = parseOptions({"-0", "a"});
    const auto* error = std::get_if<UsageError>(&alone);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "--null goes with --list-files");
    EXPECT_NE(std::string(kUsage).find("--list-files [--null]"), std::string::npos);
}

// The usage text ends with what each exit status means.
TEST(Options, TheUsageTextGivesEveryExitStatus) {
    const std::string usage = kUsage;
    // Everything from the "Exit status:" line to the end. The status-3 check includes the line
    // break, so it fixes how that sentence wraps.
    const std::string statuses = usage.substr(usage.find("\nExit status:"));
    for (const char* status :
         {" 0 when", " 1 when", " 2 for", " 3 when there is\nnot enough memory"}) {
        EXPECT_NE(statuses.find(status), std::string::npos) << status;
    }
}

// --where, --list-files, --dump-text and --parse-only each do a run of their own: two of them, or
// two phrases, are refused rather than one passed over (as --merge refuses them).
TEST(Options, RunsOfTheirOwnDoNotMix) {
    // Conflicting options are named in one fixed order, not in the order typed: {"--dump-text",
    // "--list-files"} yields "--list-files and --dump-text", and {"--parse-only", "--where=x"}
    // yields "--where and --parse-only".
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{"--where", "x", "--list-files", "a"},
         "--where and --list-files do not go together: each does a run of its own"},
        {{"--dump-text", "--list-files", "a"},
         "--list-files and --dump-text do not go together: each does a run of its own"},
        {{"--parse-only", "--where=x", "a"},
         "--where and --parse-only do not go together: each does a run of its own"},
        {{"--dump-text", "--parse-only", "a"},
         "--dump-text and --parse-only do not go together: each does a run of its own"},
        {{"--where", "x", "--where", "y", "a"}, "--where is given twice: it looks for one phrase"},
        {{"--merge", "--list-files", "a"},
         "--merge goes with none of --where, --list-files, --dump-text and --parse-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ParsedOptions result = parseOptions(c.args);
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->exitCode, 2);
    }
}

// A phrase --where could never find is refused, saying why, instead of printing only a header.
TEST(Options, WhereRefusesAPhraseNoRowCanHold) {
    // The phrase comes back in the message with its bad byte or line break escaped, so it can be
    // read on a terminal.
    const struct {
        std::string phrase;
        std::string message;
    } cases[] = {
        {"caf\xE9", "--where needs a phrase in UTF-8, and 'caf\\xE9' is not"},
        {"good\nvalue",
         "--where looks for a phrase within a line, and 'good\\nvalue' holds a line break"},
        {"good value\r",
         "--where looks for a phrase within a line, and 'good value\\r' holds a line break"},
    };
    for (const auto& c : cases) {
        const ParsedOptions result = parseOptions({"--where", c.phrase, "a"});
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->exitCode, 2);
    }
    // A lone 0xE9 byte is refused, but the valid two-byte UTF-8 sequence C3 A9 passes through
    // unchanged.
    EXPECT_EQ(parsed({"--where", "caf\xC3\xA9", "a"}).where, "caf\xC3\xA9");
}

}  // namespace
}  // namespace kestrium::cli
