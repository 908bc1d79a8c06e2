// Writing a file so that a failure never leaves half of it behind: the bytes go into a temporary
// file beside the target, which replaces the target only once it is complete and on disk. The file
// that was there before stays as it was until then.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrium::results {

// A failure a user can meet, worded for them: "cannot write 'phrases.txt': the disk is full".
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    static ExportError cannotWrite(const std::filesystem::path& path, std::string_view cause);
};

// Wording for the errno of a failed file operation ("permission denied", "the disk is full").
std::string fileErrorCause(int error);

class ReplacingFile {
public:
    // Creates the temporary file in the target's folder. Throws ExportError (naming `target`) when
    // the target is a folder or cannot be written, or its folder does not take new files.
    explicit ReplacingFile(const std::filesystem::path& target);
    // Removes the temporary file unless commit() succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Throws ExportError on a failed write.
    void write(std::string_view bytes);
    // The temporary file, for a writer that opens a file by its name (a library writing a whole
    // document): it writes there, and commit() then puts the file in place as above.
    const std::filesystem::path& temporaryPath() const { return m_temporary; }
    // Flushes the file to disk and puts it in the target's place. Throws ExportError.
    void commit();

private:
    [[noreturn]] void fail(int error);
    void discard() noexcept;

    std::filesystem::path m_target;       // as the caller named it, for messages
    std::filesystem::path m_destination;  // the file replaced (a symbolic link's target)
    std::filesystem::path m_temporary;
    int m_fd = -1;
};

// Replaces the content of `target` with `bytes` as above.
void replaceFileContent(const std::filesystem::path& target, std::string_view bytes);

}  // namespace kestrium::results
