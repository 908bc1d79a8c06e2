#include "clean_line.h"

namespace kestrium {

std::string CleanLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    size_t i = 0;
    while (i < text.size()) {
        size_t width = 0;
        if (isWordSeparator(text, i, width)) {
            pendingSpace = !out.empty();
            i += width;
            continue;
        }
        if (pendingSpace) {
            out.push_back(' ');
            pendingSpace = false;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace kestrium
