#include "input_checks.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrium::cli {

std::optional<std::filesystem::path> inputAtOutput(
    const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs) {
    struct stat target {};
    // Only a file is replaced: a terminal or a pipe given as the output may well be the one
    // standard input reads too, and writing to it takes nothing away.
    if (::stat(output.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
    for (const std::filesystem::path& input : inputs) {
        struct stat status {};
        const int got =
            input == "-" ? ::fstat(STDIN_FILENO, &status) : ::stat(input.c_str(), &status);
        if (got == 0 && status.st_dev == target.st_dev && status.st_ino == target.st_ino)
            return input;
    }
    return std::nullopt;
}

}  // namespace kestrium::cli
