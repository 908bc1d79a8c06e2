// Writing result rows as TSV, CSV or JSON.
#pragma once

#include <ostream>
#include <string_view>
#include <vector>

#include "counting/result_row.h"

namespace kestrium::cli {

enum class OutputFormat { Tsv, Csv, Json };

void writeResults(std::ostream& out, const std::vector<ResultRow>& rows, OutputFormat format);

std::string csvField(std::string_view text);
std::string jsonString(std::string_view text);

}  // namespace kestrium::cli
