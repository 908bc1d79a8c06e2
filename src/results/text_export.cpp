// The text export.
#include "text_export.h"

#include "safe_file.h"

namespace kestrium::results {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

template <typename Flush>
void buildText(const ResultsTable& list, std::string& buffer, std::size_t flushAt, Flush flush) {
    const std::size_t rows = list.rowCount();
    for (std::size_t i = 0; i < rows; ++i) {
        buffer.append(list.cell(i, 0)).append(kLineEnd);
        if (buffer.size() >= flushAt) flush(buffer);
    }
}

}  // namespace

std::string textExport(const ResultsTable& list) {
    std::string text;
    buildText(list, text, std::string::npos, [](std::string&) {});
    return text;
}

void saveTextExport(const ResultsTable& list, const std::filesystem::path& target) {
    ReplacingFile file(target);
    // Written in large pieces: a few system calls however long the list is, without holding
    // the whole file in memory.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::string buffer;
    buffer.reserve(kChunk + 4096);
    buildText(list, buffer, kChunk, [&](std::string& full) {
        file.write(full);
        full.clear();
    });
    file.write(buffer);
    file.commit();
}

}  // namespace kestrium::results
