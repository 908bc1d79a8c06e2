// Fuzz target: any bytes, saved as a file of the kind named by KESTRIUM_FUZZ_EXTENSION, opened and
// read through the engine, every sheet. Failures must be ReadErrors; nothing may crash, hang
// or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "sheets/open_workbook.h"

namespace {

// A private folder for the one scratch file, removed again when the process ends, so that
// replaying the regression inputs at every test run leaves nothing behind.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string dir = (std::filesystem::temp_directory_path() / "kestrium-fuzz-XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
        m_dir = dir;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path file() const { return m_dir / ("input" KESTRIUM_FUZZ_EXTENSION); }

private:
    std::filesystem::path m_dir;
};

std::filesystem::path scratchFile() {
    static const ScratchFolder folder;
    static const std::filesystem::path path = folder.file();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = scratchFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    // Formats only the office application reads (binary workbooks, and SYLK, Gnumeric or Lotus
    // files, which a few bytes of a text input can look like) go to an outside process rather
    // than a reader of ours: starting it for such an input held the fuzzer to a few dozen inputs
    // a second.
    if (!kestrium::sheets::officeOnlyFormatName(kestrium::sheets::detectFileKind(path)).empty())
        return 0;
    try {
        // Every row's cells must lie within its text; a reader that got them wrong would hand
        // a finder of phrases positions outside the row.
        struct Sink : kestrium::sheets::SheetSink {
            size_t rows = 0;
            bool beginSheet(const std::string&, int index, uint64_t) override { return index < 64; }
            bool row(const kestrium::sheets::Row& row) override {
                for (size_t c = 0; c < row.cellCount; ++c) {
                    const auto& cell = row.cells[c];
                    if (size_t{cell.offset} + cell.length > row.text.size()) __builtin_trap();
                }
                return ++rows < 200000;
            }
            void sheetFailed(const kestrium::sheets::ReadError&) override {}
        } sink;
        kestrium::sheets::openWorkbook(path)->read(sink);
    } catch (const kestrium::sheets::ReadError&) {
    }
    return 0;
}
