// Fuzz target: any bytes, saved as a file of the kind named by KESTRIUM_FUZZ_EXTENSION, opened and
// read sheet by sheet through the engine. Failures must be BridgeErrors; nothing may crash, hang
// or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bridge/spreadsheet_bridge.h"

namespace {

std::filesystem::path scratchFile() {
    static const std::filesystem::path path = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "kestrium-fuzz-XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
        return std::filesystem::path(dir) / ("input" KESTRIUM_FUZZ_EXTENSION);
    }();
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
    if (kestrium::bridge::detectFileKind(path) == kestrium::bridge::FileKind::Xlsb) return 0;
    try {
        auto workbook = kestrium::bridge::openWorkbook(path);
        const int sheets = workbook->sheetCount();
        for (int s = 0; s < sheets && s < 64; ++s) {
            (void)workbook->sheetName(s);
            try {
                size_t rows = 0;
                workbook->readSheet(s, [&](std::string_view) { return ++rows < 200000; });
            } catch (const kestrium::bridge::BridgeError&) {
            }
        }
    } catch (const kestrium::bridge::BridgeError&) {
    }
    return 0;
}
