// gen-text [--unspaced] SIZE_MB [VARIANT]: writes generated survey-like rows (TAB-separated cells)
// to standard output, for the benchmarks and for making large test workbooks. With --unspaced, the
// answers are in Chinese, Japanese and Thai, written without spaces (for --words dictionary).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_generator.h"
#include "unspaced_text_generator.h"

namespace {

template <typename Generator>
void write(Generator& generator, size_t target) {
    size_t written = 0;
    std::string line;
    while (written < target) {
        line.clear();
        generator.row(line);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        written += line.size();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool unspaced = argc > 1 && std::strcmp(argv[1], "--unspaced") == 0;
    if (unspaced) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen-text [--unspaced] SIZE_MB [VARIANT]\n");
        return 2;
    }
    const double megabytes = std::atof(argv[1]);
    const uint64_t variant = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 42;
    const auto target = static_cast<size_t>(megabytes * 1024 * 1024);
    if (unspaced) {
        kestrium::bench::UnspacedTextGenerator generator(variant);
        write(generator, target);
    } else {
        kestrium::bench::TextGenerator generator(variant);
        write(generator, target);
    }
    return 0;
}
