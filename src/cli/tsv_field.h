// The one way every TSV the command line writes holds a field's text: TAB, CR, LF and backslash
// would break the line or the columns, so each is written as two characters (\t \r \n \\), and
// every other byte as it is. The merge reads the same fields back.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::cli {

// Appends `text` to `out` as a TSV field.
void appendTsvField(std::string& out, std::string_view text);
std::string tsvField(std::string_view text);

// Appends the text a field written by appendTsvField() stands for; false (with `out` partly
// appended) when a backslash is followed by anything but t, r, n or another backslash.
bool readTsvField(std::string_view field, std::string& out);

// A piece of untrusted text for a message: at most about 80 characters (cut at a character's
// boundary, "…" marks the cut), control bytes, backslashes and bytes that are not UTF-8 escaped
// (\t \r \n \\ \xHH), so that one bad field cannot flood a terminal or a log.
std::string shownText(std::string_view text, size_t maxCharacters = 80);

}  // namespace kestrium::cli
