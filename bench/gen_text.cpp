// gen-text SIZE_MB [VARIANT]: writes generated survey-like rows (TAB-separated cells) to standard
// output, for the benchmarks and for making large test workbooks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text_generator.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen-text SIZE_MB [VARIANT]\n");
        return 2;
    }
    const double megabytes = std::atof(argv[1]);
    const uint64_t variant = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 42;
    kestrium::bench::TextGenerator generator(variant);
    const auto target = static_cast<size_t>(megabytes * 1024 * 1024);
    size_t written = 0;
    std::string line;
    while (written < target) {
        line.clear();
        generator.row(line);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        written += line.size();
    }
    return 0;
}
