// The command line's options: the arguments read into a set of options, or the reason they are
// not valid, without touching a file, a stream or the process's exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "counting/result_row.h"
#include "counting/word_edges.h"
#include "counting/word_segmenter.h"
#include "filelist/folder_scan.h"
#include "piped_input.h"
#include "result_columns.h"
#include "result_writer.h"
#include "run/column_choice.h"
#include "sheets/open_workbook.h"

namespace kestrium::cli {

// What `--help` prints, and what follows the message of a usage error.
extern const char* const kUsage;

struct Options {
    std::string lengths = "2,3";  // as typed: read into phrase lengths when the count starts
    uint64_t minFrequency = 2;
    ResultOrder order = ResultOrder::Descending;
    OutputFormat format = OutputFormat::Tsv;
    std::optional<std::filesystem::path> output;
    sheets::Engine engine = sheets::Engine::Builtin;
    unsigned threads = 0;  // 0: one per core
    bool quiet = false;
    std::string pattern = std::string(filelist::kFolderScanPattern);
    bool listFiles = false;
    bool nullSeparated = false;  // --null: --list-files ends each name with NUL, unescaped
    bool dumpText = false;
    bool parseOnly = false;
    uint64_t inputLimit = kDefaultInputLimit;
    std::vector<std::filesystem::path> paths;  // in the order given, folders not yet expanded
    std::optional<std::string> where;          // --where: list this phrase's occurrences
    uint64_t limit = 0;                        // --limit: at most this many of them; 0: all
    // Filters over the listed phrases, off unless asked for.
    bool fold = false;          // a phrase a longer listed one holds as often is left out
    std::string edgeStopWords;  // "english", a file's path, or empty for none
    // --range: each phrase's rows and files; --min-rows N (which implies it): only phrases in at
    // least N rows.
    bool range = false;
    uint64_t minRows = 0;
    Punctuation punctuation = Punctuation::Keep;
    WordRule words = WordRule::Spaces;  // --words: dictionary cuts scripts without spaces
    // --merge: the paths are the TSV lists of `--min-frequency 1 --range` counts of disjoint
    // sets of files, summed into the list a count of all those files would make.
    bool merge = false;
    // --columns, --sum, --no-header, --decimal-comma: which cells are a row's text and which
    // numbers are added up per phrase (summing implies range).
    run::ColumnChoice columns;
    std::vector<RatioOption> ratios;          // --ratio NAME=A/B, in the order given
    std::optional<std::string> sort;          // --sort NAME: order by that column
    std::vector<ThresholdOption> thresholds;  // --min NAME=VALUE, --max NAME=VALUE
    // --group-by COLUMN (in `columns`) or --group-by-file: counts by group; --keyness GROUP: the
    // phrases that set GROUP apart from the rest, those with |G2| of at least --min-g2.
    bool groupByFile = false;
    std::optional<std::string> keyness;
    std::optional<double> minG2;
};

// --help (or -h): the usage text is printed and nothing else is done.
struct HelpRequested {};

// --version: the program's name and version are printed and nothing else is done.
struct VersionRequested {};

// Arguments that do not make a valid command: the message is printed on one line with a pointer
// to --help.
struct UsageError {
    std::string message;
    int exitCode = 2;
};

using ParsedOptions = std::variant<Options, HelpRequested, VersionRequested, UsageError>;

// Reads the arguments that follow the program's name. The first --help, --version or invalid
// argument ends the reading; "--" makes every later argument a path, as does "-" (standard input)
// and anything not starting with "-".
ParsedOptions parseOptions(const std::vector<std::string>& args);

}  // namespace kestrium::cli
