// A workbook opened for reading: its sheets, each given as lines of text, one line per row,
// with the row's cells (as displayed) in column order joined by TAB. Readers stream: a sheet is
// never held in memory whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrium::sheets {

// A failure a user can meet, already worded for them: it names the file and the cause, e.g.
// "cannot open 'Book1.xlsx': the workbook is protected with a password".
class BridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    static BridgeError cannotOpen(const std::filesystem::path& path, std::string_view cause);
    static BridgeError cannotRead(const std::filesystem::path& path, std::string_view sheet,
                                  std::string_view cause);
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

// Common causes, worded once.
namespace cause {
inline constexpr std::string_view kMissing = "the file does not exist";
inline constexpr std::string_view kUnreadable = "the file cannot be read (permission denied)";
inline constexpr std::string_view kEncrypted = "the workbook is protected with a password";
inline constexpr std::string_view kDamaged = "the file is damaged or is not a spreadsheet";
inline constexpr std::string_view kEmpty = "the file is empty";
inline constexpr std::string_view kUnsupported = "this kind of file cannot be read";
inline constexpr std::string_view kTooLarge = "a part of the file is too large to be read safely";
inline constexpr std::string_view kIsFolder = "it is a folder, not a file";
}  // namespace cause

// Receives one row of a sheet: UTF-8, cells joined by TAB, no line end. Returns false to stop
// reading the sheet early (the reader then returns without error).
using LineSink = std::function<bool(std::string_view line)>;

class Workbook {
public:
    virtual ~Workbook() = default;
    virtual int sheetCount() const = 0;
    // Sheets are numbered from 0 in workbook order.
    virtual std::string sheetName(int index) const = 0;
    // Streams sheet `index` row by row into `sink`. Throws BridgeError when the sheet cannot be read.
    virtual void readSheet(int index, const LineSink& sink) = 0;

    // Called before each sheet's rows with its name; false stops the reading.
    using SheetStarted = std::function<bool(const std::string& name)>;
    // A sheet that cannot be read; the reading goes on with the next sheet where it can.
    using SheetFailed = std::function<void(const BridgeError& error)>;
    // Reads every sheet in workbook order in one pass through the file, for formats whose sheets
    // can only be found by reading the whole file (the sheet list and the sheets themselves would
    // otherwise cost two passes). Throws BridgeError when the file cannot be read at all. Returns
    // false, having read nothing, when the format has no such pass: read sheet by sheet instead.
    virtual bool readInOrder(const SheetStarted& started, const LineSink& sink, const SheetFailed& failed) {
        (void)started;
        (void)sink;
        (void)failed;
        return false;
    }

    // Told, before a sheet's rows, how many rows the sheet declares it holds, where the file
    // says so (an xlsx sheet's extent). Only a hint, for sizing what the rows go into: files
    // may declare too few rows or too many.
    using RowsDeclared = std::function<void(uint64_t rows)>;
    void onRowsDeclared(RowsDeclared declared) { m_rowsDeclared = std::move(declared); }

protected:
    void declareRows(uint64_t rows) const {
        if (m_rowsDeclared && rows > 0) m_rowsDeclared(rows);
    }

private:
    RowsDeclared m_rowsDeclared;
};

}  // namespace kestrium::sheets
