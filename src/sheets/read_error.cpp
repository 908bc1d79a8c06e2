/*
 * Builds the message of each ReadError from its file, optional sheet, cause and detail, and keeps
 * a process-wide map from temporary copies to the names users gave them. PathShownAs adds a map
 * entry when it is made and removes it when it is destroyed. shownName() looks the path up under a
 * mutex each time a message is built, so the name a message shows is the one in the map when the
 * error was made. Warnings go through a separate constructor that takes the finished text and
 * leaves the sheet empty.
 */
#include "read_error.h"

#include <map>
#include <mutex>

namespace kestrium::sheets {

namespace {

// Function-local statics are initialised on first call, and C++ makes that initialisation
// thread-safe.
std::mutex& shownNamesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::string>& shownNames() {
    static std::map<std::string, std::string> names;
    return names;
}

// The name a message gives the file: the user's name for a copy, else the path.
std::string shownName(const std::filesystem::path& path) {
    std::lock_guard lock(shownNamesMutex());
    const auto& names = shownNames();
    // The lookup key is path.string(), so a path matches only in the same spelling PathShownAs was
    // given.
    const auto it = names.find(path.string());
    return it == names.end() ? path.string() : it->second;
}

}  // namespace

std::string_view causeText(Cause cause) {
    switch (cause) {
        case Cause::Missing:
            return "the file does not exist";
        case Cause::Unreadable:
            return "the file cannot be read (permission denied)";
        case Cause::IsFolder:
            return "it is a folder, not a file";
        case Cause::Empty:
            return "the file is empty";
        case Cause::Encrypted:
            return "the workbook is protected with a password";
        case Cause::Damaged:
            return "the file is damaged or is not a spreadsheet";
        case Cause::TooLarge:
            return "a part of the file is too large to be read safely";
        case Cause::Unsupported:
            return "this kind of file cannot be read";
        case Cause::OfficeMissing:
            return "the office engine was chosen but LibreOffice is not installed";
        case Cause::OutOfMemory:
            return "there is not enough memory";
        case Cause::NotCleanUtf8:
            return "the text is not clean UTF-8: the bytes that are not UTF-8 were read as "
                   "Windows-1252";
        case Cause::UnclosedQuote:
            return "a quote never closes: the rest of the text was read as one cell";
        case Cause::NeedsOffice:
        case Cause::OfficeFailed:
        case Cause::MissingColumn:
        case Cause::Other:
            break;
    }
    return {};
}

static std::string message(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                    Cause cause, const std::string& detail) {
    // A non-empty detail replaces the cause's own wording; NeedsOffice, OfficeFailed,
    // MissingColumn and Other have no wording, so without a detail `why` is empty.
    const std::string why = detail.empty() ? std::string(causeText(cause)) : detail;
    // Not a failure to read: the sheet is read, and lacks what was asked of it.
    if (sheet && cause == Cause::MissingColumn)
        return "sheet '" + *sheet + "' of '" + shownName(path) + "' " + why;
    if (sheet) return "cannot read sheet '" + *sheet + "' of '" + shownName(path) + "': " + why;
    return "cannot open '" + shownName(path) + "': " + why;
}

// The runtime_error base is built first, so message() reads `path`, `sheet` and `detail` before
// the member initialisers move them.
ReadError::ReadError(std::filesystem::path path, std::optional<std::string> sheet, Cause cause,
                     std::string detail)
    : std::runtime_error(message(path, sheet, cause, detail)),
      m_path(std::move(path)),
      m_sheet(std::move(sheet)),
      m_cause(cause),
      m_detail(std::move(detail)) {}

ReadError ReadError::cannotOpen(const std::filesystem::path& path, Cause cause, std::string detail) {
    return ReadError(path, std::nullopt, cause, std::move(detail));
}

// Takes the finished text as it is; m_sheet stays nullopt.
ReadError::ReadError(std::string message, std::filesystem::path path, Cause cause,
                     std::string detail)
    : std::runtime_error(std::move(message)),
      m_path(std::move(path)),
      m_cause(cause),
      m_detail(std::move(detail)) {}

ReadError ReadError::warning(const std::filesystem::path& path, Cause cause, std::string detail) {
    const std::string why = detail.empty() ? std::string(causeText(cause)) : detail;
    // For example, Cause::UnclosedQuote with no detail gives "warning: 'notes.csv': a quote never
    // closes: the rest of the text was read as one cell".
    return ReadError("warning: '" + shownName(path) + "': " + why, path, cause, std::move(detail));
}

ReadError ReadError::cannotRead(const std::filesystem::path& path, std::string_view sheet,
                                Cause cause, std::string detail) {
    // The sheet name is copied into a std::string, so the error does not depend on the caller's
    // buffer.
    return ReadError(path, std::string(sheet), cause, std::move(detail));
}

// operator[] replaces any name already kept for the same copy path, so each path holds one entry.
PathShownAs::PathShownAs(std::filesystem::path copy, std::string shown) : m_copy(copy.string()) {
    std::lock_guard lock(shownNamesMutex());
    shownNames()[m_copy] = std::move(shown);
}

// Erases the entry whichever object set it; after this, messages name the copy's own path again.
PathShownAs::~PathShownAs() {
    std::lock_guard lock(shownNamesMutex());
    shownNames().erase(m_copy);
}

}  // namespace kestrium::sheets
