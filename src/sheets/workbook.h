// A workbook opened for reading: every sheet, in workbook order, pushed row by row into a sink.
// A row is the sheet's own row number, its text (the cells as displayed, in column order, joined
// by TAB: the line that is counted) and where each cell with text stands in it, so that a caller
// can name the cell a phrase was found in. Readers stream: a sheet is never held in memory whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "read_error.h"

namespace kestrium::sheets {

// Until every reader names its causes: the old name, and messages worded by the caller (taken
// as Cause::Other, their wording kept).
using BridgeError = ReadError;
inline ReadError cannotOpenWorded(const std::filesystem::path& path, std::string_view why) {
    return ReadError::cannotOpen(path, Cause::Other, std::string(why));
}
inline ReadError cannotReadWorded(const std::filesystem::path& path, std::string_view sheet,
                                  std::string_view why) {
    return ReadError::cannotRead(path, sheet, Cause::Other, std::string(why));
}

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

// Where one cell's text stands in its row's text.
struct CellSpan {
    uint32_t column = 0;  // 1 for column A
    uint32_t offset = 0;  // into Row::text
    uint32_t length = 0;
};

// One row of a sheet as a reader hands it on.
struct Row {
    // The sheet's own row number, from 1, gaps kept (rows a sheet skips are not delivered); for
    // text files, the record's number.
    uint64_t number = 0;
    // The row's cells as displayed, in column order from column A, joined by TAB; no line end.
    std::string_view text;
    // The cells with text, in column order (for text files, field numbers as columns).
    const CellSpan* cells = nullptr;
    size_t cellCount = 0;

    std::string_view cellText(const CellSpan& cell) const { return text.substr(cell.offset, cell.length); }
};

// Receives a workbook's sheets as a reader reads them. Every call but sheetFailed can stop the read.
class SheetSink {
public:
    virtual ~SheetSink() = default;
    // Before a sheet's rows: its name, its place (from 0) in the workbook, and how many rows the
    // file says it holds (0 where it does not say; only a hint: files may declare too few or too
    // many). False stops the read.
    virtual bool beginSheet(const std::string& name, int index, uint64_t declaredRows) = 0;
    // One row of the current sheet; false stops the read.
    virtual bool row(const Row& row) = 0;
    // The current sheet cannot be read on: the rows before the failure were delivered, and the
    // read goes on with the next sheet where the format allows.
    virtual void sheetFailed(const ReadError& error) = 0;
};

class Workbook {
public:
    virtual ~Workbook() = default;

    // Reads every sheet in workbook order into `sink`, until the sink stops it. Throws ReadError
    // when the file cannot be read at all; a sheet that fails is told to the sink.
    virtual void read(SheetSink& sink);

    // The reading of a format that does not yet push its rows itself (read() above goes through
    // these): to be replaced by read() in each reader.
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
