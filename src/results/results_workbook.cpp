// The results workbook, written with libxlsxwriter.
#include "results_workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "counting/unicode_text.h"
#include "results/safe_file.h"

namespace kestrium::results {

namespace {

// A cell holds at most this many characters.
constexpr std::size_t kCellMaxChars = 32767;
// Spreadsheets refuse columns wider than this.
constexpr double kMaxColumnWidth = 255.0;

std::string lxwCause(lxw_error error) {
    switch (error) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return "there is not enough memory";
        case LXW_ERROR_CREATING_XLSX_FILE:
            return "the file cannot be created";
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE:
            return "a temporary file in its folder cannot be written";
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            return "writing the workbook failed (the disk may be full)";
        default:
            return lxw_strerror(error);
    }
}

// Code points of a UTF-8 text, and where the first `limit` of them end.
std::size_t prefixOfChars(std::string_view text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == limit) return i;
            ++chars;
        }
    }
    return text.size();
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// The value of a text that is a plain decimal number ("12", "0.5", "-3"), or nothing.
std::optional<double> plainNumber(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Frees an unfinished workbook without writing it.
struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

}  // namespace

double fittedColumnWidth(std::string_view text) {
    double width = 0.0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        width += isWide(c) ? 2.0 : 1.0;
        i += length;
    }
    return std::min(width, kMaxColumnWidth);
}

namespace {

void writeWorkbook(const std::filesystem::path& file, const SheetSource& sheet) {
    // libxlsxwriter writes the private temporary file beside the target by its name; it replaces
    // the target once complete, so a failure leaves the earlier file as it was.
    results::ReplacingFile pending(file);

    // Constant-memory mode writes each row out as it is finished and keeps no shared string
    // table, so a list of a million rows costs no more memory than a short one; its temporary
    // files go beside the workbook.
    std::string folder = pending.temporaryPath().parent_path().string();
    if (folder.empty()) folder = ".";
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    options.use_zip64 = LXW_FALSE;
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(
        workbook_new_opt(pending.temporaryPath().c_str(), &options));
    if (!workbook) throw ExportError::cannotWrite(file, lxwCause(LXW_ERROR_CREATING_TMPFILE));
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), nullptr);
    if (!worksheet) throw ExportError::cannotWrite(file, lxwCause(LXW_ERROR_MEMORY_MALLOC_FAILED));

    const std::size_t rows = sheet.rowCount();
    const int columns = sheet.columnCount();
    std::vector<double> widths(static_cast<std::size_t>(columns), 0.0);
    std::string sanitized;
    std::string terminated;
    for (std::size_t row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            std::string_view text = sheet.cell(row, column);
            if (text.empty()) continue;
            if (row >= kSheetMaxRows) {
                throw ExportError::cannotWrite(file, "the results need more rows than a sheet holds (" +
                                            std::to_string(kSheetMaxRows) + ")");
            }
            if (!isValidUtf8(text)) {
                sanitized = sanitizeUtf8(text);
                text = sanitized;
            }
            // Longer texts are cut to what a cell can hold rather than lost whole.
            text = text.substr(0, prefixOfChars(text, kCellMaxChars));
            double& width = widths[static_cast<std::size_t>(column)];
            width = std::max(width, fittedColumnWidth(text));
            const auto sheetRow = static_cast<lxw_row_t>(row);
            const auto sheetColumn = static_cast<lxw_col_t>(column);
            // A number cell's General format shows the same digits, so its width fits as well.
            const std::optional<double> number =
                sheet.cellKind(row, column) == CellKind::Number ? plainNumber(text) : std::nullopt;
            lxw_error error = LXW_NO_ERROR;
            if (number) {
                error = worksheet_write_number(worksheet, sheetRow, sheetColumn, *number, nullptr);
            } else {
                // worksheet_write_string needs a terminated string.
                terminated.assign(text);
                error = worksheet_write_string(worksheet, sheetRow, sheetColumn, terminated.c_str(),
                                               nullptr);
            }
            if (error != LXW_NO_ERROR) throw ExportError::cannotWrite(file, lxwCause(error));
        }
    }
    for (int column = 0; column < columns; ++column) {
        const double width = widths[static_cast<std::size_t>(column)];
        if (width <= 0.0) continue;  // nothing in it: the default width
        // libxlsxwriter adds the cell padding a spreadsheet adds to a column it fits.
        const auto col = static_cast<lxw_col_t>(column);
        worksheet_set_column(worksheet, col, col, width, nullptr);
    }

    // workbook_close writes the file and frees the workbook, whether the writing succeeds or not.
    const lxw_error error = workbook_close(workbook.release());
    if (error != LXW_NO_ERROR) throw ExportError::cannotWrite(file, lxwCause(error));
    pending.commit();
}

}  // namespace

void writeResultsWorkbook(const std::filesystem::path& file, const SheetSource& sheet) {
    writeWorkbook(file, sheet);
}

}  // namespace kestrium::results
