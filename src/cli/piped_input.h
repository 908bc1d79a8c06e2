// Input that cannot be opened by name as a file: standard input ("-") and pipes (a path such as
// /dev/fd/63 from a shell's process substitution, or a named pipe). Its bytes can be read only
// once and in order, while the readers look at a file's end first or read it more than once; so
// they are read whole, up to a bound, into a private temporary copy that is then opened like any
// file, under a name whose extension fits its content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sheets/workbook.h"

namespace kestrium::cli {

// The most read from one pipe unless the user says otherwise.
inline constexpr uint64_t kDefaultInputLimit = uint64_t{1} << 30;

// Whether `path` is read as piped input: "-", or an existing path that is neither a regular file
// nor a folder.
bool isPipedInput(const std::filesystem::path& path);

// The name messages give the input: "standard input" for "-", else the path as given.
std::string pipedInputName(const std::filesystem::path& path);

// "1 GiB", "64 KiB", "1000 bytes": a byte count as a user reads it.
std::string byteCountText(uint64_t bytes);

class PipedInput {
public:
    // Reads `input` whole into the copy. Throws sheets::ReadError naming the input when it
    // cannot be read or holds more than `limit` bytes; nothing is left behind then.
    PipedInput(const std::filesystem::path& input, uint64_t limit);
    // Removes the copy.
    ~PipedInput();
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;

    const std::filesystem::path& copy() const { return m_copy; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_copy;
    std::unique_ptr<sheets::PathShownAs> m_shown;
};

}  // namespace kestrium::cli
