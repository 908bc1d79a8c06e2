// Fuzz target: a list of stop words read from text, and phrases asked about it.
#include <cstdint>
#include <string>
#include <string_view>

#include "counting/phrase_filters.h"
#include "counting/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kestrium::EdgeStopWords words = kestrium::EdgeStopWords::fromText(text);
    // Every line's word, as it is lower-cased, is on the list; a phrase of it is at an edge.
    std::string_view rest = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == rest.npos ? rest.size() : end + 1);
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && blank(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::string word = kestrium::toLowerCase(line);
        if (!words.contains(word)) __builtin_trap();
        if (word.find(' ') == std::string::npos && !words.atEdge("x " + word)) __builtin_trap();
    }
    (void)words.atEdge(text);
    return 0;
}
