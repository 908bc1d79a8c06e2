// Checks of the inputs made before anything is read or written.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrium::cli {

// The first of `inputs` ("-": standard input) that is the very file `output` names, by device and
// inode, so that a hard link or another spelling of the path is caught too; nothing when the
// output does not exist yet or is none of them. Writing the results there would replace an input
// before, or while, it is read.
std::optional<std::filesystem::path> inputAtOutput(
    const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

}  // namespace kestrium::cli
