// Writing the results to a new .xlsx workbook and showing it to the user as a new, unsaved
// document in a spreadsheet application.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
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

// What showing a workbook came to.
enum class ShowOutcome {
    Shown,     // handed to an application (which opens it on its own time)
    NoViewer,  // nothing on this computer can show a workbook
    Failed,    // an application was found but could not be started; see the message
};

struct ShowResult {
    ShowOutcome outcome = ShowOutcome::Shown;
    std::string message;  // for Failed: what went wrong, worded for the user
};

// Shows a workbook file as a new, unsaved document. The window holds one of these, so its tests
// can use a fake that starts nothing.
class WorkbookViewer {
public:
    virtual ~WorkbookViewer() = default;
    // Whether something on this computer can show a workbook.
    virtual bool available() const = 0;
    // The file must stay in place until the application has read it.
    virtual ShowResult show(const std::filesystem::path& file) = 0;
};

// How a program is found and started; the desktop viewer's only contact with the system.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // The full path of an executable found in PATH, or nothing.
    virtual std::optional<std::filesystem::path> findProgram(std::string_view name) const = 0;

    struct Started {
        int error = 0;                  // errno when the program could not be started, else 0
        std::optional<int> exitStatus;  // when waited for and it ended within the wait
    };
    // Starts `argv` (argv[0] a full path) detached from this process, never through a shell. With
    // `waitSeconds` > 0, waits that long for it to end and reports its exit status.
    virtual Started start(const std::vector<std::string>& argv, double waitSeconds) = 0;
};

std::unique_ptr<ProgramLauncher> systemProgramLauncher();

// LibreOffice when installed ("soffice --calc -n FILE": the file is opened as a template, so the
// user gets an untitled copy), otherwise the desktop's default application for the file (xdg-open).
// A program that ends with a failure status within a few seconds has shown nothing (LibreOffice
// without its desktop part does so): the next one is tried, and NoViewer follows the last.
std::unique_ptr<WorkbookViewer> desktopWorkbookViewer(
    std::unique_ptr<ProgramLauncher> launcher = systemProgramLauncher());

}  // namespace kestrium::results
