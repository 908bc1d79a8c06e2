// A first look at the columns of a list of workbooks, for a user choosing which columns hold the
// text and which numbers to add up: each sheet's header row (its first row with text) and a few
// values from the rows under it, gathered over every sheet of every file. Only the top of each
// sheet is read, so that the look takes a moment even over files of a million rows.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "sheets/open_workbook.h"

namespace kestrium::run {

struct SurveyedColumn {
    // The header cell's text, spaces at both ends trimmed; empty for a column that has values
    // under a header row with no text above them (it is then known by its letter).
    std::string header;
    // The letters the column stands at, in the order first met ("C", or "C" and "E" when the
    // files place it differently).
    std::vector<std::string> letters;
    // A few different values from the rows under the header, in the order met.
    std::vector<std::string> examples;
    // How many sheets have the column.
    size_t sheets = 0;
};

struct ColumnSurvey {
    // Every column found, in the order first met: a header met again in another sheet or file
    // (its case and the spaces at its ends aside) is the same column.
    std::vector<SurveyedColumn> columns;
    size_t sheets = 0;  // sheets with a header row
    // The files or sheets that could not be read; the others are surveyed all the same.
    std::vector<sheets::ReadError> failures;
    bool cancelled = false;
};

struct SurveyOptions {
    sheets::Engine engine = sheets::Engine::Builtin;
    // The rows of each sheet looked at, its header row included.
    size_t rowsPerSheet = 20;
    size_t examplesPerColumn = 3;
    const std::atomic<bool>* cancel = nullptr;  // set to stop early
};

// Looks at the top of every sheet of every file, one file after another on the calling thread.
ColumnSurvey surveyColumns(const std::vector<std::filesystem::path>& files,
                           const SurveyOptions& options = {});

}  // namespace kestrium::run
