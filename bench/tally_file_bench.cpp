// The counting core alone on a text file of any size, for inputs too large to generate in memory
// beside their tally (phrase_tally_bench holds the generated rows as strings): the file is loaded
// and split into lines first, then only the counting is timed, in a fresh process as a counting
// run is.
//   tally_file_bench FILE [LENGTHS [keep|split [spaces|dictionary]]]
//       e.g. gen-text 1024 > t.tsv; tally_file_bench t.tsv 2,3 split
// Then come the rule for punctuation at word edges (keep by default) and the rule for words
// (spaces by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "counting/phrase_length_set.h"
#include "counting/phrase_tally.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5 ||
        (argc >= 4 && std::strcmp(argv[3], "keep") != 0 && std::strcmp(argv[3], "split") != 0) ||
        (argc == 5 && std::strcmp(argv[4], "spaces") != 0 &&
         std::strcmp(argv[4], "dictionary") != 0)) {
        std::fprintf(stderr, "usage: %s FILE [LENGTHS [keep|split [spaces|dictionary]]]\n",
                     argv[0]);
        return 2;
    }
    const auto punctuation = argc >= 4 && std::strcmp(argv[3], "split") == 0
                                 ? kestrium::Punctuation::Split
                                 : kestrium::Punctuation::Keep;
    const auto words = argc == 5 && std::strcmp(argv[4], "dictionary") == 0
                           ? kestrium::WordRule::Dictionary
                           : kestrium::WordRule::Spaces;
    std::vector<kestrium::LengthEntryError> errors;
    const std::vector<int> lengths =
        kestrium::buildPhraseLengthSet({}, argc > 2 ? argv[2] : "2,3", &errors).countedLengths();
    if (!errors.empty() || lengths.empty()) {
        std::fprintf(stderr, "%s: bad lengths\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }

    const auto begin = std::chrono::steady_clock::now();
    auto* tally = new kestrium::PhraseTally(lengths, false, punctuation, 0, words);
    tally->expectBytes(text.size());
    constexpr size_t kBatch = 4096;
    for (size_t i = 0; i < lines.size(); i += kBatch) {
        tally->addLines(lines.data() + i, std::min(kBatch, lines.size() - i));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%.3f s  %.2f M updates/s  %llu distinct phrases  %llu MB of tables\n", seconds,
                static_cast<double>(tally->phraseUpdates()) / seconds / 1e6,
                static_cast<unsigned long long>(tally->distinctPhrases()),
                static_cast<unsigned long long>(tally->memoryBytes() >> 20));
    std::fflush(stdout);
    // Gigabytes of tables are not worth taking apart one by one on the way out.
    std::_Exit(0);
}
