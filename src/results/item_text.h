// The text a counted row shows in the results' first column: the phrase behind one space, as the
// list, its exports and the clipboard have always shown it.
#pragma once

#include <string>

#include "counting/result_row.h"

namespace kestrium::results {

inline void appendItemText(const ResultRow& row, std::string& out) {
    out.push_back(' ');
    out.append(row.phrase);
}

inline std::string itemText(const ResultRow& row) {
    std::string text;
    text.reserve(row.phrase.size() + 1);
    appendItemText(row, text);
    return text;
}

}  // namespace kestrium::results
