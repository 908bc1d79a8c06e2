// Writing the results to a new .xlsx workbook.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::results {

// What a cell is written as.
enum class CellKind {
    Text,    // as it reads, never taken for a number, a date or a formula
    Number,  // a number cell, so that the spreadsheet sorts and sums it as one
};

// The cells of the one sheet to write. Rows and columns are numbered from 0 (row 0 is the
// sheet's row 1, column 0 its column A); an empty text leaves the cell empty.
class SheetSource {
public:
    virtual ~SheetSource() = default;
    virtual std::size_t rowCount() const = 0;
    virtual int columnCount() const = 0;
    // The view may be invalidated by the next call.
    virtual std::string_view cell(std::size_t row, int column) const = 0;
    // A Number cell whose text is not a plain decimal number is written as text all the same.
    virtual CellKind cellKind(std::size_t /*row*/, int /*column*/) const { return CellKind::Text; }
};

// The most rows a sheet holds.
inline constexpr std::size_t kSheetMaxRows = 1048576;

// Writes `sheet` as the only sheet of a new workbook at `file` (replaced if it exists). Cells are
// written as their kind says (text unless the source says number); each column is made as wide
// as its widest text. Throws ExportError naming `file` and the cause (a cell beyond the
// sheet's last row is one); no partial file is left then.
void writeResultsWorkbook(const std::filesystem::path& file, const SheetSource& sheet);

// The column width (in widths of the digit 0, as spreadsheets count them) that fits `text`: a
// character of the wide East Asian scripts counts two. The cell padding comes on top.
double fittedColumnWidth(std::string_view text);

}  // namespace kestrium::results
