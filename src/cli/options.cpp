// The command line's options and their usage text.
#include "options.h"

#include <cctype>

#include "counting/unicode_text.h"
#include "option_names.h"
#include "run/column_sink.h"
#include "tsv_field.h"

namespace kestrium::cli {

// The usage text as one string, each line ending in a line break: the synopsis of each kind of run
// first, then one entry per option with its default, then the exit statuses. According to
// option_names.h, tests check this text against knownOptions(), so an option added to the parser
// below belongs in both places.
const char* const kUsage =
    "usage: kestrium-count [--lengths LIST] [--min-frequency N] [--order desc|asc]\n"
    "                      [--format tsv|csv|json] [--output FILE] [--engine builtin|office]\n"
    "                      [--threads N] [--pattern PATTERN] [--input-limit SIZE] [--quiet]\n"
    "                      [--range] [--min-rows N] [--fold] [--edge-stopwords LIST]\n"
    "                      [--punctuation keep|split] [--words spaces|dictionary] PATH...\n"
    "       kestrium-count --columns LIST [--sum LIST] [--ratio NAME=A/B] [--sort NAME]\n"
    "                      [--min NAME=VALUE] [--max NAME=VALUE] [--no-header]\n"
    "                      [--decimal-comma] [count options] PATH...\n"
    "       kestrium-count --list-files [--null] [--pattern PATTERN] PATH...\n"
    "       kestrium-count --where PHRASE [--limit N] [--punctuation keep|split]\n"
    "                      [--words spaces|dictionary] [--edge-stopwords LIST] PATH...\n"
    "       kestrium-count --merge [--min-frequency N] [--order desc|asc] [--format ...]\n"
    "                      [--output FILE] [--range] [--min-rows N] [--fold]\n"
    "                      [--edge-stopwords LIST] PART...\n"
    "Counts the phrases of the cells of spreadsheet and text files (xlsx, xlsm, xls, ods, "
    "csv...).\n"
    "A folder PATH stands for the files in it and in every folder below it whose names match the\n"
    "pattern, folder by folder, breadth first. A PATH of - reads standard input; standard input\n"
    "and pipes (such as <(command)) are read as their content shows: a workbook or text.\n"
    "  --lengths LIST        phrase lengths in words, separated by commas or spaces (default 2,3)\n"
    "  --min-frequency N     list phrases met at least N times (default 2)\n"
    "  --order desc|asc      most frequent first (default) or the window's order\n"
    "  --format tsv|csv|json output format (default tsv)\n"
    "  --output FILE         write the results to FILE instead of standard output\n"
    "  --engine builtin|office  read with the built-in readers (default) or LibreOffice\n"
    "  --threads N           threads that read, count and sort (default: one per core)\n"
    "  --pattern PATTERN     file names taken from folders, without regard to case; * and ?\n"
    "                        are wildcards (default *.xls*)\n"
    "  --input-limit SIZE    the most read from standard input or a pipe, in bytes, or with K, M\n"
    "                        or G for KiB, MiB or GiB (default 1G)\n"
    "  --list-files          print the files that would be counted, one per line, and exit\n"
    "  --null, -0            with --list-files: end each name with a NUL byte instead of a line\n"
    "                        end, and print it unescaped (for xargs -0)\n"
    "  --dump-text           print the text of every sheet as it is counted (cells joined by TAB)\n"
    "  --parse-only          read every cell and count nothing (for timing the readers)\n"
    "  --quiet               no progress on standard error\n"
    "  --where PHRASE        print where PHRASE occurs, one line per occurrence: file, sheet,\n"
    "                        cell, up to eight words before it, the phrase as written, up to\n"
    "                        eight words after it (TSV, in reading order); matched as a count\n"
    "                        with the same --punctuation, --words and --edge-stopwords matches it\n"
    "  --limit N             with --where: stop after N occurrences\n"
    "  --fold                leave out a phrase when a longer listed phrase holds it as\n"
    "                        consecutive words with the same frequency\n"
    "  --edge-stopwords LIST leave out phrases that start or end with a stop word: LIST is\n"
    "                        english (the built-in list) or a file with one word a line\n"
    "  --range               add the columns rows (the rows holding the phrase) and files (the\n"
    "                        files holding it)\n"
    "  --min-rows N          list phrases found in at least N rows (implies --range)\n"
    "  --punctuation keep|split  punctuation at a word's start or end is part of it\n"
    "                        (default) or set apart: \"money.\" counts as \"money\", and no\n"
    "                        phrase runs across punctuation\n"
    "  --words spaces|dictionary  a word is what stands between spaces (default), or also\n"
    "                        Chinese, Japanese, Thai, Lao, Khmer and Myanmar text is cut at\n"
    "                        dictionary word boundaries (\"价格很便宜\" counts as \"价格 很 便宜\"),\n"
    "                        and no phrase runs across their punctuation (\"，\", \"。\")\n"
    "  --merge               sum the lists (PART...) that `--min-frequency 1 --range` wrote in\n"
    "                        TSV for disjoint sets of files: the result is that of one count of\n"
    "                        all the files with the same options (and the same --sum); the\n"
    "                        parts must be counted with the same --words, which they do not\n"
    "                        record\n"
    "Columns (a row is a record; each sheet's header row is found among its first 20 rows):\n"
    "  --columns LIST        count only these columns' cells: header names (without regard to\n"
    "                        case) or letters (C, or C:E), separated by commas; the header row,\n"
    "                        the rows above it and rows starting with Total: are not counted\n"
    "  --sum LIST            add up these columns' numbers per phrase, each row once for every\n"
    "                        distinct phrase it holds, exactly (implies --range); without\n"
    "                        --columns, every other column is counted as text\n"
    "  --ratio NAME=A/B      a column NAME holding A divided by B (summed columns, frequency,\n"
    "                        rows or files), to 4 decimal places; empty where B is 0\n"
    "  --sort NAME           order by that column, highest first (lowest with --order asc)\n"
    "  --min NAME=VALUE      list only rows whose NAME is at least VALUE (--max: at most)\n"
    "  --group-by COLUMN     count each group apart: a row's group is its cell in COLUMN (a\n"
    "                        header name or letter), as shown; the output starts with `group`\n"
    "  --group-by-file       each input file is a group\n"
    "  --keyness GROUP       with groups: the phrases that set GROUP apart from all other rows:\n"
    "                        frequency in GROUP and in the rest (reference), log-likelihood\n"
    "                        (g2, negative where rarer in GROUP) and log ratio, by g2\n"
    "  --min-g2 X            with --keyness: only phrases with |g2| of at least X (3.84 is\n"
    "                        p < 0.05, 6.63 p < 0.01, 10.83 p < 0.001)\n"
    "  --no-header           the sheets have no header row: columns are named by letters\n"
    "  --decimal-comma       numbers written as 1.234,56 (',' is the decimal point)\n"
    "  --help                print this text and exit\n"
    "  --version             print the program's name and version and exit\n"
    "Exit status: 0 when all is done, 1 when a file or part could not be read (the others are\n"
    "still counted) or the results could not be written, 2 for invalid options, 3 when there is\n"
    "not enough memory.\n";

namespace {

// Takes only 1 to 18 ASCII digits, with no sign, space or unit, so std::stoull can neither throw
// nor overflow: the largest taken, 999999999999999999, is below 2^63. Leading zeros are kept
// ("007" gives 7), and "0" gives 0, which callers that need at least 1 refuse themselves.
std::optional<uint64_t> parseCount(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoull(text);
}

// "64K", "1G", "5000": a size in bytes, with K, M or G for KiB, MiB or GiB.
std::optional<uint64_t> parseSize(std::string text) {
    // The unit is read from the last character without regard to case; the cast to unsigned char
    // keeps std::toupper defined for bytes above 127.
    int shift = 0;
    if (!text.empty()) {
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
        shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
        // Only a recognised unit is dropped, so "64k" leaves "64" while "64X" stays whole and
        // fails as a count. A lone "K" leaves an empty string, which parseCount refuses.
        if (shift != 0) text.pop_back();
    }
    const auto n = parseCount(text);
    // Keeping n at most 2^(62 - shift) keeps n << shift at most 2^62, so the shift cannot
    // overflow. For "1G": n = 1, shift = 30, the bound is 2^32, and the result is 1073741824. With
    // no unit the bound, 2^62, lies above any 18-digit count, so only parseCount limits it.
    if (!n || *n > (uint64_t{1} << (62 - shift))) return std::nullopt;
    return *n << shift;
}

// The message for a count that does not read: the largest taken is the largest of 18 digits.
std::string countNeeded(const char* option) {
    // The upper bound in the message is the largest value parseCount takes; it must change with
    // the 18-digit cap.
    return std::string(option) + " needs a whole number from 1 to 999999999999999999";
}

// A phrase --where could never find, and why: rows are valid UTF-8 and a phrase lies within one
// line of a cell.
std::optional<std::string> unfindablePhrase(std::string_view phrase) {
    // The phrase is shown through shownText in the message, because text that is not valid UTF-8
    // may not print as typed.
    if (!isValidUtf8(phrase))
        return "--where needs a phrase in UTF-8, and '" + shownText(phrase) + "' is not";
    // Either kind of line end, CR or LF, makes the phrase one that lies across lines.
    if (phrase.find_first_of("\r\n") != std::string_view::npos)
        return "--where looks for a phrase within a line, and '" + shownText(phrase) +
               "' holds a line break";
    return std::nullopt;
}

// Each of these does a thing of its own instead of a count: given two, one would be passed over
// without a word.
std::optional<UsageError> mixedModes(const Options& options) {
    // The modes are collected in a fixed order, so the message always names the first two that are
    // set in this order. For example, --parse-only with --list-files gives "--list-files and
    // --parse-only do not go together".
    std::vector<const char*> given;
    if (options.where) given.push_back("--where");
    if (options.listFiles) given.push_back("--list-files");
    if (options.dumpText) given.push_back("--dump-text");
    if (options.parseOnly) given.push_back("--parse-only");
    // With none of these modes, or just one, a run does that mode or a count, and there is nothing
    // to report.
    if (given.size() < 2) return std::nullopt;
    return UsageError{std::string(given[0]) + " and " + given[1] +
                      " do not go together: each does a run of its own"};
}

}  // namespace

// Walks the arguments once, left to right, and returns at the first argument that cannot be taken,
// so later arguments are not looked at. Most options given twice keep the last value, while
// --columns, --sum, --ratio, --min and --max add to lists. Only after the loop are the options
// checked against each other, in a fixed order that decides which message a run with several
// conflicts gets.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
    Options options;
    // Set by "--": every argument after it is a path, even one that starts with a dash.
    bool endOfOptions = false;
    const std::size_t argc = args.size();
    for (std::size_t i = 0; i < argc; ++i) {
        const std::string& arg = args[i];
        // An option's value follows "=" in the same argument, or is the next argument.
        auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
            if (i + 1 < argc) return args[++i];
            return std::nullopt;
        };
        // Matches the exact name or the name followed by "=", so "--min" does not catch
        // "--min-frequency" or "--min-rows", and "--group-by" does not catch "--group-by-file".
        auto is = [&](const char* name) {
            return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
        };
        auto error = [](std::string message) { return UsageError{std::move(message)}; };
        // A path is any argument that does not start with a dash, an empty argument, or "-" alone,
        // which the usage text gives as standard input.
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.emplace_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            // Help and version return at once, even when later arguments are invalid or no path is
            // given. Errors in earlier arguments still return first.
            return HelpRequested{};
        } else if (arg == "--version") {
            return VersionRequested{};
        } else if (arg == "--list-files") {
            options.listFiles = true;
        } else if (arg == "--null" || arg == "-0") {
            options.nullSeparated = true;
        } else if (arg == "--dump-text") {
            options.dumpText = true;
        } else if (arg == "--parse-only") {
            options.parseOnly = true;
        } else if (is("--pattern")) {
            const auto v = value("--pattern");
            // An empty value is refused as well as a missing one, so "--pattern=" is an error
            // rather than a pattern that matches nothing.
            if (!v || v->empty()) return error("--pattern needs a file name pattern");
            options.pattern = *v;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (is("--lengths")) {
            const auto v = value("--lengths");
            if (!v) return error("--lengths needs a value");
            // The list is kept as text, and any text is taken here, even an empty one.
            options.lengths = *v;
        } else if (is("--min-frequency")) {
            const auto v = value("--min-frequency");
            const auto n = v ? parseCount(*v) : std::nullopt;
            // A missing value, a value that is not a count, and 0 all give the same message.
            if (!n || *n < 1) return error(countNeeded("--min-frequency"));
            options.minFrequency = *n;
        } else if (is("--order")) {
            const auto v = value("--order");
            // v is an optional, so comparing it with "asc" is false when the value is missing, and
            // a missing value falls through to the error like a wrong one.
            if (v == "asc")
                options.order = ResultOrder::Ascending;
            else if (v == "desc")
                options.order = ResultOrder::Descending;
            else
                return error("--order is desc or asc");
        } else if (is("--format")) {
            const auto v = value("--format");
            if (v == "tsv")
                options.format = OutputFormat::Tsv;
            else if (v == "csv")
                options.format = OutputFormat::Csv;
            else if (v == "json")
                options.format = OutputFormat::Json;
            else
                return error("--format is tsv, csv or json");
        } else if (is("--output") || arg == "-o") {
            // The short form "-o" never matches the "--output=" prefix, so its value is always the
            // next argument.
            const auto v = value("--output");
            if (!v || v->empty()) return error("--output needs a file name");
            options.output = std::filesystem::path(*v);
        } else if (is("--engine")) {
            const auto v = value("--engine");
            if (v == "builtin")
                options.engine = sheets::Engine::Builtin;
            else if (v == "office")
                options.engine = sheets::Engine::Office;
            else
                return error("--engine is builtin or office");
        } else if (is("--input-limit")) {
            const auto v = value("--input-limit");
            const auto n = v ? parseSize(*v) : std::nullopt;
            // parseSize takes "0", so the check against 1 is what refuses a limit of zero bytes.
            if (!n || *n < 1)
                return error("--input-limit needs a size in bytes, such as 5000, 64K, 100M or 2G");
            options.inputLimit = *n;
        } else if (is("--threads")) {
            const auto v = value("--threads");
            const auto n = v ? parseCount(*v) : std::nullopt;
            // The thread count is kept between 1 and 256, which also keeps the cast to unsigned
            // lossless.
            if (!n || *n < 1 || *n > 256)
                return error("--threads needs a whole number from 1 to 256");
            options.threads = static_cast<unsigned>(*n);
        } else if (is("--where")) {
            const auto v = value("--where");
            // A phrase made only of spaces, tabs or line ends is refused before the duplicate
            // check, so a blank second --where gets this message instead of the one about twice.
            if (!v || v->find_first_not_of(" \t\r\n") == std::string::npos)
                return error("--where needs a phrase of at least one word");
            if (options.where) return error("--where is given twice: it looks for one phrase");
            // Phrases that could never match a row are refused here, so a run never searches every
            // file for nothing.
            if (auto why = unfindablePhrase(*v)) return error(*why);
            options.where = *v;
        } else if (is("--limit")) {
            const auto v = value("--limit");
            const auto n = v ? parseCount(*v) : std::nullopt;
            if (!n || *n < 1) return error(countNeeded("--limit"));
            options.limit = *n;
        } else if (arg == "--fold") {
            options.fold = true;
        } else if (is("--edge-stopwords")) {
            const auto v = value("--edge-stopwords");
            if (!v || v->empty())
                return error("--edge-stopwords needs english or the path of a file of stop words");
            options.edgeStopWords = *v;
        } else if (arg == "--range") {
            options.range = true;
        } else if (is("--min-rows")) {
            const auto v = value("--min-rows");
            const auto n = v ? parseCount(*v) : std::nullopt;
            if (!n || *n < 1) return error(countNeeded("--min-rows"));
            options.minRows = *n;
            // Setting --min-rows also turns on the rows and files columns, since the threshold is
            // checked against the rows column.
            options.range = true;
        } else if (is("--punctuation")) {
            const auto v = value("--punctuation");
            if (v == "keep")
                options.punctuation = Punctuation::Keep;
            else if (v == "split")
                options.punctuation = Punctuation::Split;
            else
                return error("--punctuation is keep or split");
        } else if (is("--words")) {
            const auto v = value("--words");
            if (v == "spaces")
                options.words = WordRule::Spaces;
            else if (v == "dictionary")
                options.words = WordRule::Dictionary;
            else
                return error("--words is spaces or dictionary");
        } else if (arg == "--merge") {
            options.merge = true;
        } else if (is("--columns") || is("--sum")) {
            // Both options share this branch; the name picks the list to add to and the prefix
            // that value() looks for.
            const bool sum = is("--sum");
            const char* name = sum ? "--sum" : "--columns";
            const auto v = value(name);
            if (!v) return error(std::string(name) + " needs a list of columns");
            auto& items = sum ? options.columns.sum : options.columns.count;
            // Splits on commas with no trimming and no check. "A, B" gives "A" and " B", "A,,B"
            // gives an empty middle item, and an empty value gives one empty item.
            // checkColumnChoice judges the items after the loop.
            size_t start = 0;
            for (;;) {
                const size_t comma = v->find(',', start);
                items.push_back(v->substr(start, comma == std::string::npos ? std::string::npos
                                                                              : comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            // Like --min-rows, --sum implies the rows and files columns.
            if (sum) options.range = true;
        } else if (is("--group-by")) {
            const auto v = value("--group-by");
            // A column name made only of spaces is refused; any other text is kept as given.
            if (!v || v->find_first_not_of(' ') == std::string::npos)
                return error("--group-by needs a column: a header name or a letter");
            options.columns.groupBy = *v;
        } else if (arg == "--group-by-file") {
            options.groupByFile = true;
        } else if (is("--keyness")) {
            const auto v = value("--keyness");
            if (!v) return error("--keyness needs the name of a group");
            options.keyness = *v;
        } else if (is("--min-g2")) {
            const auto v = value("--min-g2");
            // The text must read as a Decimal to be taken; std::stod then gives the double that is
            // stored.
            const auto x = v ? Decimal::fromPlainText(*v) : std::nullopt;
            if (!x) return error("--min-g2 needs a number, such as 3.84 (p < 0.05), 6.63 or 10.83");
            options.minG2 = std::stod(*v);
        } else if (arg == "--no-header") {
            options.columns.noHeader = true;
        } else if (arg == "--decimal-comma") {
            options.columns.decimalComma = true;
        } else if (is("--ratio")) {
            const auto v = value("--ratio");
            // why starts as the general message and is also what the error returns, so any more
            // precise message parseRatioOption leaves in it is the one shown.
            std::string why = "--ratio needs NAME=A/B";
            const auto ratio = v ? parseRatioOption(*v, why) : std::nullopt;
            if (!ratio) return error(why);
            options.ratios.push_back(*ratio);
        } else if (is("--sort")) {
            const auto v = value("--sort");
            if (!v || v->find_first_not_of(' ') == std::string::npos)
                return error("--sort needs the name of a column");
            options.sort = *v;
        } else if (is("--min") || is("--max")) {
            // One branch serves both bounds: minimum picks the prefix, the message and how
            // parseThresholdOption reads the value.
            const bool minimum = is("--min");
            const auto v = value(minimum ? "--min" : "--max");
            std::string why = std::string(minimum ? "--min" : "--max") + " needs NAME=VALUE";
            const auto threshold = v ? parseThresholdOption(*v, minimum, why) : std::nullopt;
            if (!threshold) return error(why);
            options.thresholds.push_back(*threshold);
        } else {
            // An argument that starts with a dash but matches no option gets the nearest known
            // option as a suggestion when one is close enough (see closestOption).
            return error(unknownOptionMessage(arg));
        }
    }
    // The checks from here on judge the options together, so it does not matter in what order they
    // were given on the command line.
    if (options.limit && !options.where) return UsageError{"--limit goes with --where"};
    if (options.nullSeparated && !options.listFiles)
        return UsageError{"--null goes with --list-files"};
    if (options.where && options.output)
        return UsageError{"--where prints to standard output: --output does not go with it"};
    // --merge is checked by itself before mixedModes, so merging together with any other mode gets
    // this message, not the one about two modes.
    if (options.merge &&
        (options.where || options.listFiles || options.dumpText || options.parseOnly))
        return UsageError{
            "--merge goes with none of --where, --list-files, --dump-text and "
            "--parse-only"};
    if (auto mixed = mixedModes(options)) return *std::move(mixed);
    // checkColumnChoice returns an empty string when the columns, sums and group column go
    // together, and otherwise the message to show.
    if (const std::string why = run::checkColumnChoice(options.columns); !why.empty())
        return UsageError{why};
    // Letters for column names only matter when columns are chosen, so --no-header alone is
    // refused.
    if (options.columns.noHeader && options.columns.count.empty() && options.columns.sum.empty())
        return UsageError{"--no-header goes with --columns or --sum"};
    if (options.merge && !options.columns.count.empty())
        return UsageError{"--merge adds up counts already made: --columns goes with the counts"};
    // Either kind of grouping counts, and the two are then refused together just below.
    const bool grouped = !options.columns.groupBy.empty() || options.groupByFile;
    if (!options.columns.groupBy.empty() && options.groupByFile)
        return UsageError{"--group-by and --group-by-file do not go together: choose one"};
    // With --merge, groups come from the parts rather than from these options, so --keyness is not
    // refused there.
    if (options.keyness && !grouped && !options.merge)
        return UsageError{"--keyness compares groups: it goes with --group-by or --group-by-file"};
    if (options.minG2 && !options.keyness) return UsageError{"--min-g2 goes with --keyness"};
    // Keyness output has its own fixed columns, so every option that adds, orders, filters or
    // folds rows is refused with it.
    if (options.keyness && (!options.ratios.empty() || options.sort || !options.thresholds.empty() ||
                            !options.columns.sum.empty() || options.fold))
        return UsageError{"--keyness lists its own columns: --sum, --ratio, --sort, --min, --max "
                          "and --fold do not go with it"};
    if (grouped && (options.merge || options.where || options.listFiles))
        return UsageError{"--group-by and --group-by-file go with a count, not with --merge, "
                          "--where or --list-files"};
    // Checked last, so a run that has both an invalid combination and no paths reports the
    // combination.
    if (options.paths.empty()) return UsageError{"no files given"};
    // The options convert to ParsedOptions, the success case beside help, version and a usage
    // error.
    return options;
}

}  // namespace kestrium::cli
