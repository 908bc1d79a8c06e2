// NormalizePath: one pass over the path, collapsing pairs of separators.
#include "filelist/normalize_path.h"

namespace kestrium::filelist {

namespace {

// One left-to-right pass: each pair of separators becomes one, and the scan resumes after the
// pair, so a run of three leaves two.
std::string collapsePairs(std::string_view text, char separator) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator) ++i;
    }
    return out;
}

}  // namespace

std::string NormalizePath(std::string_view path, char separator) {
    if (separator != '\\' || path.empty() || path.front() != '\\') {
        return collapsePairs(path, separator);
    }
    // A network path: skip every leading backslash after the first, then put back exactly two.
    size_t k = 1;
    while (k < path.size() && path[k] == '\\') ++k;
    return "\\\\" + collapsePairs(path.substr(k), separator);
}

}  // namespace kestrium::filelist
