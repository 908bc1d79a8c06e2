// Line cleaning: how a row of exported sheet text becomes the words that phrases are made of.
#pragma once

#include <string>
#include <string_view>

namespace kestrium {

// Tabs and CR LF pairs become spaces, runs of spaces collapse to one, and the result is trimmed.
// A lone CR or LF is kept: it is part of a word, exactly as the rows arrive. What counts as a
// separator is word_separator.h's rule, which the tally's tokenizer follows too.
std::string CleanLine(std::string_view text);

}  // namespace kestrium
