// A workbook opened for reading: every sheet, in workbook order, pushed row by row into a sink.
// A row is the sheet's own row number, its text (the cells as displayed, in column order, joined
// by TAB: the line that is counted) and where each cell with text stands in it, so that a caller
// can name the cell a phrase was found in. Readers stream: a sheet is never held in memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "read_error.h"

namespace kestrium::sheets {

// Where one cell's text stands in its row's text, and the number the cell stores where it holds
// one: the shown text may round it (1.234 shown as "1.23"), and what users add up is the stored
// value, as the spreadsheet's own SUM does.
struct CellSpan {
    uint32_t column = 0;  // 1 for column A
    uint32_t offset = 0;  // into Row::text
    uint32_t length = 0;
    // A number cell, or a formula whose cached result is a number (not a date shown as a date's
    // text: that is a number too, and counts as one). Text files hold no numbers, only text.
    bool hasNumber = false;
    double number = 0;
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
    // The file is read on, but something of it may not be as written (a text's bytes of another
    // encoding): a sink that shows the user failures shows this too.
    virtual void warning(const ReadError& /*warning*/) {}
    // How far the reader is through what holds the rows, `done` of `total` in its own measure
    // (bytes of markup), told now and then by a reader whose file does not say how much text it
    // holds: for sizing ahead, never needed to read.
    virtual void progress(uint64_t /*done*/, uint64_t /*total*/) {}
};

class Workbook {
public:
    virtual ~Workbook() = default;

    // Reads every sheet in workbook order into `sink`, until the sink stops it. Throws ReadError
    // when the file cannot be read at all; a sheet that fails is told to the sink.
    virtual void read(SheetSink& sink) = 0;

    // About how many bytes of row text the workbook holds, where its file tells as much before
    // its rows are read; 0 where it does not. Only a hint, by which a count sizes its tables
    // ahead instead of letting them grow a doubling at a time.
    virtual uint64_t textBytesHint() const { return 0; }
};

}  // namespace kestrium::sheets
