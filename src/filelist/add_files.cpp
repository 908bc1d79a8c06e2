// Rows from the open-file dialog's answer.
#include "filelist/add_files.h"

namespace kestrium::filelist {

std::vector<std::string> rowsFromChosenFiles(const std::vector<std::string>& chosen,
                                             char separator) {
    if (chosen.size() == 1) return chosen;
    std::vector<std::string> rows;
    rows.reserve(chosen.size());
    for (const std::string& path : chosen) rows.push_back(NormalizePath(path, separator));
    return rows;
}

std::vector<std::string> rowsFromDialogText(std::string_view text, char separator) {
    if (text.empty()) return {};
    std::vector<std::string_view> parts;
    // Splits at each NUL; when none follows, the npos length makes substr take the rest of the
    // text, so the last part is never dropped.
    for (size_t start = 0;;) {
        const size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // No NUL means a single full path, returned unnormalised like one chosen file.
    if (parts.size() == 1) return {std::string(parts.front())};
    std::vector<std::string> rows;
    // Part 0 is the folder and each later part one name: with separator '/', "d\0a\0b" gives rows
    // built from "d/a" and "d/b".
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string path(parts.front());
        path.push_back(separator);
        path.append(parts[i]);
        rows.push_back(NormalizePath(path, separator));
    }
    return rows;
}

}  // namespace kestrium::filelist
