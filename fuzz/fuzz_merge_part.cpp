// Fuzz target: parts of a merge read from text. The input is split at form feeds into up to three
// parts, added one after the other, so that a part meets the phrases of those before it (sums,
// phrases listed twice, a part refused halfway that must take back what it added).
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/merge_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kestrium::cli::PartMerger merger;
    for (int part = 0; part < 3 && !text.empty(); ++part) {
        const size_t end = part == 2 ? text.npos : text.find('\f');
        try {
            merger.addText(text.substr(0, end), "part " + std::to_string(part));
        } catch (const kestrium::cli::PartError& e) {
            (void)e.what();
        }
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
    }
    // Whatever was taken or refused, each merged phrase's counts fit together as a count's do.
    for (const kestrium::ResultRow& row : merger.takeRows()) {
        if (row.phrase.empty() || row.words < 1 || row.frequency < 1 || row.rows < 1 ||
            row.files < 1 || row.rows > row.frequency || row.files > row.rows)
            __builtin_trap();
    }
    return 0;
}
