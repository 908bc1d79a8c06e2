// The office engine's inner parts, open to tests: finding the office program and running one
// conversion with a chosen program and time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "sheets/workbook.h"

namespace kestrium::sheets::office {

// The LibreOffice program to run: soffice or libreoffice on PATH, else the usual install place.
std::optional<std::filesystem::path> findProgram();

// While one of these lives, findProgram() gives `program` (nullopt: LibreOffice is not
// installed), so that tests can see how the program behaves on a machine with or without it.
class ProgramOverride {
public:
    explicit ProgramOverride(std::optional<std::filesystem::path> program);
    ~ProgramOverride();
    ProgramOverride(const ProgramOverride&) = delete;
    ProgramOverride& operator=(const ProgramOverride&) = delete;
};

struct RunOptions {
    std::filesystem::path program;
    // The conversion is ended (its whole process group killed) after this long.
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

// Converts every sheet of `path` to text with `options.program` in private temporary folders and
// returns a workbook reading those texts; the folders go when the workbook does.
std::unique_ptr<Workbook> openWithProgram(const std::filesystem::path& path,
                                          const RunOptions& options);

}  // namespace kestrium::sheets::office
