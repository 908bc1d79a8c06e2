// The option list and the edit distance that finds the option a mistyped name was meant to be.
#include "option_names.h"

#include <algorithm>
#include <vector>

namespace kestrium::cli {

namespace {

// As --help lists them, more or less. -h, -q and -o are short forms of --help, --quiet and --output.
constexpr std::string_view kKnownOptions[] = {
    "--lengths", "--min-frequency", "--order",         "--format",         "--output",
    "--engine",  "--threads",       "--pattern",       "--input-limit",    "--quiet",
    "--range",   "--min-rows",      "--fold",          "--edge-stopwords", "--punctuation",
    "--columns", "--sum",           "--ratio",         "--sort",           "--min",
    "--max",     "--no-header",     "--decimal-comma", "--list-files",     "--where",
    "--limit",   "--merge",         "--dump-text",     "--parse-only",     "--help",
    "--version", "--null", "--group-by", "--group-by-file", "--keyness", "--min-g2", "--words",
};

// Edits that turn `a` into `b`, where an edit adds, drops or changes a letter or swaps two
// neighbours ("lenghts" is one swap from "lengths", which plain Levenshtein counts as two).
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::span<const std::string_view> knownOptions() {
    return kKnownOptions;
}

std::optional<std::string_view> closestOption(std::string_view typed) {
    const std::string_view name = typed.substr(0, typed.find('='));
    // Past this many edits a suggestion is more often a guess than a help: two for a short
    // name, a third for a long one.
    const size_t letters = name.size() - std::min(name.size(), name.find_first_not_of('-'));
    const size_t allowed = letters < 4 ? 1 : letters < 10 ? 2 : 3;
    std::optional<std::string_view> best;
    size_t bestDistance = allowed + 1;
    for (const std::string_view option : kKnownOptions) {
        const size_t distance = editDistance(name, option);
        if (distance == 0) return std::nullopt;
        if (distance < bestDistance) {
            best = option;
            bestDistance = distance;
        }
    }
    return best;
}

std::string unknownOptionMessage(std::string_view arg) {
    std::string message = "unknown option '" + std::string(arg) + "'";
    if (const auto meant = closestOption(arg))
        message += " (did you mean " + std::string(*meant) + "?)";
    return message;
}

}  // namespace kestrium::cli
