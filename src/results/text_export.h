// Saving the results as a text file: each row's item text as the list holds it (leading space
// included), ticked or not, each followed by CR LF, in UTF-8.
#pragma once

#include <filesystem>
#include <string>

#include "results_table.h"

namespace kestrium::results {

// The bytes of the file for `list`; an empty list gives an empty text.
std::string textExport(const ResultsTable& list);

// Writes the text export to `target`, replacing it only once the whole file is on disk. Throws
// ExportError naming `target` and the cause; the file that was there is then left untouched.
void saveTextExport(const ResultsTable& list, const std::filesystem::path& target);

}  // namespace kestrium::results
