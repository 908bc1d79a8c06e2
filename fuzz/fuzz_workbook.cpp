// Fuzz target: any bytes, saved as a file of the kind named by KESTRIUM_FUZZ_EXTENSION, opened and
// read sheet by sheet through the engine. Failures must be BridgeErrors; nothing may crash, hang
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
    // Binary workbooks go to the office application, an outside process rather than a reader of
    // ours: starting it for every input would only slow the fuzzer down.
    if (kestrium::sheets::detectFileKind(path) == kestrium::sheets::FileKind::Xlsb) return 0;
    try {
        auto workbook = kestrium::sheets::openWorkbook(path);
        const int sheets = workbook->sheetCount();
        for (int s = 0; s < sheets && s < 64; ++s) {
            (void)workbook->sheetName(s);
            try {
                size_t rows = 0;
                workbook->readSheet(s, [&](std::string_view) { return ++rows < 200000; });
            } catch (const kestrium::sheets::BridgeError&) {
            }
        }
    } catch (const kestrium::sheets::BridgeError&) {
    }
    return 0;
}
