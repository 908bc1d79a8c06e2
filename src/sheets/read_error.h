// A file or a sheet that cannot be read: what a user is told, and what callers and tests look at.
// The error carries the file, the sheet when the failure is a sheet's, a cause and a detail; the
// message is built once from them ("cannot open 'Book1.xlsx': the workbook is protected with a
// password"). Code decides by cause(), never by the message's text.
#pragma once

#include <stdexcept>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::sheets {

enum class Cause {
    Missing,        // the file does not exist
    Unreadable,     // permission denied
    IsFolder,       // a folder was given
    Empty,          // the file has no bytes
    Encrypted,      // a password is needed
    Damaged,        // damaged, or not a spreadsheet at all
    TooLarge,       // a part too large to be read safely
    Unsupported,    // a kind of file nothing here reads
    NeedsOffice,    // a format only LibreOffice reads, and it is not installed (detail: which)
    OfficeMissing,  // the office engine was chosen but LibreOffice is not installed
    OfficeFailed,   // LibreOffice failed on the file (detail: how)
    OutOfMemory,    // memory ran short while reading
    MissingColumn,  // a sheet lacks a column that was asked for (detail: which)
    NotCleanUtf8,   // a warning: bytes of a UTF-8 text that are not UTF-8 were read as Windows-1252
    UnclosedQuote,  // a warning: a csv cell's opening quote never closes (detail: the record)
    Other,          // anything else, worded in the detail
};

// The cause as a user reads it, where it has one wording ("the file does not exist"); the causes
// worded case by case (NeedsOffice, OfficeFailed, Other) have none and give "".
std::string_view causeText(Cause cause);

class ReadError : public std::runtime_error {
public:
    // The file could not be opened, or read at all.
    static ReadError cannotOpen(const std::filesystem::path& path, Cause cause,
                                std::string detail = {});
    // One sheet could not be read (after the rows before the failure).
    static ReadError cannotRead(const std::filesystem::path& path, std::string_view sheet,
                                Cause cause, std::string detail = {});
    // The file was read, but something of it may not be as it was written: a warning, which
    // stops nothing ("warning: 'notes.csv': ...").
    static ReadError warning(const std::filesystem::path& path, Cause cause,
                             std::string detail = {});

    const std::filesystem::path& path() const { return m_path; }
    const std::optional<std::string>& sheet() const { return m_sheet; }
    Cause cause() const { return m_cause; }
    // The cause in this case's own words, where causeText() would not say enough; may be empty.
    const std::string& detail() const { return m_detail; }
    // what() is the message: the file (and sheet) named, then the detail, else the cause's own
    // wording.

private:
    ReadError(std::filesystem::path path, std::optional<std::string> sheet, Cause cause,
              std::string detail);
    ReadError(std::string message, std::filesystem::path path, Cause cause, std::string detail);

    std::filesystem::path m_path;
    std::optional<std::string> m_sheet;
    Cause m_cause;
    std::string m_detail;
};

// Input that reaches the program through a pipe is read from a private temporary copy. While one
// of these lives, messages about the copy name the input as the user gave it ("standard input",
// "/dev/fd/63") instead of the copy's path.
class PathShownAs {
public:
    PathShownAs(std::filesystem::path copy, std::string shown);
    ~PathShownAs();
    PathShownAs(const PathShownAs&) = delete;
    PathShownAs& operator=(const PathShownAs&) = delete;

private:
    std::string m_copy;
};

}  // namespace kestrium::sheets
