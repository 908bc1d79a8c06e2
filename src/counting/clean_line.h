// Line cleaning: how a row of exported sheet text becomes the words that phrases are made of.
#pragma once

#include <string>
#include <string_view>

namespace kestrium {

// Tabs and CR LF pairs become spaces, runs of spaces collapse to one, and the result is trimmed.
// A lone CR or LF is kept: it is part of a word, exactly as the rows arrive.
std::string CleanLine(std::string_view text);

// True for the bytes at `text[i]` that separate words once a line is cleaned; sets `width` to how
// many bytes the separator takes (2 for CR LF). Shared by CleanLine and the tally's tokenizer so
// the two can never disagree.
inline bool isWordSeparator(std::string_view text, size_t i, size_t& width) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
        width = 1;
        return true;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        width = 2;
        return true;
    }
    return false;
}

}  // namespace kestrium
