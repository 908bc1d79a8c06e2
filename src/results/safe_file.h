// Writing a file so that a failure never leaves half of it behind: the bytes go into a temporary
// file beside the target, which replaces the target only once it is complete and on disk. The file
// that was there before stays as it was until then.
//
// A folder may refuse new files while the file in it may be written (another user's file in a
// shared folder, or a folder of the kernel such as /proc). The target is then written in place:
// the bytes are gathered in a temporary file in the system's temporary folder and copied over the
// target's content when complete, so only a failure during that last copy can leave it damaged.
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
    // Creates the temporary file in the target's folder, or (the target existing and writable,
    // its folder refusing new files) in the temporary folder. Throws ExportError (naming `target`)
    // when the target is a folder or cannot be written, or it is new and its folder does not take
    // new files.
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
    // Flushes the file to disk and puts it in the target's place, or copies it over the target's
    // content where the folder refuses the replacement. Throws ExportError.
    void commit();

    // True when the target is written in place (its folder refused the temporary file).
    bool writesInPlace() const { return m_inPlaceFd >= 0; }

private:
    [[noreturn]] void fail(int error);
    [[noreturn]] void fail(std::string_view cause);
    void discard() noexcept;
    bool openInPlace();
    void copyInPlace();

    std::filesystem::path m_target;       // as the caller named it, for messages
    std::filesystem::path m_destination;  // the file replaced (a symbolic link's target)
    std::filesystem::path m_temporary;
    int m_fd = -1;
    int m_inPlaceFd = -1;  // the target, open for writing in place
};

// Replaces the content of `target` with `bytes` as above.
void replaceFileContent(const std::filesystem::path& target, std::string_view bytes);

}  // namespace kestrium::results
