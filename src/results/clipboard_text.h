// The clipboard text of the results: the ticked rows as lines of TAB-separated cells, each cell
// padded with spaces to its column's width, the last cell of a line unpadded, every line ending in
// CR LF. A column's width is its longest cell over all rows, ticked or not, so the columns line up
// the same way whichever rows are ticked.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "results_table.h"

namespace kestrium::results {

// The text to put on the clipboard; std::nullopt when the list has no rows, which leaves the
// clipboard as it was. Rows present but none ticked give an empty text (the clipboard is emptied).
std::optional<std::string> clipboardText(const ResultsTable& list);

// The length of a UTF-8 text in UTF-16 code units: what a width counts, so a character beyond
// U+FFFF counts two, as in the texts the list controls of desktop systems hold.
std::size_t utf16Length(std::string_view text);

}  // namespace kestrium::results
