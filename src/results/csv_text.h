// Text for CSV files, shared by every CSV the program writes, so that a phrase reads back the
// same from each of them.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::results {

// `text` as one CSV field: as it is unless it holds a comma, a double quote or a line break;
// then in double quotes, each double quote inside doubled.
std::string csvField(std::string_view text);

}  // namespace kestrium::results
