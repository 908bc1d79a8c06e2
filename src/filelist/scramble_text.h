// The light scrambling of the recorded sample list: each byte of the text is shifted by the
// matching byte of a repeating key. It hides the list from casual reading; it is no protection.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::filelist {

// Shifts every byte c of the UTF-8 text by the key's byte d: v = c + d, less 255 when 256 or more,
// so v lies from 1 to 255 for any byte from 1 to 255. The key repeats. The result holds each v as
// the character U+0001 to U+00FF, written in UTF-8, so that it is valid text that any settings
// store keeps (control characters among them). The empty text gives the empty text.
// Throws std::invalid_argument for an empty key.
std::string ScrambleText(std::string_view text, std::string_view key);

// The inverse: reads the characters U+0001 to U+00FF as bytes v and returns v - d, plus 255 when
// 0 or less. A character beyond U+00FF, or a byte that is not UTF-8, counts as "?" (the text was
// not made by ScrambleText). For every text without NUL bytes,
// UnscrambleText(ScrambleText(t, k), k) == t.
std::string UnscrambleText(std::string_view text, std::string_view key);

}  // namespace kestrium::filelist
