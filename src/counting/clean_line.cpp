/*
 * Turns each run of separators, as separatorWidth measures them, into a single space between
 * words, and drops separators at both ends.
 */
#include "clean_line.h"

#include "word_separator.h"

namespace kestrium {

std::string CleanLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        if (const size_t width = separatorWidth(p, end)) {
            // The space is only recorded here and written before the next non-separator byte, so
            // separators before the first word or after the last one never produce a space.
            pendingSpace = !out.empty();
            p += width;
            continue;
        }
        if (pendingSpace) {
            out.push_back(' ');
            pendingSpace = false;
        }
        out.push_back(*p);
        ++p;
    }
    return out;
}

}  // namespace kestrium
