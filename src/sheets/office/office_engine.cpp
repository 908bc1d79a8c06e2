// The office engine: LibreOffice, run headless with a private profile, converts every sheet of a
// workbook to UTF-8 text as shown, into a private temporary folder; the sheets are then read
// from those texts. Also answers whether LibreOffice is installed and whether a spreadsheet
// application of this user is running.
#include "office_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process.h"
#include "sheets/readers.h"
#include "sheets/open_workbook.h"
#include "sheets/text/text_reader.h"

namespace kestrium::sheets {
namespace office {
namespace {

namespace fs = std::filesystem;

// Comma-separated (quoted where needed), UTF-8, cells as shown, every sheet to its own file.
constexpr const char* kFilter =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1";
constexpr size_t kMaxOutput = size_t{1} << 20;

bool isExecutable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// A file URL for a local path, with every byte outside the unreserved set percent-encoded.
std::string fileUrl(const fs::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 15]);
        }
    }
    return url;
}

// A folder only this user can enter, made under the system temporary folder.
fs::path makePrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "kestrium-office-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
    }
    return pattern;
}

void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// The folder and its contents are removed when this goes.
class TempFolder {
public:
    TempFolder() : m_path(makePrivateFolder()) {}
    ~TempFolder() { removeQuietly(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

struct SheetFile {
    std::string name;
    fs::path file;
};

// The sheets in workbook order. LibreOffice names each output "<stem>-<sheet>.csv" and reports
// "Writing sheet <sheet> -> <file>" as it goes, which also gives the order.
std::vector<SheetFile> listSheets(const std::string& output, const fs::path& outDir,
                                  const std::string& stem) {
    std::vector<SheetFile> sheets;
    const std::string arrow = " -> " + outDir.string() + "/";
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string_view line(output.data() + start, end - start);
        start = end + 1;
        constexpr std::string_view kLead = "Writing sheet ";
        if (!line.starts_with(kLead)) continue;
        const size_t at = line.rfind(arrow);
        if (at == std::string_view::npos || at < kLead.size()) continue;
        std::string file(line.substr(at + 4));
        while (!file.empty() && (file.back() == '\r' || file.back() == ' ')) file.pop_back();
        if (!fs::exists(file)) continue;
        sheets.push_back({std::string(line.substr(kLead.size(), at - kLead.size())), file});
    }
    if (!sheets.empty()) return sheets;
    // Without those lines: the files in name order, named after the part past "<stem>-".
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(outDir, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".csv")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::string name = f.stem().string();
        if (name.starts_with(stem + "-")) name = name.substr(stem.size() + 1);
        sheets.push_back({name, f});
    }
    return sheets;
}

class OfficeWorkbook : public Workbook {
public:
    OfficeWorkbook(fs::path path, std::unique_ptr<TempFolder> folder, std::vector<SheetFile> sheets)
        : m_path(std::move(path)), m_folder(std::move(folder)), m_sheets(std::move(sheets)) {}

    void read(SheetSink& sink) override {
        for (size_t s = 0; s < m_sheets.size(); ++s) {
            if (!sink.beginSheet(m_sheets[s].name, static_cast<int>(s), 0)) return;
            if (!readSheetInto(m_sheets[s], sink)) return;
        }
    }


private:
    // Reads one sheet's export into `sink`, a row for each record with text, numbered by its
    // record and its cells by their fields. Returns false when the sink stopped the read.
    bool readSheetInto(const SheetFile& sheet, SheetSink& sink) {
        std::ifstream in(sheet.file, std::ios::binary);
        if (!in) {
            sink.sheetFailed(ReadError::cannotRead(m_path, sheet.name, Cause::Unreadable));
            return true;
        }
        // The export runs to the last formatted row and column: empty cells at a row's end and
        // empty rows are not handed on, as the built-in readers hand on none.
        uint64_t record = 0;
        std::vector<CellSpan> cells;
        TextRowSplitter splitter(TextRowSplitter::Dialect::Csv, [&](std::string_view text) {
            ++record;
            while (!text.empty() && text.back() == '\t') text.remove_suffix(1);
            if (text.empty()) return true;
            cells.clear();
            uint32_t field = 1;
            size_t start = 0;
            for (;;) {
                const size_t tab = text.find('\t', start);
                const size_t end = tab == std::string_view::npos ? text.size() : tab;
                if (end > start) {
                    cells.push_back(
                        {field, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
                }
                if (tab == std::string_view::npos) break;
                start = tab + 1;
                ++field;
            }
            Row row;
            row.number = record;
            row.text = text;
            row.cells = cells.data();
            row.cellCount = cells.size();
            return sink.row(row);
        });
        std::vector<char> buf(size_t{1} << 16);
        try {
            while (in) {
                in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                const auto n = static_cast<size_t>(in.gcount());
                if (n == 0) break;
                // Cells are separated by commas here, so a TAB can only be part of a cell; it
                // reads as a space, as the built-in readers read it.
                std::replace(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n), '\t', ' ');
                if (!splitter.feed(std::string_view(buf.data(), n))) return false;
            }
            return splitter.finish();
        } catch (const std::length_error&) {
            sink.sheetFailed(ReadError::cannotRead(m_path, sheet.name, Cause::TooLarge));
            return true;
        }
    }

    fs::path m_path;
    std::unique_ptr<TempFolder> m_folder;
    std::vector<SheetFile> m_sheets;
};

// Set by a ProgramOverride.
std::optional<std::optional<fs::path>> g_programOverride;

}  // namespace

ProgramOverride::ProgramOverride(std::optional<fs::path> program) {
    g_programOverride = std::move(program);
}

ProgramOverride::~ProgramOverride() {
    g_programOverride.reset();
}

std::optional<fs::path> findProgram() {
    if (g_programOverride) return *g_programOverride;
    for (const char* name : {"soffice", "libreoffice"}) {
        if (auto program = platform::findProgram(name)) return program;
    }
    const fs::path usual = "/usr/lib/libreoffice/program/soffice";
    if (isExecutable(usual)) return usual;
    return std::nullopt;
}

std::unique_ptr<Workbook> openWithProgram(const fs::path& path, const RunOptions& options) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) throw ReadError::cannotOpen(path, Cause::Missing);
    // LibreOffice reads any bytes as text when nothing else fits, so a file that only claims to
    // be a spreadsheet is refused here rather than counted as text.
    if (detectFileKind(absolute) == FileKind::Unknown) {
        std::string ext = absolute.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext.starts_with(".xl") || ext == ".ods" || ext == ".fods")
            throw ReadError::cannotOpen(path, Cause::Damaged);
    }

    auto folder = std::make_unique<TempFolder>();
    const fs::path profile = folder->path() / "profile";
    const fs::path outDir = folder->path() / "out";
    const fs::path tmp = folder->path() / "tmp";
    for (const auto& dir : {profile, outDir, tmp}) fs::create_directory(dir);

    // The file is passed as an absolute path, so a name starting with "-" is never an option.
    const std::vector<std::string> argv{options.program.string(),
                                        "-env:UserInstallation=" + fileUrl(profile),
                                        "--headless",
                                        "--invisible",
                                        "--nologo",
                                        "--nodefault",
                                        "--norestore",
                                        "--nolockcheck",
                                        "--convert-to",
                                        kFilter,
                                        "--outdir",
                                        outDir.string(),
                                        absolute.string()};
    // Its own process group, so that whatever it starts is killed with it when the time is up.
    platform::ProcessOptions process;
    process.standardOutput = platform::Output::Capture;
    process.standardError = platform::Output::Null;
    process.outputLimit = kMaxOutput;
    process.environment = {{"TMPDIR", tmp.string()}};
    process.ownProcessGroup = true;
    process.wait = options.timeout;
    const platform::ProcessResult result = platform::runProcess(argv, process);
    if (result.startError != 0) {
        const std::system_error e(result.startError, std::generic_category(),
                                  "cannot start " + argv[0]);
        throw ReadError::cannotOpen(
            path, Cause::OfficeFailed, std::string("LibreOffice could not be started (") + e.what() + ")");
    }
    // The profile and LibreOffice's own temporary files are not needed past the conversion.
    removeQuietly(profile);
    removeQuietly(tmp);
    if (result.killed) {
        throw ReadError::cannotOpen(path, Cause::OfficeFailed,
                                    "LibreOffice did not finish converting it in time");
    }
    std::vector<SheetFile> sheets = listSheets(result.output, outDir, absolute.stem().string());
    if (sheets.empty()) {
        // LibreOffice gives no reason; for an OLE file the xls reader can tell a password from
        // damage.
        if (detectFileKind(absolute) == FileKind::Biff) openBiffWorkbook(path);
        throw ReadError::cannotOpen(path, Cause::Damaged);
    }
    return std::make_unique<OfficeWorkbook>(path, std::move(folder), std::move(sheets));
}

}  // namespace office

std::unique_ptr<Workbook> openOfficeWorkbook(const std::filesystem::path& path) {
    const auto program = office::findProgram();
    if (!program) throw ReadError::cannotOpen(path, Cause::OfficeMissing);
    return office::openWithProgram(path, office::RunOptions{*program});
}

bool officeEngineAvailable() {
    return office::findProgram().has_value();
}

bool engineAvailable(Engine engine) {
    return engine == Engine::Builtin || officeEngineAvailable();
}

bool spreadsheetAppRunning() {
    for (const std::string& name : platform::userProcessNames()) {
        if (name == "soffice.bin" || name == "gnumeric") return true;
    }
    return false;
}

}  // namespace kestrium::sheets
