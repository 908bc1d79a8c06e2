// The rows that "Add Excel File(s)" appends for the names chosen in the open-file dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "filelist/normalize_path.h"

namespace kestrium::filelist {

// For a dialog that returns full paths: one chosen file is appended exactly as returned; several
// are each passed through NormalizePath. Nothing chosen gives nothing. No other test is made: a
// typed name that names no file is appended too.
std::vector<std::string> rowsFromChosenFiles(const std::vector<std::string>& chosen,
                                             char separator = kSeparator);

// For a dialog that returns one text: empty when cancelled, one full path, or the folder and each
// name separated by NUL characters; the rows are then folder, separator and name, normalised.
std::vector<std::string> rowsFromDialogText(std::string_view text, char separator = kSeparator);

}  // namespace kestrium::filelist
