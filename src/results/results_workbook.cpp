// The results workbook: written with libxlsxwriter, shown with LibreOffice or the desktop's
// default application.
#include "results_workbook.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "counting/unicode_text.h"
#include "results/safe_file.h"

extern char** environ;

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

namespace {

class SystemProgramLauncher : public ProgramLauncher {
public:
    std::optional<std::filesystem::path> findProgram(std::string_view name) const override {
        const char* env = std::getenv("PATH");
        const std::string_view path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find(':', start), path.size());
            const std::string_view folder = path.substr(start, end - start);
            start = end + 1;
            // An empty entry would mean the current folder: never run a program from there.
            if (folder.empty() || folder.front() != '/') continue;
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    Started start(const std::vector<std::string>& argv, double waitSeconds) override {
        Started result;
        if (argv.empty()) {
            result.error = EINVAL;
            return result;
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own session, so the program outlives us and our terminal, with the signal
        // dispositions and mask a freshly started program expects.
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        pid_t pid = 0;
        result.error = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (result.error != 0) return result;

        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration<double>(std::max(0.0, waitSeconds));
        while (waitSeconds > 0) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                result.exitStatus =
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return result;
            }
            if (done < 0 && errno != EINTR) return result;  // reaped elsewhere
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Still running: reap it whenever it ends, so it leaves no zombie behind.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return result;
    }
};

// How long a started viewer is watched for a failure. LibreOffice without its desktop part
// ends with status 1 once it has loaded (seconds on a busy computer) instead of showing the file;
// one that shows it is still running then, or has handed the file to a running instance and ended
// with 0.
constexpr double kOfficeWaitSeconds = 6.0;
// xdg-open ends at once when the desktop hands the file on, and says by its exit status when no
// application takes the file. Some desktops run the application in its place instead: then it is
// still running when the wait is over, and the file is shown.
constexpr double kOpenerWaitSeconds = 3.0;

// Whether a started program, watched for a while, came to anything but a failure.
bool endedWell(const ProgramLauncher::Started& started) {
    return !started.exitStatus || *started.exitStatus == 0;
}

class DesktopWorkbookViewer : public WorkbookViewer {
public:
    explicit DesktopWorkbookViewer(std::unique_ptr<ProgramLauncher> launcher)
        : m_launcher(std::move(launcher)) {}

    bool available() const override { return office() || m_launcher->findProgram("xdg-open"); }

    ShowResult show(const std::filesystem::path& file) override {
        // An absolute path cannot be taken for an option, whatever the file is called.
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(file, ec);
        if (ec) absolute = file;

        if (const auto program = office()) {
            const auto started = m_launcher->start(
                {program->string(), "--calc", "-n", absolute.string()}, kOfficeWaitSeconds);
            if (started.error != 0) {
                return {ShowOutcome::Failed, "cannot start LibreOffice: " +
                                                 std::generic_category().message(started.error)};
            }
            if (endedWell(started)) return {ShowOutcome::Shown, {}};
        }
        if (const auto opener = m_launcher->findProgram("xdg-open")) {
            const auto started =
                m_launcher->start({opener->string(), absolute.string()}, kOpenerWaitSeconds);
            if (started.error != 0) {
                return {ShowOutcome::Failed,
                        "cannot start xdg-open: " + std::generic_category().message(started.error)};
            }
            if (endedWell(started)) return {ShowOutcome::Shown, {}};
        }
        return {ShowOutcome::NoViewer, {}};
    }

private:
    std::optional<std::filesystem::path> office() const {
        if (auto program = m_launcher->findProgram("soffice")) return program;
        return m_launcher->findProgram("libreoffice");
    }

    std::unique_ptr<ProgramLauncher> m_launcher;
};

}  // namespace

std::unique_ptr<ProgramLauncher> systemProgramLauncher() {
    return std::make_unique<SystemProgramLauncher>();
}

std::unique_ptr<WorkbookViewer> desktopWorkbookViewer(std::unique_ptr<ProgramLauncher> launcher) {
    return std::make_unique<DesktopWorkbookViewer>(std::move(launcher));
}

}  // namespace kestrium::results
