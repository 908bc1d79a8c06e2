// kestrium-count: counts the phrases of spreadsheet and text files from the command line, with
// the same cleaning, phrases and order as the window.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "run/count_files.h"
#include "counting/phrase_length_set.h"
#include "filelist/file_attributes.h"
#include "filelist/folder_scan.h"
#include "piped_input.h"
#include "result_writer.h"
#include "results/safe_file.h"

namespace {

using namespace kestrium;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: kestrium-count [--lengths LIST] [--min-frequency N] [--order desc|asc]\n"
    "                      [--format tsv|csv|json] [--output FILE] [--engine builtin|office]\n"
    "                      [--threads N] [--pattern PATTERN] [--input-limit SIZE] [--quiet]\n"
    "                      PATH...\n"
    "       kestrium-count --list-files [--pattern PATTERN] PATH...\n"
    "Counts the phrases of the cells of spreadsheet and text files (xlsx, xlsm, xls, ods, csv...).\n"
    "A folder PATH stands for the files in it and in every folder below it whose names match the\n"
    "pattern, folder by folder, breadth first. A PATH of - reads standard input; standard input\n"
    "and pipes (such as <(command)) are read as their content shows: a workbook or text.\n"
    "  --lengths LIST        phrase lengths in words, separated by commas or spaces (default 2,3)\n"
    "  --min-frequency N     list phrases met at least N times (default 2)\n"
    "  --order desc|asc      most frequent first (default) or the window's order\n"
    "  --format tsv|csv|json output format (default tsv)\n"
    "  --output FILE         write the results to FILE instead of standard output\n"
    "  --engine builtin|office  read with the built-in readers (default) or LibreOffice\n"
    "  --threads N           threads that read, count and sort (default: one per core)\n"
    "  --pattern PATTERN     file names taken from folders, without regard to case; * and ?\n"
    "                        are wildcards (default *.xls*)\n"
    "  --input-limit SIZE    the most read from standard input or a pipe, in bytes, or with K, M\n"
    "                        or G for KiB, MiB or GiB (default 1G)\n"
    "  --list-files          print the files that would be counted, one per line, and exit\n"
    "  --dump-text           print the text of every sheet as it is counted (cells joined by TAB)\n"
    "  --parse-only          read every cell and count nothing (for timing the readers)\n"
    "  --quiet               no progress on standard error\n";

int usageError(const std::string& message) {
    std::cerr << "kestrium-count: " << message << "\n" << kUsage;
    return 2;
}

struct Options {
    std::string lengths = "2,3";
    uint64_t minFrequency = 2;
    ResultOrder order = ResultOrder::Descending;
    cli::OutputFormat format = cli::OutputFormat::Tsv;
    std::optional<fs::path> output;
    sheets::Engine engine = sheets::Engine::Builtin;
    unsigned threads = 0;
    bool quiet = false;
    std::string pattern = std::string(filelist::kFolderScanPattern);
    bool listFiles = false;
    bool dumpText = false;
    bool parseOnly = false;
    uint64_t inputLimit = cli::kDefaultInputLimit;
    std::vector<fs::path> paths;
    // What the messages and the text dump call each path (the user's name for a piped input).
    std::vector<std::string> names;
};

std::optional<uint64_t> parseCount(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoull(text);
}

// "64K", "1G", "5000": a size in bytes, with K, M or G for KiB, MiB or GiB.
std::optional<uint64_t> parseSize(std::string text) {
    int shift = 0;
    if (!text.empty()) {
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
        shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
        if (shift != 0) text.pop_back();
    }
    const auto n = parseCount(text);
    if (!n || *n > (uint64_t{1} << (62 - shift))) return std::nullopt;
    return *n << shift;
}

// Reports failures as they happen and, on a terminal, the progress of the count.
class ConsoleObserver : public run::CountObserver {
public:
    ConsoleObserver(size_t files, bool progress) : m_files(files), m_progress(progress) {}

    void fileFailed(size_t, const sheets::ReadError& error) override { report(error.what()); }
    void sheetFailed(size_t, const sheets::ReadError& error) override { report(error.what()); }
    void rowsRead(size_t, const fs::path&, uint64_t) override {
        if (!m_progress) return;
        std::lock_guard lock(m_mutex);
        m_rows += 1000;
        show(false);
    }
    void fileDone(size_t, uint64_t rows) override {
        std::lock_guard lock(m_mutex);
        ++m_done;
        m_rows += rows % 1000;
        if (m_progress) show(true);
    }
    void finish() {
        if (m_progress && m_shown) std::cerr << "\n";
    }
    bool failed() const { return m_failed; }

private:
    void report(const std::string& message) {
        std::lock_guard lock(m_mutex);
        if (m_shown) std::cerr << "\n";
        m_shown = false;
        std::cerr << "kestrium-count: " << message << "\n";
        m_failed = true;
    }
    void show(bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(200)) return;
        m_last = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double rate = seconds > 0 ? static_cast<double>(m_rows) / seconds : 0.0;
        std::fprintf(stderr, "\rfiles %zu/%zu, %llu rows, %.0f rows/s   ", m_done, m_files,
                     static_cast<unsigned long long>(m_rows), rate);
        m_shown = true;
    }

    std::mutex m_mutex;
    size_t m_files;
    size_t m_done = 0;
    uint64_t m_rows = 0;
    bool m_progress;
    bool m_shown = false;
    bool m_failed = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last{};
};

// The files to count: a folder stands for the files the folder scan finds in it and below it; any
// other path is taken as it is. Folders that cannot be listed are reported and passed over.
std::vector<fs::path> expandFolders(const Options& options) {
    std::vector<fs::path> files;
    for (const fs::path& path : options.paths) {
        if (!filelist::IsFolder(path.string())) {
            files.push_back(path);
            continue;
        }
        const filelist::ScanResult scan = filelist::scanFolder(path.string(), options.pattern);
        for (const filelist::UnlistedFolder& folder : scan.unlisted) {
            std::cerr << "kestrium-count: cannot list folder '" << folder.path
                      << "': " << std::strerror(folder.error) << "\n";
        }
        files.insert(files.end(), scan.files.begin(), scan.files.end());
    }
    return files;
}

// Prints the text the counter sees: for each file its sheets, each as a line "# sheet: NAME"
// followed by its rows (cells joined by TAB).
int dumpText(const Options& options) {
    bool failed = false;
    std::ios::sync_with_stdio(false);
    for (size_t i = 0; i < options.paths.size(); ++i) {
        const fs::path& path = options.paths[i];
        if (options.paths.size() > 1) std::cout << "# file: " << options.names[i] << "\n";
        try {
            struct Print : sheets::SheetSink {
                bool& failed;
                uint64_t last = 0;
                explicit Print(bool& failed) : failed(failed) {}
                bool beginSheet(const std::string& name, int, uint64_t) override {
                    std::cout << "# sheet: " << name << "\n";
                    last = 0;
                    return true;
                }
                // Rows a sheet skips are shown as empty lines, so that line n of a sheet's text
                // is its row n.
                bool row(const sheets::Row& row) override {
                    for (; last + 1 < row.number; ++last) std::cout << '\n';
                    last = std::max(last, row.number);
                    std::cout << row.text << '\n';
                    return true;
                }
                void sheetFailed(const sheets::ReadError& e) override {
                    std::cerr << "kestrium-count: " << e.what() << "\n";
                    failed = true;
                }
            } print(failed);
            sheets::openWorkbook(path, options.engine)->read(print);
        } catch (const sheets::ReadError& e) {
            std::cerr << "kestrium-count: " << e.what() << "\n";
            failed = true;
        }
    }
    std::cout.flush();
    return failed || !std::cout ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        auto is = [&](const char* name) {
            return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
        };
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.emplace_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--list-files") {
            options.listFiles = true;
        } else if (arg == "--dump-text") {
            options.dumpText = true;
        } else if (arg == "--parse-only") {
            options.parseOnly = true;
        } else if (is("--pattern")) {
            const auto v = value("--pattern");
            if (!v || v->empty()) return usageError("--pattern needs a file name pattern");
            options.pattern = *v;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (is("--lengths")) {
            const auto v = value("--lengths");
            if (!v) return usageError("--lengths needs a value");
            options.lengths = *v;
        } else if (is("--min-frequency")) {
            const auto v = value("--min-frequency");
            const auto n = v ? parseCount(*v) : std::nullopt;
            if (!n || *n < 1) return usageError("--min-frequency needs a whole number of at least 1");
            options.minFrequency = *n;
        } else if (is("--order")) {
            const auto v = value("--order");
            if (v == "asc") options.order = ResultOrder::Ascending;
            else if (v == "desc") options.order = ResultOrder::Descending;
            else return usageError("--order is desc or asc");
        } else if (is("--format")) {
            const auto v = value("--format");
            if (v == "tsv") options.format = cli::OutputFormat::Tsv;
            else if (v == "csv") options.format = cli::OutputFormat::Csv;
            else if (v == "json") options.format = cli::OutputFormat::Json;
            else return usageError("--format is tsv, csv or json");
        } else if (is("--output") || arg == "-o") {
            const auto v = value("--output");
            if (!v || v->empty()) return usageError("--output needs a file name");
            options.output = fs::path(*v);
        } else if (is("--engine")) {
            const auto v = value("--engine");
            if (v == "builtin") options.engine = sheets::Engine::Builtin;
            else if (v == "office") options.engine = sheets::Engine::Office;
            else return usageError("--engine is builtin or office");
        } else if (is("--input-limit")) {
            const auto v = value("--input-limit");
            const auto n = v ? parseSize(*v) : std::nullopt;
            if (!n || *n < 1)
                return usageError(
                    "--input-limit needs a size in bytes, such as 5000, 64K, 100M or 2G");
            options.inputLimit = *n;
        } else if (is("--threads")) {
            const auto v = value("--threads");
            const auto n = v ? parseCount(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 256) return usageError("--threads needs a whole number from 1 to 256");
            options.threads = static_cast<unsigned>(*n);
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (options.paths.empty()) return usageError("no files given");
    options.paths = expandFolders(options);
    if (options.listFiles) {
        for (const fs::path& path : options.paths) std::cout << path.string() << "\n";
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    if (options.paths.empty()) {
        std::cerr << "kestrium-count: no files to count: no file in the folders given matches '"
                  << options.pattern << "'\n";
        return 1;
    }

    // Standard input and pipes are read now into private copies, which the readers open in their
    // place; messages name them as the user did. One that cannot be read is reported and the
    // others still count.
    bool inputFailed = false;
    std::list<cli::PipedInput> copies;
    {
        std::vector<fs::path> readable;
        for (const fs::path& path : options.paths) {
            if (!cli::isPipedInput(path)) {
                readable.push_back(path);
                options.names.push_back(path.string());
                continue;
            }
            try {
                readable.push_back(copies.emplace_back(path, options.inputLimit).copy());
                options.names.push_back(cli::pipedInputName(path));
            } catch (const sheets::ReadError& e) {
                std::cerr << "kestrium-count: " << e.what() << "\n";
                inputFailed = true;
            }
        }
        options.paths = std::move(readable);
    }

    if (options.dumpText) return dumpText(options) != 0 || inputFailed ? 1 : 0;

    std::vector<LengthEntryError> lengthErrors;
    const PhraseLengthSet set = buildPhraseLengthSet({}, options.lengths, &lengthErrors);
    if (!lengthErrors.empty()) {
        std::cerr << "kestrium-count: " << lengthErrors.front().message() << "\n";
        return 2;
    }
    const std::vector<int> lengths = options.parseOnly ? std::vector<int>{} : set.countedLengths();
    if (lengths.empty() && !options.parseOnly) {
        std::cerr << "kestrium-count: --lengths names no phrase length of at least one word\n";
        return 2;
    }

    ConsoleObserver observer(options.paths.size(), !options.quiet && ::isatty(STDERR_FILENO));
    run::CountOptions countOptions;
    countOptions.engine = options.engine;
    countOptions.threads = options.threads;
    PhraseTally tally(lengths);
    try {
        tally = run::countFiles(options.paths, lengths, countOptions, &observer);
    } catch (const std::bad_alloc&) {
        observer.finish();
        std::cerr << "kestrium-count: there is not enough memory for this many phrases\n";
        return 3;
    }
    observer.finish();
    if (options.parseOnly) {
        std::cout << tally.lines() << " rows read\n";
        return observer.failed() || inputFailed ? 1 : 0;
    }

    // The rows go out as the tally hands them on: holding millions of them first would take
    // hundreds of megabytes on top of the tally.
    auto writeAll = [&](cli::ResultWriter::Sink sink) {
        cli::ResultWriter writer(std::move(sink), options.format);
        tally.visitResults([&](std::string_view phrase, int words,
                               uint64_t frequency) { writer.add(phrase, words, frequency); },
                           options.minFrequency, options.order, options.threads);
        writer.finish();
    };
    bool ok = true;
    try {
        if (options.output) {
            // Written into a private temporary file beside the target, which replaces the
            // target only when complete: a failure never leaves half a file, and no name that
            // another user could guess is ever opened.
            results::ReplacingFile file(*options.output);
            writeAll([&](std::string_view bytes) { file.write(bytes); });
            file.commit();
        } else {
            std::ios::sync_with_stdio(false);
            writeAll([](std::string_view bytes) {
                std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            });
            std::cout.flush();
            ok = static_cast<bool>(std::cout);
        }
    } catch (const results::ExportError& e) {
        std::cerr << "kestrium-count: " << e.what() << "\n";
        ok = false;
    } catch (const std::bad_alloc&) {
        std::cerr << "kestrium-count: there is not enough memory to list this many phrases\n";
        return 3;
    }
    if (!ok) return 1;
    return observer.failed() || inputFailed ? 1 : 0;
}
